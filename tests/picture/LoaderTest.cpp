// The picture loader: the format from the content whatever the name, the failure numbers for
// paths that name no readable file, and one raster in memory for a large picture.

#ifndef _WIN32
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#endif

#include "platform/picture/Codecs.h"
#include "platform/picture/Dib.h"
#include "platform/picture/PictureFile.h"
#include "support/PictureTesting.h"

namespace scenara::picture_test {
namespace {

using picture::Format;
using picture::PictureFileLoader;

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// The larger of the two sizes is used, so the bytes grow with zeros but are not cut: 6 bytes
// padded to 18 gain 12 zeros, while 50 bytes padded to 40 stay 50.
Bytes Padded(Bytes b, std::size_t size) {
    b.resize(std::max(b.size(), size), 0);
    return b;
}

TEST(LoaderFormat, IsFoundFromTheFirstBytes) {
    // Forty bytes put the signature appended next at offsets 40 to 43, which makes 44 bytes in
    // all.
    Bytes emf = Padded({1, 0, 0, 0}, 40);
    emf.insert(emf.end(), {' ', 'E', 'M', 'F'});
    // As long as the accepted sample, 44 bytes, so the missing signature alone decides the answer,
    // not the length.
    Bytes emfWithoutSignature = Padded({1, 0, 0, 0}, 44);
    // Accepted forms stand beside near misses that differ in one detail, such as a version digit,
    // a type word or the length. The cut metafile header has the same first 6 bytes as the
    // accepted one of 18, so a check of those fields without the length would fail here.
    const std::vector<std::tuple<const char*, Bytes, Format>> cases = {
        {"bitmap", Text("BM"), Format::Bitmap},
        {"OS/2 bitmap array", Text("BA"), Format::Unknown},
        {"icon", {0, 0, 1, 0}, Format::Icon},
        {"cursor", {0, 0, 2, 0}, Format::Unknown},
        {"GIF 87a", Text("GIF87a"), Format::Gif},
        {"GIF 89a", Text("GIF89a"), Format::Gif},
        {"GIF of no version", Text("GIF88a"), Format::Unknown},
        {"JPEG", {0xFF, 0xD8, 0xFF}, Format::Jpeg},
        {"JPEG without a marker", {0xFF, 0xD8, 0x00}, Format::Unknown},
        {"JPEG after junk", {0, 0xFF, 0xD8, 0xFF, 0xE0}, Format::Unknown},
        {"placeable metafile", {0xD7, 0xCD, 0xC6, 0x9A}, Format::Wmf},
        {"metafile in memory", Padded({1, 0, 9, 0, 0, 3}, 18), Format::Wmf},
        {"metafile on disk", Padded({2, 0, 9, 0, 0, 3}, 18), Format::Wmf},
        {"metafile header cut short", {1, 0, 9, 0, 0, 3}, Format::Unknown},
        {"metafile of type 3", Padded({3, 0, 9, 0, 0, 3}, 18), Format::Unknown},
        {"metafile header of 10 words", Padded({1, 0, 10, 0, 0, 3}, 18), Format::Unknown},
        {"enhanced metafile", emf, Format::Emf},
        {"enhanced metafile without its signature", emfWithoutSignature, Format::Unknown},
        {"PNG", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, Format::Unknown},
        {"text", Text("hello, world"), Format::Unknown},
        {"one byte", Text("B"), Format::Unknown},
        {"nothing", {}, Format::Unknown},
    };
    for (const auto& [what, bytes, format] : cases)
        EXPECT_EQ(picture::FindFormat(View(bytes)), format) << what;
}

// One test file of each format, and the decoder it must reach.
struct Sample {
    const char* file;
    Format format;
    // Called directly by the test to get the reference result that the loader's must equal.
    Picture (*decoder)(picture::Bytes);
};

Picture DecodeIcoLinked(picture::Bytes file) {
    return picture::DecodeIco(file, picture::icon::DecodePng);
}

const std::vector<Sample>& Samples() {
    static const std::vector<Sample> samples = {
        {"bmp/g/pal8.bmp", Format::Bitmap, picture::DecodeBmp},
        {"bmp/g/pal8rle.bmp", Format::Bitmap, picture::DecodeBmp},
        {"ico/pillow.ico", Format::Icon, DecodeIcoLinked},
        {"gif/solid2.gif", Format::Gif, picture::DecodeGif},
        {"jpeg/testorig.jpg", Format::Jpeg, picture::DecodeJpeg},
        // Its junk lies between the markers, after a proper start.
        {"jpeg/junk_jpeg_header.jpg", Format::Jpeg, picture::DecodeJpeg},
        {"wmf/ant.wmf", Format::Wmf, picture::DecodeWmf},
        {"wmf/text.wmf", Format::Wmf, picture::DecodeWmf},
        {"emf/drawing.emf", Format::Emf, picture::DecodeEmf},
    };
    return samples;
}

TEST(LoaderFormat, EachFileReachesItsDecoderWhateverItsName) {
    Scratch dir;
    PictureFileLoader loader{picture::LinkedCodecs()};
    for (const Sample& s : Samples()) {
        const Bytes bytes = ReadBytes(TestData(s.file));
        ASSERT_FALSE(bytes.empty()) << s.file;
        EXPECT_EQ(picture::FindFormat(View(bytes)), s.format) << s.file;
        Picture direct;
        const int directError = ErrorOf([&] { direct = s.decoder(View(bytes)); });
        for (const char* name : {"picture.txt", "picture.bmp", "picture.gif", "picture"}) {
            WriteBytes(dir / name, bytes);
            Picture loaded;
            EXPECT_EQ(ErrorOf([&] { loaded = loader.LoadPicture(dir / name); }), directError)
                << s.file << " as " << name;
            EXPECT_EQ(Difference(loaded, direct), "") << s.file << " as " << name;
        }
    }
}

// Without the decoders that need a library of their own, their formats are pictures this loader
// cannot read; bitmaps are the loader's own (the sample icon's picture is a PNG entry).
TEST(LoaderFormat, WithTheAbsentCodecsOnlyTheLoadersOwnFormatsLoad) {
    for (const Sample& s : Samples()) {
        const Bytes bytes = ReadBytes(TestData(s.file));
        const int error =
            ErrorOf([&] { picture::DecodePicture(View(bytes), picture::AbsentCodecs()); });
        // An icon whose best entry is a PNG falls back to its bitmap entries, as pillow.ico has.
        const bool own = s.format == Format::Bitmap || s.format == Format::Icon;
        EXPECT_EQ(error, own ? 0 : err::InvalidPicture) << s.file;
    }
}

TEST(LoaderFormat, OtherContentIsAnInvalidPicture) {
    Scratch dir;
    PictureFileLoader loader{picture::LinkedCodecs()};
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"notes.bmp", Text("not a picture at all\n")},
        {"empty.jpg", {}},
        {"one.gif", Text("G")},
        {"picture.png", ReadBytes(TestData("bmp/reference/pal8.png"))},
    };
    for (const auto& [name, bytes] : cases) {
        const std::string path = dir / name;
        WriteBytes(path, bytes);
        EXPECT_EQ(ErrorOf([&] { loader.LoadPicture(path); }), err::InvalidPicture) << name;
    }
}

