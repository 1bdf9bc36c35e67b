// The program's modules as the program loads them: each of their decoders gives what the decoder
// linked directly gives, also for a file cut short, an error they raise is caught here as the
// same error, a module let go and loaded again works as before, and the desktops' module makes
// every backend it holds.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/RuntimeError.h"
#include "platform/module/ModuleLoader.h"
#include "platform/module/Modules.h"
#include "platform/picture/Decoders.h"
#include "platform/picture/Dib.h"

namespace scenara::module {
namespace {

// The entries of the module at `path`, opened as the program opens it, with its handle.
template <class Entries>
const Entries* Load(const char* path, void** handle) {
    const LoadedModule<Entries> m = OpenModule<Entries>(path);
    *handle = m.handle;
    EXPECT_NE(m.handle, nullptr) << path;
    EXPECT_NE(m.entries, nullptr) << path;
    if (m.entries) {
        EXPECT_EQ(m.entries->header.version, kModuleVersion) << path;
        EXPECT_EQ(m.entries->header.size, sizeof(Entries)) << path;
    }
    return m.entries;
}

std::vector<std::uint8_t> Read(const std::string& name) {
    std::ifstream in(std::string(SCENARA_TESTDATA) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), {}};
}

// The first PNG entry of an icon file.
std::vector<std::uint8_t> PngOfIcon(const std::vector<std::uint8_t>& ico) {
    const auto u32 = [&](std::size_t at) {
        return ico[at] | ico[at + 1] << 8 | ico[at + 2] << 16 |
               static_cast<std::uint32_t>(ico[at + 3]) << 24;
    };
    const unsigned count = ico[4] | ico[5] << 8;
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t entry = 6 + 16 * i;
        const std::uint32_t size = u32(entry + 8), offset = u32(entry + 12);
        if (offset + size <= ico.size() && std::memcmp(&ico[offset], "\x89PNG", 4) == 0)
            return {ico.begin() + offset, ico.begin() + offset + size};
    }
    ADD_FAILURE() << "no PNG entry";
    return {};
}

// What a decoder makes of a file: the error it raised, or else its picture.
struct Outcome {
    int error = 0;
    std::string description;
    Picture picture;
};

Outcome Decode(const std::function<Picture()>& decode) {
    Outcome o;
    try {
        o.picture = decode();
    } catch (const RuntimeError& e) {
        o.error = e.Number();
        o.description = e.Description();
    }
    return o;
}

void ExpectSame(const Outcome& loaded, const Outcome& direct, const std::string& what) {
    EXPECT_EQ(loaded.error, direct.error) << what;
    EXPECT_EQ(loaded.description, direct.description) << what;
    EXPECT_EQ(loaded.picture.width, direct.picture.width) << what;
    EXPECT_EQ(loaded.picture.height, direct.picture.height) << what;
    EXPECT_TRUE(loaded.picture.pixels == direct.picture.pixels) << what;
}

// One picture, the module's decoder of it and the one linked here; `cut` files are cut short.
struct Case {
    const char* file;
    std::function<Picture(picture::Bytes)> loaded;
    Picture (*direct)(picture::Bytes);
};

// Each case whole and cut short; returns how many of them failed when cut.
int CheckCases(const std::vector<Case>& cases) {
    int failedCut = 0;
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = Read(c.file);
        if (c.direct == picture::icon::DecodePng)
            bytes = PngOfIcon(bytes);
        for (const bool cut : {false, true}) {
            if (cut)
                bytes.resize(std::min<std::size_t>(bytes.size(), 40));
            const picture::Bytes file{bytes.data(), bytes.size()};
            const Outcome direct = Decode([&] { return c.direct(file); });
            const Outcome loaded = Decode([&] { return c.loaded(file); });
            ExpectSame(loaded, direct, std::string(c.file) + (cut ? " cut short" : ""));
            if (!cut) {
                EXPECT_FALSE(direct.picture.Empty()) << c.file;
            }
            failedCut += cut && loaded.error != 0;
        }
    }
    return failedCut;
}

