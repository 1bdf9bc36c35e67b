// Pictures kept as bitmap rows (PictureFileLoader::KeepBitmapRows): every file loads to the
// pixels, or fails with the number, that it does as 32-bit pixels, and is saved as the same
// bitmap to the byte.
#include <filesystem>
#include <map>

#include "platform/picture/BitmapSaver.h"
#include "platform/picture/Codecs.h"
#include "platform/picture/PictureFile.h"
#include "support/PictureTesting.h"

namespace scenara::picture_test {
namespace {

using picture::PictureFileLoader;

struct Loaded {
    Picture picture;
    int error = 0;
};

Loaded Load(PictureFileLoader& loader, const std::string& path) {
    Loaded l;
    l.error = ErrorOf([&] { l.picture = loader.LoadPicture(path); });
    return l;
}

// The first pixel at which the two differ, or "".
std::string FirstDifference(const Picture& a, const Picture& b) {
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.At(x, y) != b.At(x, y))
                return "at " + std::to_string(x) + ", " + std::to_string(y);
    return {};
}

TEST(BitmapRows, EveryTestFileLoadsAndSavesAsItsPixelsDo) {
    PictureFileLoader pixels(picture::LinkedCodecs());
    PictureFileLoader rows(picture::LinkedCodecs());
    rows.KeepBitmapRows(true);
    picture::BitmapSaver saver;
    Scratch dir;
    std::map<picture::Format, int> heldAsRows;
    int files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(SCENARA_TESTDATA)) {
        if (!e.is_regular_file())
            continue;
        const std::string path = e.path().string();
        ++files;
        const Loaded a = Load(pixels, path);
        const Loaded b = Load(rows, path);
        ASSERT_EQ(a.error, b.error) << path;
        if (a.error != 0)
            continue;
        ASSERT_EQ(a.picture.width, b.picture.width) << path;
        ASSERT_EQ(a.picture.height, b.picture.height) << path;
        ASSERT_TRUE(b.picture.Whole()) << path;
        ASSERT_EQ(FirstDifference(a.picture, b.picture), "") << path;
        if (b.picture.HoldsRows())
            ++heldAsRows[picture::FindFormat(View(ReadBytes(path)))];
        saver.SavePicture(a.picture, dir / "pixels.bmp");
        saver.SavePicture(b.picture, dir / "rows.bmp");
        ASSERT_TRUE(ReadBytes(dir / "pixels.bmp") == ReadBytes(dir / "rows.bmp")) << path;
    }
    EXPECT_GT(files, 250);
    // Not a comparison of nothing: both kinds that can be held so were.
    EXPECT_GT(heldAsRows[picture::Format::Bitmap], 5);
    EXPECT_GT(heldAsRows[picture::Format::Jpeg], 2);
}

}  // namespace
}  // namespace scenara::picture_test
