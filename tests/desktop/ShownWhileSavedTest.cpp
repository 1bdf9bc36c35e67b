// The step that shows the wallpaper while it is saved: the picture is shown during the save, and
// the wallpaper call that follows has nothing left to do only while the file is the one saved
// whole, once.
#include "platform/desktop/ShownWhileSaved.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "support/TempDir.h"

namespace scenara::desktop {
namespace {

using test::TempDir;
using test::WriteFile;

// Records the pictures shown; shows them or fails as told.
struct Screen {
    bool shows = true;
    std::atomic<int> shown{0};
    int width = 0;
    ShownWhileSaved step{[this](const Picture& p) {
        width = p.width;
        ++shown;
        return shows;
    }};
};

Picture Small() {
    return Picture{2, 1, {0xFF000000, 0xFFFFFFFF}, nullptr, {}};
}

// The saver's part: `picture` announced, the file written, the end told.
void Save(ShownWhileSaved& step, const Picture& picture, const std::string& path, bool whole) {
    step.Saving(picture, path);
    WriteFile(path, "BM whole");
    step.Saved(path, whole);
}

TEST(ShownWhileSaved, APictureSavedWholeIsShownDuringTheSaveAndStandsForItsFileOnce) {
    TempDir dir;
    const std::string path = dir / "Scenara.bmp";
    Screen screen;
    const Picture picture = Small();
    Save(screen.step, picture, path, true);
    EXPECT_EQ(screen.shown, 1);
    EXPECT_EQ(screen.width, 2);
    EXPECT_TRUE(screen.step.AlreadyShows(path));
    EXPECT_FALSE(screen.step.AlreadyShows(path)) << "answered once";
}

TEST(ShownWhileSaved, NothingStandsForTheFileUnlessShownSavedWholeAndUnchanged) {
    struct Case {
        const char* what;
        bool shows;
        bool whole;
        bool otherPath;
        bool changedAfter;
    };
    const Case cases[] = {
        {"the showing failed", false, true, false, false},
        {"the save failed", true, false, false, false},
        {"another file is set", true, true, true, false},
        {"the file was written again since", true, true, false, true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir / "Scenara.bmp";
        Screen screen;
        screen.shows = c.shows;
        const Picture picture = Small();
        Save(screen.step, picture, path, c.whole);
        if (c.changedAfter)
            WriteFile(path, "BM written again, longer");
        EXPECT_FALSE(screen.step.AlreadyShows(c.otherPath ? dir / "other.bmp" : path)) << c.what;
    }
}

TEST(ShownWhileSaved, ASaveThatNeverEndsIsWaitedForAndShowsNothingLater) {
    TempDir dir;
    const std::string path = dir / "Scenara.bmp";
    Screen screen;
    const Picture picture = Small();
    screen.step.Saving(picture, path);
    screen.step.Saving(picture, path);  // the first showing is waited for and forgotten
    EXPECT_FALSE(screen.step.AlreadyShows(path));
    EXPECT_EQ(screen.shown, 2);
}

TEST(ShownWhileSaved, APictureShownAsItWasLoadedIsNotShownAgainByItsSave) {
    // Whether the showing from the load succeeded, and whether the saved picture is the loaded.
    struct Case {
        const char* what;
        bool loadShows;
        bool sameMark;
        int shownBySave;
    };
    const Case cases[] = {
        {"shown from its load", true, true, 0},
        {"its load's showing failed", false, true, 1},
        {"another picture is saved", true, false, 1},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir / "Scenara.bmp";
        Screen screen;
        std::atomic<int> shownByLoad{0};
        const std::shared_ptr<const void> mark = screen.step.ShowingLoaded([&] {
            ++shownByLoad;
            return c.loadShows;
        });
        ASSERT_NE(mark, nullptr) << c.what;
        Picture picture = Small();
        if (c.sameMark)
            picture.mark = mark;
        Save(screen.step, picture, path, true);
        EXPECT_EQ(shownByLoad, 1) << c.what;
        EXPECT_EQ(screen.shown, c.shownBySave) << c.what;
        EXPECT_TRUE(screen.step.AlreadyShows(path)) << c.what;
    }
}

// A picture had at once (a bitmap's rows) is saved while its showing from the load still goes
// on: the save does not wait for it, and when that showing fails, the end of the save shows the
// picture.
TEST(ShownWhileSaved, ASaveDoesNotWaitForTheShowingOfItsLoad) {
    for (const bool loadShows : {true, false}) {
        TempDir dir;
        const std::string path = dir / "Scenara.bmp";
        Screen screen;
        std::atomic<bool> saving{false}, sawTheSave{false};
        const std::shared_ptr<const void> mark = screen.step.ShowingLoaded([&] {
            for (int i = 0; i < 5000 && !saving; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            sawTheSave = saving.load();
            return loadShows;
        });
        ASSERT_NE(mark, nullptr);
        Picture picture = Small();
        picture.mark = mark;
        screen.step.Saving(picture, path);
        saving = true;
        WriteFile(path, "BM whole");
        screen.step.Saved(path, true);
        EXPECT_TRUE(sawTheSave) << loadShows;
        EXPECT_EQ(screen.shown, loadShows ? 0 : 1) << loadShows;
        EXPECT_TRUE(screen.step.AlreadyShows(path)) << loadShows;
    }
}

}  // namespace
}  // namespace scenara::desktop