TEST(RasterModule, EachDecoderGivesWhatTheLinkedOneGivesAndWorksAgainOnceLetGo) {
    for (int round = 0; round < 2; ++round) {
        void* handle = nullptr;
        const RasterModule* m = Load<RasterModule>(SCENARA_RASTER_MODULE, &handle);
        ASSERT_NE(m, nullptr);
        const std::vector<Case> cases{
            {"gif/dispose_bgnd_rgba.gif", m->codecs.gif, picture::DecodeGif},
            {"jpeg/flower2.jpg", m->codecs.jpeg, picture::DecodeJpeg},
            {"jpeg/hopper_orientation_6.jpg", m->codecs.jpeg, picture::DecodeJpeg},
            {"ico/pillow.ico", m->codecs.png, picture::icon::DecodePng},
        };
        // Raster data cut short fails, and the module's error is the linked one's.
        EXPECT_EQ(CheckCases(cases), 4) << "round " << round;
        // Decoded smaller to cover a screen: the linked decoder's picture, and a smaller one.
        const std::vector<std::uint8_t> bytes = Read("jpeg/flower2.jpg");
        const picture::Bytes file{bytes.data(), bytes.size()};
        const std::vector<ScreenSize> screen{{100, 60}};
        const Outcome loaded = Decode([&] { return m->codecs.jpegToCover(file, screen); });
        ExpectSame(loaded, Decode([&] { return picture::DecodeJpegToCover(file, screen); }),
                   "flower2.jpg to cover 100 x 60");
        EXPECT_LT(loaded.picture.width, 300);
        {
            // Decoded into bitmap rows: the linked decoder's pixels (its rows are let go before
            // the module, whose code their owner is; the program's loader keeps the module
            // for as long as they last).
            const Outcome rows = Decode([&] { return m->codecs.jpegRows(file); });
            ASSERT_TRUE(rows.picture.HoldsRows());
            const Picture linked = picture::DecodeJpeg(file);
            ASSERT_EQ(rows.picture.width, linked.width);
            ASSERT_EQ(rows.picture.height, linked.height);
            for (int y = 0; y < linked.height; ++y)
                for (int x = 0; x < linked.width; ++x)
                    ASSERT_EQ(rows.picture.At(x, y), linked.At(x, y)) << x << ", " << y;
        }
        EXPECT_TRUE(CloseModule(handle));
    }
}

TEST(MetafileModule, EachDecoderGivesWhatTheLinkedOneGives) {
    void* handle = nullptr;
    const MetafileModule* m = Load<MetafileModule>(SCENARA_METAFILE_MODULE, &handle);
    ASSERT_NE(m, nullptr);
    // Drawings without text: the font faces that the renderer keeps for the life of the process
    // show as lost to the leak sanitizer at the end of a process whose module drew text.
    // Without a screen to fill, a metafile is drawn at its own size.
    const auto own = [](Picture (*decode)(picture::Bytes, ScreenSize)) {
        return [decode](picture::Bytes file) { return decode(file, {}); };
    };
    CheckCases({
        {"wmf/ant.wmf", own(m->codecs.wmf), picture::DecodeWmf},
        {"emf/test-007.emf", own(m->codecs.emf), picture::DecodeEmf},
        {"emf/drawing.emf", own(m->codecs.emf), picture::DecodeEmf},
    });
    // Drawn to fill a screen: the same picture as the linked renderer's, and larger than the
    // drawing's own size.
    const ScreenSize screen{1920, 1080};
    for (const char* name : {"wmf/ant.wmf", "emf/test-007.emf"}) {
        const std::vector<std::uint8_t> bytes = Read(name);
        const picture::Bytes file{bytes.data(), bytes.size()};
        const bool wmf = std::string(name).starts_with("wmf/");
        const auto decode = wmf ? m->codecs.wmf : m->codecs.emf;
        const Outcome loaded = Decode([&] { return decode(file, screen); });
        const Outcome direct = Decode([&] {
            return wmf ? picture::DecodeWmfToFill(file, screen)
                       : picture::DecodeEmfToFill(file, screen);
        });
        ExpectSame(loaded, direct, std::string(name) + " to fill the screen");
        const Outcome ownSize = Decode([&] { return decode(file, {}); });
        EXPECT_GT(loaded.picture.width, ownSize.picture.width) << name;
    }
}

#ifdef SCENARA_DESKTOP_MODULE
TEST(DesktopModule, MakesEveryBackendItHolds) {
    void* handle = nullptr;
    const DesktopModule* m = Load<DesktopModule>(SCENARA_DESKTOP_MODULE, &handle);
    ASSERT_NE(m, nullptr);
    using desktop::DesktopKind;
    for (const DesktopKind kind : {DesktopKind::Gnome, DesktopKind::Cinnamon, DesktopKind::Mate,
                                   DesktopKind::Xfce, DesktopKind::Plasma})
        EXPECT_NE(m->makeBackend(kind), nullptr) << desktop::KindName(kind);
    EXPECT_EQ(m->makeBackend(DesktopKind::Lxqt), nullptr);
}
#endif

}  // namespace
}  // namespace scenara::module
