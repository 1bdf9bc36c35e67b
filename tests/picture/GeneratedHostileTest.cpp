// The hostile pictures that the build makes (tests/data/hostile/make.py --generated): clips kept
// by hundreds of saved states, a clip of thousands of overlapping figures, dashes along lines a
// million pixels long, a million shaded triangles, twenty large pattern brushes, two million
// figures in one record, record bitmaps of 4096 x 4096 from two bytes, a scanned page, an icon of a
// thousand inflated text chunks, an icon whose largest entry is damaged, and a JPEG followed by a
// hole of 8 GB. Each is loaded as the program loads it, within the memory of its raster, 30 MB and
// four times the file's size (on disk), and within its budget's work; and a picture that another
// thread cuts short while it is read fails, or is whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/RuntimeError.h"
#include "platform/picture/BitmapSaver.h"
#include "platform/picture/Codecs.h"
#include "platform/picture/Decoders.h"
#include "platform/picture/PictureFile.h"
#include "support/PictureTesting.h"
#include "support/ReferenceDecoders.h"

namespace scenara::picture {
namespace {

using namespace reference;

std::string Generated(const std::string& name) {
    return std::string(SCENARA_GENERATED_HOSTILE) + "/" + name;
}

// What the file takes on the disk: a sparse file's holes take nothing.
long long DiskSize(const std::string& path) {
#ifdef _WIN32
    struct _stat64 st;
    return _stat64(path.c_str(), &st) == 0 ? st.st_size : 0;
#else
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_blocks) * 512 : 0;
#endif
}

struct HostileFile {
    const char* file;
    int width, height;  // of the picture drawn
    // A metafile whose playback its budget ends: what was drawn so far is the picture.
    bool endsByBudget = false;
};

class GeneratedHostile : public testing::TestWithParam<HostileFile> {};

TEST_P(GeneratedHostile, IsLoadedWithinItsRasterAndItsBudget) {
    const HostileFile& g = GetParam();
    const std::string path = Generated(g.file);
    PictureFileLoader loader{picture::LinkedCodecs()};
    Picture picture;
    int error = 0;
    const long growth =
        PeakGrowth([&] { error = FailureOf([&] { picture = loader.LoadPicture(path); }); });
#ifdef _WIN32
    // The whole of the sparse file cannot be committed at once there: it is refused instead.
    if (std::string(g.file) == "hole.jpg" && error == err::OutOfMemory)
        return;
#endif
    ASSERT_EQ(error, 0);
    EXPECT_EQ(picture.width, g.width);
    EXPECT_EQ(picture.height, g.height);
    const long raster = static_cast<long>(picture.pixels.size() * sizeof(std::uint32_t));
    if (kPeakMeasured && growth >= 0) {
        EXPECT_LE(growth, raster + kPeakAllowance + 4 * DiskSize(path)) << "raster " << raster;
    }
    const MetafileAccount account = LastMetafileAccount();
    const std::string name = g.file;
    const std::string kind = name.substr(name.size() - 4);
    if (kind == ".emf" || kind == ".wmf") {
        EXPECT_LE(account.work, account.allowed);
        if (g.endsByBudget) {
            EXPECT_EQ(account.work, account.allowed);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, GeneratedHostile,
    testing::Values(
        // 320 saved states, each with its own copy of a clip path of 100,000 points.
        HostileFile{"clip-path-saves.emf", 100, 100, true},
        // 1000 saved states, each with its own clip region of 20,000 rectangles.
        HostileFile{"clip-region-saves.emf", 501, 1002, true},
        // 16,384 overlapping ellipses as the clip of one drawing.
        HostileFile{"clip-ellipses.emf", 100, 100, true},
        // 20,000 dashed lines, each two million pixels long, under a turned world.
        HostileFile{"dashes.emf", 100, 100, true},
        // A million shaded triangles over the whole picture.
        HostileFile{"gradient.emf", 100, 100, true},
        // 20 pattern brushes of a million pixels each, all kept.
        HostileFile{"patterns.emf", 100, 100},
        // 32 clip paths of 3,000 points each, kept by 100 saved states.
        HostileFile{"clip-paths-saves.emf", 100, 100, true},
        // A PolyPolygon16 of 2,000,000 figures.
        HostileFile{"polypolygons.emf", 100, 100},
        // The WMF clip region of 19,800 rectangles, in 1000 saved states, each cut or moved.
        HostileFile{"clip-region-saves.wmf", 500, 1000, true},
        HostileFile{"clip-region-offsets.wmf", 500, 1000, true},
        // Run-length bitmaps of 4096 x 4096 that end at once, and one of 1 bit: inverted,
        // blended, keyed onto the picture, each decoded only at the picture's pixels.
        HostileFile{"stretch-rle.emf", 100, 100}, HostileFile{"blend-rle.emf", 100, 100},
        HostileFile{"stretch-mono.emf", 100, 100},
        // An A4 page scanned at 300 dpi, 1 bit, drawn at a tenth of its size.
        HostileFile{"scan.emf", 248, 352}, HostileFile{"scan.wmf", 248, 351},
        // 990 text chunks of a megabyte each beside one pixel.
        HostileFile{"text-chunks.ico", 1, 1},
        // The largest entry ends in its header: the sound 32 x 32 one is the icon.
        HostileFile{"damaged-largest.ico", 32, 32},
        // A JPEG without its end, then 8 GB of hole.
        HostileFile{"hole.jpg", 16, 16}),
    [](const testing::TestParamInfo<HostileFile>& p) {
        std::string name = p.param.file;
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !isalnum(c); }, '_');
        return name;
    });

// A scanned page of 2480 x 3508 pixels in a record, as StretchDIBits (EMF) and StretchDIB (WMF)
// draw it onto a tenth of its size: white, its top left quarter black, a black band across rows
// 3000 to 3099 (300 to 309 of the picture).
TEST(GeneratedHostile, ALargeScanInARecordIsDrawn) {
    for (const char* file : {"scan.emf", "scan.wmf"}) {
        SCOPED_TRACE(file);
        const Picture page =
            PictureFileLoader(picture::LinkedCodecs()).LoadPicture(Generated(file));
        ASSERT_EQ(page.width, 248);
        constexpr std::uint32_t kBlack = 0xFF000000u, kWhite = 0xFFFFFFFFu;
        EXPECT_EQ(page.At(10, 10), kBlack);
        EXPECT_EQ(page.At(100, 150), kBlack);
        EXPECT_EQ(page.At(200, 10), kWhite);
        EXPECT_EQ(page.At(10, 200), kWhite);
        EXPECT_EQ(page.At(240, 295), kWhite);
        EXPECT_EQ(page.At(240, 305), kBlack);
        EXPECT_EQ(page.At(5, 305), kBlack);
        EXPECT_EQ(page.At(240, 340), kWhite);
    }
}

// Drawn to cover a screen of 3840 x 2160 it keeps its proportions at the renderer's longest side,
// 4096 rows, a raster of 47 MB: the scan is sampled at fewer pixels than the raster has, as many
// as its data pays for, and still drawn, within the raster, 30 MB and four times its size.
TEST(GeneratedHostile, ALargeScanFillsAScreen) {
    const std::string path = Generated("scan.emf");
    const std::vector<std::uint8_t> file = picture_test::ReadBytes(path);
    Picture page;
    const long growth = PeakGrowth([&] {
        page = picture::DecodeEmfToFill({file.data(), file.size()}, {3840, 2160});
    });
    ASSERT_EQ(page.height, 4096);
    const int w = page.width, h = page.height;
    ASSERT_NEAR(w, 4096 * 2480 / 3508, 4);
    EXPECT_EQ(page.At(w / 4, h / 4), 0xFF000000u);
    EXPECT_EQ(page.At(w * 3 / 4, h / 4), 0xFFFFFFFFu);
    EXPECT_EQ(page.At(w / 4, h * 3 / 4), 0xFFFFFFFFu);
    EXPECT_EQ(page.At(w / 2, h * 3050 / 3508 * 351 / 352), 0xFF000000u);
    const MetafileAccount account = LastMetafileAccount();
    EXPECT_LE(account.work, account.allowed);
    const long raster = static_cast<long>(page.pixels.size() * sizeof(std::uint32_t));
    if (kPeakMeasured && growth >= 0) {
        EXPECT_LE(growth, raster + kPeakAllowance + 4 * DiskSize(path)) << "raster " << raster;
    }
}

TEST(GeneratedHostile, TheSoundEntryOfADamagedIconIsDrawn) {
    const Picture icon =
        PictureFileLoader(picture::LinkedCodecs()).LoadPicture(Generated("damaged-largest.ico"));
    ASSERT_EQ(icon.pixels.size(), 32u * 32u);
    EXPECT_EQ(icon.At(0, 0), 0xFFFF0000u);
    EXPECT_EQ(icon.At(31, 31), 0xFFFF0000u);
}

// A bottom-up 24-bit bitmap file of kSide x kSide pixels, all 0x404040: 48 MB.
constexpr int kSide = 4000;
std::string BigBitmap() {
    std::string file;
    const std::uint32_t row = kSide * 3, bits = row * kSide;
    auto u32 = [&](std::uint32_t v) {
        for (int k = 0; k < 4; ++k) file.push_back(static_cast<char>(v >> (8 * k)));
    };
    auto u16 = [&](std::uint16_t v) {
        file.push_back(static_cast<char>(v));
        file.push_back(static_cast<char>(v >> 8));
    };
    file += "BM";
    u32(54 + bits);
    u32(0);
    u32(54);
    u32(40);
    u32(kSide);
    u32(kSide);
    u16(1);
    u16(24);
    for (int k = 0; k < 6; ++k) u32(0);
    file.append(bits, '\x40');
    return file;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A bitmap of 48 MB that another thread cuts to half its size while the loader reads it: each
// load gives the whole picture or fails with the read error (75) or as no picture (481).
TEST(FileCutShort, WhileItIsReadFailsOrIsWhole) {
    picture_test::Scratch temp;
    const std::string path = temp / "big.bmp";
    const std::string file = BigBitmap();
    PictureFileLoader loader{picture::LinkedCodecs()};
    int whole = 0, failed = 0;
    for (int round = 0; round < 8; ++round) {
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(file.data(), static_cast<std::streamsize>(file.size()));
        }
        std::atomic<bool> go{false};
        std::thread cutter([&] {
            while (!go) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::microseconds(500 * round));
            std::filesystem::resize_file(path, file.size() / 2);
        });
        Picture picture;
        go = true;
        const int error = FailureOf([&] { picture = loader.LoadPicture(path); });
        cutter.join();
        if (error == 0) {
            ++whole;
            ASSERT_EQ(picture.width, kSide);
            ASSERT_EQ(picture.height, kSide);
            EXPECT_EQ(picture.At(kSide - 1, 0), 0xFF404040u);
        } else {
            ++failed;
            EXPECT_TRUE(error == err::PathFileAccess || error == err::InvalidPicture) << error;
        }
    }
    EXPECT_EQ(whole + failed, 8);
}

