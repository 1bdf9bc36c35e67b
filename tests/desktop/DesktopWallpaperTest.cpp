/*
 * Checks when a DesktopWallpaper looks at the session, when it makes its backend and what it
 * passes on to it. It is built from two functions, one giving the session facts and one making a
 * backend for a DesktopKind; Recorder supplies both and notes their calls. The FakeBackend it
 * makes writes wallpaper paths and save notices into the Recorder's one list, so a single
 * comparison covers content and order. The Recorder must stay in place for as long as the
 * DesktopWallpaper made from it, since the functions hold its address.
 */
#include <gtest/gtest.h>

#include "platform/desktop/DesktopWallpaper.h"

namespace scenara::desktop {
namespace {

// Writes into a list it does not own: the backend itself is given away as a unique_ptr, so the
// test reads what arrived from the Recorder instead.
class FakeBackend final : public WallpaperBackend {
  public:
    FakeBackend(std::vector<std::string>& paths, bool answer) : paths_(paths), answer_(answer) {}
    bool SetWallpaper(const std::string& path) override {
        paths_.push_back(path);
        return answer_;
    }
    // Save notices start with a word and wallpaper paths do not, which tells them apart in the
    // shared list. A 3 by 2 picture for /p/a.bmp gives "saving /p/a.bmp 3x2".
    void Saving(const Picture& picture, const std::string& path) override {
        paths_.push_back("saving " + path + " " + std::to_string(picture.width) + "x" +
                         std::to_string(picture.height));
    }
    void Saved(const std::string& path, bool whole) override {
        paths_.push_back((whole ? "saved " : "failed ") + path);
    }
    std::string Name() const override { return "fake"; }

  private:
    std::vector<std::string>& paths_;
    bool answer_;
};

struct Recorder {
    int factsAsked = 0;
    std::vector<DesktopKind> made;
    std::vector<std::string> paths;
    bool answer = true;
    bool noBackend = false;
    SessionFacts facts{{{"XDG_CURRENT_DESKTOP", "LXQt"}}, {}};

