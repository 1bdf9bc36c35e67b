// The change module as the program loads it: each of its decoders gives what the decoder linked
// directly gives, a failure it raises is caught here as the same error, and it makes every
// backend it holds.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/RuntimeError.h"
#include "platform/module/ChangeModule.h"
#include "platform/picture/Decoders.h"
#include "platform/picture/Dib.h"

namespace scenara::module {
namespace {

// Loads the module on the first call and hands the same table to every test. A failure is reported
// in the test that called first and gives null, which each test asserts against. The handle is
// never closed, so the table and the code it points to stay usable.
const ChangeModule* Loaded() {
    static const ChangeModule* const m = [] {
        // RTLD_NOW makes a missing symbol fail here rather than in the middle of a decoder.
        // RTLD_LOCAL keeps the module's symbols from serving libraries loaded later.
        void* handle = ::dlopen(SCENARA_CHANGE_MODULE, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(handle, nullptr) << ::dlerror();
        if (!handle)
            return static_cast<const ChangeModule*>(nullptr);
        using Entry = const ChangeModule* (*)();
        auto entry = reinterpret_cast<Entry>(::dlsym(handle, kChangeModuleEntry));
        EXPECT_NE(entry, nullptr);
        return entry ? entry() : nullptr;
    }();
    return m;
}

// A file that cannot be opened fails the test but still returns, with an empty vector.
std::vector<std::uint8_t> Read(const std::string& name) {
    std::ifstream in(std::string(SCENARA_TESTDATA) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), {}};
}

// The first PNG entry of an icon file.
std::vector<std::uint8_t> PngOfIcon(const std::vector<std::uint8_t>& ico) {
    // Reads four bytes, lowest first. The top byte is made unsigned before the shift, since a
    // value of 128 or more would overflow a signed int.
    const auto u32 = [&](std::size_t at) {
        return ico[at] | ico[at + 1] << 8 | ico[at + 2] << 16 |
               static_cast<std::uint32_t>(ico[at + 3]) << 24;
    };
    const unsigned count = ico[4] | ico[5] << 8;
    for (unsigned i = 0; i < count; ++i) {
        // The directory follows a 6-byte header in 16-byte entries, each with its image's size at
        // 8 and offset at 12. For i = 1 the entry starts at 22, its size is at 30 and its offset
        // at 34. Entries without the PNG signature are passed over.
        const std::size_t entry = 6 + 16 * i;
        const std::uint32_t size = u32(entry + 8), offset = u32(entry + 12);
        if (offset + size <= ico.size() && std::memcmp(&ico[offset], "\x89PNG", 4) == 0)
            return {ico.begin() + offset, ico.begin() + offset + size};
    }
    ADD_FAILURE() << "no PNG entry";
    return {};
}

// One file with the two routes to its decoder. entry points to a member of the table that is
// itself a function pointer, so m->*c.entry picks the function to call.
struct Case {
    const char* file;
    Picture (*ChangeModule::*entry)(picture::Bytes);
    Picture (*direct)(picture::Bytes);
};

// The icon row needs care: its decoder takes a bare PNG, so the tests pull that out of the file
// first. They recognise the row by its entry, not by its name.
const Case kCases[] = {
    {"gif/dispose_bgnd_rgba.gif", &ChangeModule::decodeGif, picture::DecodeGif},
    {"jpeg/flower2.jpg", &ChangeModule::decodeJpeg, picture::DecodeJpeg},
    {"jpeg/hopper_orientation_6.jpg", &ChangeModule::decodeJpeg, picture::DecodeJpeg},
    {"ico/pillow.ico", &ChangeModule::decodePng, picture::icon::DecodePng},
    {"wmf/ant.wmf", &ChangeModule::decodeWmf, picture::DecodeWmf},
    {"hostile/glyphs.wmf", &ChangeModule::decodeWmf, picture::DecodeWmf},
    {"emf/test-003.emf", &ChangeModule::decodeEmf, picture::DecodeEmf},
    {"hostile/glyphs.emf", &ChangeModule::decodeEmf, picture::DecodeEmf},
};

// The other tests call through this table, which works only if both sides agree on its layout.
TEST(ChangeModule, IsThisProgramsModule) {
    const ChangeModule* m = Loaded();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->version, kChangeModuleVersion);
    EXPECT_EQ(m->size, sizeof(ChangeModule));
}

TEST(ChangeModule, EachDecoderGivesWhatTheLinkedOneGives) {
    const ChangeModule* m = Loaded();
    ASSERT_NE(m, nullptr);
    for (const Case& c : kCases) {
        std::vector<std::uint8_t> bytes = Read(c.file);
        if (c.entry == &ChangeModule::decodePng)
            bytes = PngOfIcon(bytes);
        const picture::Bytes file{bytes.data(), bytes.size()};
        const Picture direct = c.direct(file);
        const Picture loaded = (m->*c.entry)(file);
        // Without this, two decoders that both gave nothing would count as equal.
        EXPECT_FALSE(direct.Empty()) << c.file;
        EXPECT_EQ(loaded.width, direct.width) << c.file;
        EXPECT_EQ(loaded.height, direct.height) << c.file;
        EXPECT_TRUE(loaded.pixels == direct.pixels) << c.file;
    }
}

// What a decoder makes of a file cut short: the error it raised, or else its picture.
struct Outcome {
    // Stays 0 when the decoder returns normally.
    int error = 0;
    Picture picture;
};

// Catches RuntimeError alone. If an error thrown inside the module were not recognised here as
// that type, it would escape and fail the test.
Outcome Decode(const std::function<Picture()>& decode) {
    Outcome o;
    try {
        o.picture = decode();
    } catch (const RuntimeError& e) {
        o.error = e.Number();
    }
    return o;
}

TEST(ChangeModule, ADecodersFailureIsTheSameErrorHere) {
    const ChangeModule* m = Loaded();
    ASSERT_NE(m, nullptr);
    // Counts failures so that the comparison cannot pass on zeros alone. The table has four raster
    // rows, one GIF, two JPEG and one PNG, hence the 4 expected at the end.
    int raised = 0;
    for (const Case& c : kCases) {
        std::vector<std::uint8_t> bytes = Read(c.file);
        if (c.entry == &ChangeModule::decodePng)
            bytes = PngOfIcon(bytes);
        // The minimum keeps resize from padding a shorter file with zeros. For the icon, the cut
        // applies to the extracted PNG.
        bytes.resize(std::min<std::size_t>(bytes.size(), 40));  // cut off early
        const picture::Bytes file{bytes.data(), bytes.size()};
        const Outcome direct = Decode([&] { return c.direct(file); });
        const Outcome loaded = Decode([&] { return (m->*c.entry)(file); });
        EXPECT_EQ(loaded.error, direct.error) << c.file;
        EXPECT_EQ(loaded.picture.width, direct.picture.width) << c.file;
        EXPECT_EQ(loaded.picture.height, direct.picture.height) << c.file;
        EXPECT_TRUE(loaded.picture.pixels == direct.picture.pixels) << c.file;
        raised += loaded.error != 0;
    }
    // The raster formats cut short fail; the metafiles draw what they have.
    EXPECT_GE(raised, 4);
}

#if SCENARA_CHANGE_MODULE_GIO
TEST(ChangeModule, MakesEveryBackendItHolds) {
    const ChangeModule* m = Loaded();
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->makeBackend, nullptr);
    for (const Backend b : {Gnome, Cinnamon, Mate, Xfce, Plasma})
        EXPECT_NE(m->makeBackend(b), nullptr) << b;
    // The number after Plasma, the last backend tried above, must give null rather than some
    // default backend.
    EXPECT_EQ(m->makeBackend(Plasma + 1), nullptr);
}
#endif

}  // namespace
}  // namespace scenara::module