// Keeps the way to make the loaded picture smaller that the loader hands it, for the test to use.
class KeptReduction final : public LoadWatcher {
  public:
    ReducedPicture reduced;
    std::shared_ptr<const void> Loading(const std::string&, const ReducedPicture& r) override {
        reduced = r;
        return std::make_shared<const int>(0);
    }
};

// The same bitmap, loaded, then cut to half its size while its screen picture is made: the
// screen picture is whole (every pixel 0x404040) or fails with the read error (75). Where the
// loader leaves the rows in the file (the system reads files in pieces), a file cut before the
// screen reads it fails, and so does the save that comes after (75): the cut file is no picture,
// and the bitmap saved before stays as it was.
TEST(FileCutShort, WhileTheScreenReadsItTheScreenPictureFailsOrIsWhole) {
    picture_test::Scratch temp;
    const std::string path = temp / "big.bmp";
    const std::string file = BigBitmap();
    KeptReduction watcher;
    PictureFileLoader loader{picture::LinkedCodecs()};
    loader.SetWatcher(&watcher);
    loader.KeepBitmapRows(true);
    const std::vector<ScreenSize> screen = {{400, 400}};  // reduced by 10
    picture::BitmapSaver saver;
    const std::string earlier = temp / "Scenara.bmp";
    {
        std::ofstream out(earlier, std::ios::binary);
        out << "the bitmap saved before";
    }
    int whole = 0, failed = 0;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(file.data(), static_cast<std::streamsize>(file.size()));
        }
        const Picture picture = loader.LoadPicture(path);
        ASSERT_TRUE(watcher.reduced);
        ASSERT_NE(picture.mark, nullptr);
        std::atomic<bool> go{false};
        std::thread cutter([&] {
            while (!go) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::microseconds(300 * round));
            std::filesystem::resize_file(path, file.size() / 2);
        });
        if (round == 0)
            go = true, cutter.join();
        Picture small;
        go = true;
        const int error = FailureOf([&] { small = watcher.reduced(screen); });
        if (cutter.joinable())
            cutter.join();
        if (error == 0) {
            ++whole;
#ifndef _WIN32
            EXPECT_NE(round, 0) << "a screen picture from a file already cut short";
#endif
            ASSERT_EQ(small.width, 400);
            ASSERT_EQ(small.height, 400);
            EXPECT_TRUE(std::all_of(small.pixels.begin(), small.pixels.end(),
                                    [](std::uint32_t p) { return p == 0xFF404040u; }));
        } else {
            ++failed;
            EXPECT_EQ(error, err::PathFileAccess);
        }