    // Facts, answer and noBackend are read when the functions run, not here, but a backend copies
    // answer when it is made. Set them before the first call that detects.
    DesktopWallpaper Make() {
        return DesktopWallpaper(
            [this] {
                ++factsAsked;
                return facts;
            },
            [this](DesktopKind kind) -> std::unique_ptr<WallpaperBackend> {
                // Noted before the null return, so a test can see which kind was asked for even
                // when no backend comes of it.
                made.push_back(kind);
                if (noBackend)
                    return nullptr;
                return std::make_unique<FakeBackend>(paths, answer);
            });
    }
};

constexpr unsigned kUpdate = spif::UpdateIniFile | spif::SendWinIniChange;

TEST(DesktopWallpaperTest, DetectsTheDesktopOnceAtTheFirstCall) {
    Recorder r;
    auto wallpaper = r.Make();
    // Asking for the kind does not start detection; until a call needs the desktop it stays None.
    EXPECT_EQ(wallpaper.Kind(), DesktopKind::None);
    EXPECT_EQ(r.factsAsked, 0);

    EXPECT_TRUE(
        wallpaper.SystemParametersInfoA(spi::SetDeskWallpaper, 0, "/p/Scenara.bmp", kUpdate));
    // Neither missing flags nor a path that is already set may swallow the call: three calls give
    // three recorded paths.
    EXPECT_TRUE(wallpaper.SystemParametersInfoA(spi::SetDeskWallpaper, 0, "/p/Scenara.bmp", 0));
    EXPECT_TRUE(
        wallpaper.SystemParametersInfoA(spi::SetDeskWallpaper, 0, "/q/Scenara.bmp", kUpdate));

    EXPECT_EQ(r.factsAsked, 1);
    EXPECT_EQ(r.made, std::vector<DesktopKind>{DesktopKind::Lxqt});
    EXPECT_EQ(wallpaper.Kind(), DesktopKind::Lxqt);
    EXPECT_EQ(r.paths,
              (std::vector<std::string>{"/p/Scenara.bmp", "/p/Scenara.bmp", "/q/Scenara.bmp"}));
}

TEST(DesktopWallpaperTest, RefusesEveryOtherActionWithoutTouchingTheDesktop) {
    Recorder r;
    auto wallpaper = r.Make();
    // The first three pairs have another action, the last two have the right action with a param
    // other than 0.
    const struct {
        unsigned action, param;
    } refused[] = {{0, 0},
                   {spi::SetDeskWallpaper + 1, 0},
                   {0x0073 /* SPI_GETDESKWALLPAPER */, 0},
                   {spi::SetDeskWallpaper, 1},
                   {spi::SetDeskWallpaper, 260}};
    for (const auto& c : refused)
        EXPECT_FALSE(wallpaper.SystemParametersInfoA(c.action, c.param, "/p/Scenara.bmp", kUpdate));
    EXPECT_TRUE(r.paths.empty());
    // The refusal comes before detection, so such a call does not even ask for the session facts.
    EXPECT_EQ(r.factsAsked, 0);
}

TEST(DesktopWallpaperTest, ReturnsTheBackendsAnswer) {
    for (const bool answer : {true, false}) {
        Recorder r;
        r.answer = answer;
        auto wallpaper = r.Make();
        EXPECT_EQ(wallpaper.SystemParametersInfoA(spi::SetDeskWallpaper, 0, "/p/x.bmp", kUpdate),
                  answer);
        // A false answer is passed on without a second try: one path is recorded either way.
        EXPECT_EQ(r.paths.size(), 1u);
    }
}

TEST(DesktopWallpaperTest, WithNoBackendEveryCallFailsAndDetectionIsNotRepeated) {
    Recorder r;
    r.noBackend = true;
    r.facts = {};
    auto wallpaper = r.Make();
    EXPECT_FALSE(wallpaper.SystemParametersInfoA(spi::SetDeskWallpaper, 0, "/p/x.bmp", kUpdate));
    EXPECT_FALSE(wallpaper.SystemParametersInfoA(spi::SetDeskWallpaper, 0, "/p/x.bmp", kUpdate));
    EXPECT_EQ(r.factsAsked, 1);
    // The maker is asked even for None, but once: the missing backend is remembered and the second
    // call fails without a new attempt.
    EXPECT_EQ(r.made, std::vector<DesktopKind>{DesktopKind::None});
    EXPECT_EQ(wallpaper.Kind(), DesktopKind::None);
}

TEST(DesktopWallpaperTest, PassesThePathUnchanged) {
    Recorder r;
    auto wallpaper = r.Make();
    // Spaces, quotes, a newline, shell syntax and letters outside ASCII must all arrive byte for
    // byte, with no quoting or escaping added on the way.
    const std::string path = "/home/u/My Pictures/été; $(x) 'q'\n/Scenara.bmp";
    EXPECT_TRUE(wallpaper.SystemParametersInfoA(spi::SetDeskWallpaper, 0, path, kUpdate));
    EXPECT_EQ(r.paths, std::vector<std::string>{path});
}

TEST(DesktopWallpaperTest, WatchingASaveDetectsTheDesktopAndHandsTheBackendThePicture) {
    Recorder r;
    auto wallpaper = r.Make();
    SaveWatcher& watcher = wallpaper;
    Picture picture;
    picture.width = 3;
    picture.height = 2;
    // Six pixels, to match 3 times 2.
    picture.pixels.assign(6, 0xFF102030);
    watcher.Saving(picture, "/p/Scenara.bmp");
    EXPECT_EQ(r.factsAsked, 1);
    EXPECT_EQ(wallpaper.Kind(), DesktopKind::Lxqt);
    watcher.Saved("/p/Scenara.bmp", false);
    watcher.Saving(picture, "/home/u/.cache/scenara/p-0123.bmp");
    watcher.Saved("/home/u/.cache/scenara/p-0123.bmp", true);
    EXPECT_TRUE(wallpaper.SystemParametersInfoA(spi::SetDeskWallpaper, 0,
                                                "/home/u/.cache/scenara/p-0123.bmp", kUpdate));
    // The backend made for the first Saving also serves the later notices and the wallpaper call.
    EXPECT_EQ(r.factsAsked, 1);
    EXPECT_EQ(r.made, std::vector<DesktopKind>{DesktopKind::Lxqt});
    EXPECT_EQ(r.paths,
              (std::vector<std::string>{"saving /p/Scenara.bmp 3x2", "failed /p/Scenara.bmp",
                                        "saving /home/u/.cache/scenara/p-0123.bmp 3x2",
                                        "saved /home/u/.cache/scenara/p-0123.bmp",
                                        "/home/u/.cache/scenara/p-0123.bmp"}));
}

TEST(DesktopWallpaperTest, WatchingASaveWithoutABackendDoesNothing) {
    Recorder r;
    r.noBackend = true;
    auto wallpaper = r.Make();
    Picture picture;
    picture.width = picture.height = 1;
    picture.pixels = {0xFF000000};
    wallpaper.Saving(picture, "/p/Scenara.bmp");
    wallpaper.Saved("/p/Scenara.bmp", true);
    EXPECT_FALSE(wallpaper.SystemParametersInfoA(spi::SetDeskWallpaper, 0, "/p/Scenara.bmp", 0));
    EXPECT_EQ(r.factsAsked, 1);
    EXPECT_TRUE(r.paths.empty());
}

TEST(DesktopWallpaperTest, AFailingDetectionLeavesNoBackend) {
    int asked = 0;
    DesktopWallpaper wallpaper(
        [&]() -> SessionFacts {
            ++asked;
            // The exception must not reach the caller; the call just returns false. The attempt
            // still counts, so the second call does not ask again.
            throw std::runtime_error("no facts");
        },
        [](DesktopKind) -> std::unique_ptr<WallpaperBackend> { return nullptr; });
    EXPECT_FALSE(wallpaper.SystemParametersInfoA(spi::SetDeskWallpaper, 0, "/p/x.bmp", kUpdate));
    EXPECT_FALSE(wallpaper.SystemParametersInfoA(spi::SetDeskWallpaper, 0, "/p/x.bmp", kUpdate));
    EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace scenara::desktop