TEST(LoaderPaths, PathsThatNameNoReadableFile) {
    Scratch dir;
    WriteBytes(dir / "pal8.bmp", ReadBytes(TestData("bmp/g/pal8.bmp")));
    PictureFileLoader loader{picture::LinkedCodecs()};
    std::vector<std::pair<std::string, int>> cases = {
        {dir / "missing.bmp", err::FileNotFound},
        {dir / "no folder/pal8.bmp", err::FileNotFound},
        {dir / "pal8.bmp/pal8.bmp", err::FileNotFound},
        {dir.Path(), err::PathFileAccess},
        {dir / "", err::PathFileAccess},  // a folder and a separator: nothing selected
    };
#ifndef _WIN32  // a fifo, a device and a symbolic link made without privilege are POSIX's
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink((dir / "gone.bmp").c_str(), (dir / "dangling").c_str()), 0);
    cases.insert(cases.end(), {
                                  {dir / "dangling", err::FileNotFound},
                                  {dir / "fifo", err::PathFileAccess},  // refused, not waited on
                                  {"/dev/null", err::PathFileAccess},
                              });
#endif
    for (const auto& [path, number] : cases) {
        const std::string& named = path;
        EXPECT_EQ(ErrorOf([&] { loader.LoadPicture(named); }), number) << path;
    }
}

#ifndef _WIN32  // making a symbolic link needs a privilege on Windows
TEST(LoaderPaths, ALinkToAPictureLoadsIt) {
    Scratch dir;
    ASSERT_EQ(::symlink(TestData("bmp/g/pal8.bmp").c_str(), (dir / "link").c_str()), 0);
    const Picture p = PictureFileLoader(picture::LinkedCodecs()).LoadPicture(dir / "link");
    EXPECT_EQ(p.width, 127);
    EXPECT_EQ(p.height, 64);
}
#endif