#ifdef _WIN32
        // Read whole as it was loaded, and saved so.
        EXPECT_EQ(picture.At(kSide - 1, 0), 0xFF404040u);
        saver.SavePicture(picture, earlier);
        EXPECT_EQ(ReadFile(earlier).size(), file.size());
#else
        ASSERT_TRUE(picture.RowsInItsFile());
        const int saved = FailureOf([&] { saver.SavePicture(picture, earlier); });
        EXPECT_EQ(saved, err::PathFileAccess);
        EXPECT_EQ(ReadFile(earlier), "the bitmap saved before");
#endif
    }
    EXPECT_EQ(whole + failed, 8);
}

#ifndef _WIN32
// A bitmap changed in place after it was loaded with its rows left in the file, its size the
// same: the save writes what the file holds now, as loading it now would give it, and tells the
// watcher of that picture, not of the one it was told of before.
TEST(FileChanged, AfterItsLoadItIsSavedAsItIsNow) {
    picture_test::Scratch temp;
    const std::string path = temp / "changed.bmp";
    std::string file = BigBitmap();
    const auto write = [&] {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(file.data(), static_cast<std::streamsize>(file.size()));
    };
    write();
    PictureFileLoader loader{picture::LinkedCodecs()};
    loader.KeepBitmapRows(true);
    const Picture picture = loader.LoadPicture(path);
    ASSERT_TRUE(picture.RowsInItsFile());
    std::fill(file.begin() + 54, file.end(), '\x80');
    write();
    // A modification time of its own, as a later write has on any clock.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

    struct Told final : SaveWatcher {
        std::vector<std::uint32_t> corners;
        void Saving(const Picture& p, const std::string&) override {
            corners.push_back(p.At(0, 0));
        }
        void Saved(const std::string&, bool) override {}
    } told;
    picture::BitmapSaver saver(&told);
    const std::string saved = temp / "Scenara.bmp";
    saver.SavePicture(picture, saved);
    const std::string bitmap = ReadFile(saved);
    ASSERT_EQ(bitmap.size(), file.size());
    EXPECT_TRUE(bitmap.compare(54, std::string::npos, file, 54) == 0)
        << "the pixels as they are now";
    ASSERT_EQ(told.corners.size(), 2u);
    EXPECT_EQ(told.corners[1], 0xFF808080u);
}
#endif

}  // namespace
}  // namespace scenara::picture