TEST(LoaderPaths, TheEmptyPathLoadsTheEmptyPicture) {
    EXPECT_TRUE(PictureFileLoader(picture::LinkedCodecs()).LoadPicture("").Empty());
}

#ifndef _WIN32  // a child made by fork() that drops root's rights: POSIX alone
// Runs `f` in a child process without root's right to read everything; its result, or -1.
int Unprivileged(const std::function<int()>& f) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(254);
        ::_exit(f());
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST(LoaderPaths, AFileThatCannotBeReadIsAnAccessError) {
    Scratch dir;
    const std::string path = dir / "locked.bmp";
    WriteBytes(path, ReadBytes(TestData("bmp/g/pal8.bmp")));
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    const auto load = [&] {
        const int n =
            ErrorOf([&] { PictureFileLoader(picture::LinkedCodecs()).LoadPicture(path); });
        return n < 254 ? n : 253;
    };
    const int readable = Unprivileged(load);
    if (readable == 254)
        GTEST_SKIP() << "cannot drop root's rights here";
    EXPECT_EQ(readable, 0) << "the same file, readable, loads";
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    EXPECT_EQ(Unprivileged(load), err::PathFileAccess);
}
#endif

TEST(LoaderMemory, A24MegapixelBitmapIsHeldInOneRasterOrAsItsFileAlone) {
    constexpr int kWidth = 6000, kHeight = 4000;
    Scratch dir;
    const std::string path = dir / "big.bmp";
    {
        Dib d;
        d.width = kWidth;
        d.height = kHeight;
        std::ofstream out(path, std::ios::binary);
        const Bytes header = d.File();
        out.write(reinterpret_cast<const char*>(header.data()),
                  static_cast<std::streamsize>(header.size()));
        Bytes row(static_cast<std::size_t>(kWidth) * 3);
        for (int y = 0; y < kHeight; ++y) {
            for (std::size_t i = 0; i < row.size(); ++i)
                row[i] = static_cast<std::uint8_t>(i + static_cast<std::size_t>(y));
            out.write(reinterpret_cast<const char*>(row.data()),
                      static_cast<std::streamsize>(row.size()));
        }
        ASSERT_TRUE(out.good());
    }
    const std::int64_t raster = std::int64_t{kWidth} * kHeight * 4;
    const std::int64_t file = static_cast<std::int64_t>(std::filesystem::file_size(path));
    const std::int64_t slack = 24 << 20;
    for (const bool rows : {false, true}) {
        SCOPED_TRACE(rows ? "kept as bitmap rows" : "as pixels");
        PictureFileLoader loader(picture::LinkedCodecs());
        loader.KeepBitmapRows(rows);
        const std::int64_t before = StatusBytes("VmRSS");
        Picture p;
        const auto peak = PeakGrowth([&] { p = loader.LoadPicture(path); });
        if (!peak)
            GTEST_SKIP() << "the peak resident size cannot be reset here";
        ASSERT_EQ(p.width, kWidth);
        ASSERT_EQ(p.height, kHeight);
        ASSERT_EQ(p.HoldsRows(), rows);
        EXPECT_EQ(p.At(5, 0), 0xFF000000u | ((kHeight - 1 + 17) & 0xFF) << 16 |
                                  ((kHeight - 1 + 16) & 0xFF) << 8 | ((kHeight - 1 + 15) & 0xFF));
        if (rows) {
#ifdef _WIN32
            // The file's copy alone, while loading and after: no raster.
            EXPECT_LT(*peak, file + slack) << "file " << file;
            EXPECT_LT(StatusBytes("VmRSS") - before, file + slack);
#else
            // Left in the file, which is read in pieces when it is wanted: no copy, no raster.
            ASSERT_TRUE(p.RowsInItsFile());
            EXPECT_LT(*peak, slack) << "file " << file;
            EXPECT_LT(StatusBytes("VmRSS") - before, slack);
#endif
            continue;
        }
        // While it decodes: the raster and the file's mapped pages, never a copy of either.
        EXPECT_LT(*peak, raster + file + slack) << "raster " << raster << ", file " << file;
        // Once loaded: the raster alone.
        EXPECT_LT(StatusBytes("VmRSS") - before, raster + slack);
    }
}

}  // namespace
}  // namespace scenara::picture_test
