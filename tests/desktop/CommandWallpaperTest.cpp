#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wordexp.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "platform/desktop/commands/CommandWallpaper.h"
#include "support/TempDir.h"

namespace scenara::desktop {
namespace {

using Call = std::vector<std::string>;

// The desktops' programs replaced by the stub, first on PATH, recording each call.
class StubTools {
  public:
    StubTools()
        : bin_(dir_ / "bin"),
          calls_(dir_ / "calls"),
          path_("PATH", (bin_ + ":" + std::getenv("PATH")).c_str()),
          stubDir_("STUB_DIR", calls_.c_str()),
          mode_("STUB_MODE", "ok") {
        test::MakeFolder(bin_);
        test::MakeFolder(calls_);
        for (const char* tool : {"pcmanfm-qt", "pcmanfm", "swaymsg", "hyprctl", "swaybg"})
            EXPECT_EQ(::symlink(SCENARA_STUB_TOOL, (bin_ + "/" + tool).c_str()), 0);
    }

    void SetMode(const char* mode) { ::setenv("STUB_MODE", mode, 1); }
    void RemoveTools() {
        for (const auto& name : test::FolderNames(bin_)) ::unlink((bin_ + "/" + name).c_str());
    }

    // Reads call-1, call-2 and so on until a number is missing, and deletes what it has read. A
    // second take therefore returns only newer calls, provided that the stub starts again at 1.
    std::vector<Call> TakeCalls() {
        std::vector<Call> calls;
        for (int n = 1;; ++n) {
            const std::string file = calls_ + "/call-" + std::to_string(n);
            if (::access(file.c_str(), F_OK) != 0)
                break;
            const std::string bytes = test::ReadFile(file);
            Call call;
            std::size_t start = 0;
            // A NUL ends each argument, so "a\0\0b\0" gives "a", an empty argument and "b"; bytes
            // after the last NUL are dropped.
            for (auto nul = bytes.find('\0'); nul != std::string::npos;
                 nul = bytes.find('\0', start)) {
                call.push_back(bytes.substr(start, nul - start));
                start = nul + 1;
            }
            calls.push_back(call);
            ::unlink(file.c_str());
        }
        return calls;
    }

    const test::TempDir& Dir() const { return dir_; }

    // The pid that the n-th call recorded (a swaybg that keeps running), 0 when none.
    int Pid(int n) const {
        const std::string file = calls_ + "/pid-" + std::to_string(n);
        return ::access(file.c_str(), F_OK) == 0 ? std::atoi(test::ReadFile(file).c_str()) : 0;
    }

  private:
    // The order matters: members are built from top to bottom, and the paths come from dir_ while
    // the environment entries use the paths.
    test::TempDir dir_;
    std::string bin_;
    std::string calls_;
    test::ScopedEnv path_;
    test::ScopedEnv stubDir_;
    test::ScopedEnv mode_;
};

// One row of the table: the expected name, the factory, and the calls that setting `path` should
// produce, in order.
struct Backend {
    const char* name;
    std::function<std::unique_ptr<WallpaperBackend>()> make;
    std::function<std::vector<Call>(const std::string& path)> calls;
};

// A different spelling of the same file: "/p/Scenara.bmp" becomes "/p/./Scenara.bmp". The path
// must contain a slash.
std::string OtherName(const std::string& path) {
    const auto slash = path.rfind('/');
    return path.substr(0, slash) + "/./" + path.substr(slash + 1);
}

const Backend kBackends[] = {
    {"lxqt", MakeLxqtBackend,
     [](const std::string& p) {
         // The other spelling goes first and the real path last, so the program sees the name
         // change even when the same picture path is set again.
         return std::vector<Call>{{"pcmanfm-qt", "--set-wallpaper", OtherName(p)},
                                  {"pcmanfm-qt", "--set-wallpaper", p}};
     }},
    {"lxde", MakeLxdeBackend,
     [](const std::string& p) {
         return std::vector<Call>{{"pcmanfm", "--set-wallpaper", p}};
     }},
    {"sway", MakeSwayBackend,
     [](const std::string& p) {
         // No shell is involved, so "*" arrives as it stands and means every output to sway.
         return std::vector<Call>{{"swaymsg", "output", "*", "bg", p, "fill"}};
     }},
    {"hyprland", MakeHyprlandBackend,
     [](const std::string& p) {
         // Unloading comes first because hyprpaper keeps a preloaded picture in memory and would
         // otherwise show the old content. The empty monitor name before the comma stands for all
         // monitors.
         return std::vector<Call>{{"hyprctl", "hyprpaper", "unload", p},
                                  {"hyprctl", "hyprpaper", "preload", p},
                                  {"hyprctl", "hyprpaper", "wallpaper", "," + p}};
     }},
};

class CommandWallpaperTest : public ::testing::TestWithParam<Backend> {
  protected:
    // Declared before picture_, whose path is taken from it.
    StubTools tools_;
    std::string picture_ = tools_.Dir() / "Scenara.bmp";
    void SetUp() override { test::WriteFile(picture_, "BM first"); }
};

TEST_P(CommandWallpaperTest, RunsTheDesktopsProgramEachTimeTheSamePathIsSet) {
    const auto backend = GetParam().make();
    EXPECT_EQ(backend->Name(), GetParam().name);

    ASSERT_TRUE(backend->SetWallpaper(picture_));
    EXPECT_EQ(tools_.TakeCalls(), GetParam().calls(picture_));

    // The same path again, with new content: the program is asked again, the same way.
    test::WriteFile(picture_, "BM second");
    ASSERT_TRUE(backend->SetWallpaper(picture_));
    EXPECT_EQ(tools_.TakeCalls(), GetParam().calls(picture_));
}

TEST_P(CommandWallpaperTest, FailsWhenTheDesktopRefuses) {
    // LXQt and Hyprland need several calls, so a single recorded one shows that they stop at the
    // first failure.
    tools_.SetMode("fail");
    const auto backend = GetParam().make();
    EXPECT_FALSE(backend->SetWallpaper(picture_));
    // A refused step ends the change.
    EXPECT_EQ(tools_.TakeCalls().size(), 1u);
}

TEST_P(CommandWallpaperTest, FailsWhenTheProgramIsNotInstalled) {
    tools_.RemoveTools();
    EXPECT_FALSE(GetParam().make()->SetWallpaper(picture_));
}

TEST_P(CommandWallpaperTest, RefusesAPathThatIsNotAbsolute) {
    const auto backend = GetParam().make();
    // The last path does start with a slash but holds a NUL, which a program argument cannot
    // carry. Its length is given because the literal would otherwise be cut at "/a".
    for (const std::string& path : {std::string(), std::string("Scenara.bmp"), std::string("-rf"),
                                    std::string("--set-wallpaper=/x"), std::string("/a\0b", 4)}) {
        EXPECT_FALSE(backend->SetWallpaper(path)) << path;
    }
    EXPECT_TRUE(tools_.TakeCalls().empty());
}

INSTANTIATE_TEST_SUITE_P(Tools, CommandWallpaperTest, ::testing::ValuesIn(kBackends),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(LxqtWallpaperTest, TheOtherNameIsTheSameFile) {
    StubTools tools;
    const std::string picture = tools.Dir() / "Scenara.bmp";
    test::WriteFile(picture, "BM");
    ASSERT_TRUE(MakeLxqtBackend()->SetWallpaper(picture));
    const auto calls = tools.TakeCalls();
    // An ASSERT, since the lines below index into both calls.
    ASSERT_EQ(calls.size(), 2u);
    struct stat first {
    }, second{};
    ASSERT_EQ(::stat(calls[0][2].c_str(), &first), 0);
    ASSERT_EQ(::stat(calls[1][2].c_str(), &second), 0);
    EXPECT_NE(calls[0][2], calls[1][2]);
    // Inode and device together identify a file, so equal pairs prove that the two names lead to
    // the same one.
    EXPECT_EQ(first.st_ino, second.st_ino);
    EXPECT_EQ(first.st_dev, second.st_dev);
}

TEST(LxdeWallpaperTest, AFileRewrittenWithinTheSameSecondGetsANewTime) {
    StubTools tools;
    const std::string picture = tools.Dir() / "Scenara.bmp";
    test::WriteFile(picture, "BM first");
    const auto backend = MakeLxdeBackend();
    struct stat st {};
    ASSERT_TRUE(backend->SetWallpaper(picture));
    ASSERT_EQ(::stat(picture.c_str(), &st), 0);
    const time_t firstShown = st.st_mtime;
    for (int i = 0; i < 3; ++i) {
        // Rewritten at once: on its own its time would most likely fall in the same second.
        test::WriteFile(picture, "BM again " + std::to_string(i));
        ASSERT_TRUE(backend->SetWallpaper(picture));
        ASSERT_EQ(::stat(picture.c_str(), &st), 0);
        // If the first time shown is T, the rounds must give at least T+1, T+2 and T+3, although
        // they may all run within one second. The backend thus has to move the file's time ahead
        // of the clock, by whole seconds.
        EXPECT_GT(st.st_mtime, firstShown + i);
    }
    // Moving the time must leave the content alone.
    EXPECT_EQ(test::ReadFile(picture), "BM again 2");
}

TEST(SwayWallpaperTest, NamesThatSwayOrTheShellWouldReadArriveAsTheyAre) {
    StubTools tools;
    const std::string folder = tools.Dir() / "Bob's pictures; $(touch x) `id` * ? [a] {b,c}";
    test::MakeFolder(folder);
    const std::string names[] = {
        folder + "/Scenara.bmp",
        tools.Dir() / "two  spaces,comma \"quoted\" \\back\\$HOME $$ ~tilde #hash &|<>()!=%",
        tools.Dir() / "tab\tand\nnewline",
    };
    for (const auto& path : names) {
        // The file has to exist: sway's backend refuses a missing one, and wordexp below can
        // resolve a pattern only against real files.
        test::WriteFile(path, "BM");
        ASSERT_TRUE(MakeSwayBackend()->SetWallpaper(path)) << path;
        const auto calls = tools.TakeCalls();
        ASSERT_EQ(calls.size(), 1u);
        ASSERT_EQ(calls[0].size(), 6u);
        // The word after swaymsg, output, * and bg, which is the picture's path as quoted for
        // sway.
        const std::string& word = calls[0][4];
        // sway splits its command on blanks, ',' and ';' outside quotes or after a backslash;
        // within double quotes a backslash escapes the next character.
        char quote = 0;
        bool escaped = false;
        for (const char c : word) {
            // The escape is handled before the quote state, so that an escaped quote neither opens
            // nor closes anything.
            if (escaped) {
                escaped = false;
            } else if (quote) {
                if (c == quote)
                    quote = 0;
                else if (quote == '"' && c == '\\')
                    escaped = true;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '\'' || c == '"') {
                quote = c;
            } else {
                // Outside quotes no separator, '$' or '[' may appear. '?' is not in the list, as a
                // newline may be carried by a pattern.
                EXPECT_EQ(std::string(" \t\n,;\"$[").find(c), std::string::npos) << word;
            }
        }
        // An open quote or a trailing backslash would swallow the "fill" that follows in the
        // command.
        EXPECT_FALSE(quote || escaped) << word;
        // The shell's reading of it, with command substitution refused, is the path itself.
        wordexp_t words{};
        // WRDE_NOCMD makes a command substitution an error and WRDE_UNDEF does the same for an
        // undefined variable, so neither can slip through as an empty string.
        ASSERT_EQ(::wordexp(word.c_str(), &words, WRDE_NOCMD | WRDE_UNDEF), 0) << word;
        ASSERT_EQ(words.we_wordc, 1u) << word;
        EXPECT_EQ(std::string(words.we_wordv[0]), path);
        ::wordfree(&words);
    }
}

TEST(SwayWallpaperTest, RefusesAMissingFileWithoutAskingSway) {
    StubTools tools;
    EXPECT_FALSE(MakeSwayBackend()->SetWallpaper(tools.Dir() / "missing.bmp"));
    // A folder exists but is no picture file, and is refused as well.
    EXPECT_FALSE(MakeSwayBackend()->SetWallpaper(tools.Dir().Path()));
    EXPECT_TRUE(tools.TakeCalls().empty());
}

TEST(SwayWallpaperTest, ReadsTheReplyOfEveryCommand) {
    StubTools tools;
    const std::string picture = tools.Dir() / "Scenara.bmp";
    test::WriteFile(picture, "BM");
    // swaymsg that exits 0 but reports a failure is a refusal too.
    test::WriteFile(tools.Dir() / "bin/swaymsg-reply",
                    "#!/bin/sh\necho '[ { \"success\": false, \"error\": \"x\" } ]'\n");
    ::unlink((tools.Dir() / "bin/swaymsg").c_str());
    // The symlink has been removed by now, so the script takes its place. Writing to bin/swaymsg
    // through the link would have overwritten the stub that the other names share.
    ASSERT_EQ(::rename((tools.Dir() / "bin/swaymsg-reply").c_str(),
                       (tools.Dir() / "bin/swaymsg").c_str()),
              0);
    ::chmod((tools.Dir() / "bin/swaymsg").c_str(), 0755);
    EXPECT_FALSE(MakeSwayBackend()->SetWallpaper(picture));
}

// Whether the process runs (a zombie, ended but not reaped, counts as ended).
bool Runs(int pid) {
    if (pid <= 0 || ::kill(pid, 0) != 0)
        return false;
    const std::string stat = test::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close != std::string::npos && stat.compare(close + 2, 1, "Z") != 0;
}

TEST(SwaybgWallpaper, RunsOneSwaybgAtATimeReplacedAtEachChangeAndEndedWithTheBackend) {
    StubTools tools;
    const std::string picture = tools.Dir() / "Scenara.bmp";
    test::WriteFile(picture, "BM first");
    auto backend = MakeSwaybgBackend();
    EXPECT_EQ(backend->Name(), "wlroots");
    ASSERT_TRUE(backend->SetWallpaper(picture));
    test::WriteFile(picture, "BM second");
    ASSERT_TRUE(backend->SetWallpaper(picture));
    const Call expected{"swaybg", "--output", "*", "--image", picture, "--mode", "fill"};
    EXPECT_EQ(tools.TakeCalls(), (std::vector<Call>{expected, expected}));
    EXPECT_FALSE(Runs(tools.Pid(1))) << "the first swaybg was replaced";
    EXPECT_TRUE(Runs(tools.Pid(2)));
    backend.reset();
    EXPECT_FALSE(Runs(tools.Pid(2))) << "the last swaybg ends with the backend";
}

TEST(SwaybgWallpaper, KeepsTheShownOneWhenTheNewOneEndsAtOnce) {
    StubTools tools;
    const std::string picture = tools.Dir() / "Scenara.bmp";
    test::WriteFile(picture, "BM first");
    auto backend = MakeSwaybgBackend();
    ASSERT_TRUE(backend->SetWallpaper(picture));
    tools.SetMode("fail");  // as swaybg ends on a compositor without layer shell
    EXPECT_FALSE(backend->SetWallpaper(picture));
    EXPECT_TRUE(Runs(tools.Pid(1)));
    EXPECT_FALSE(backend->SetWallpaper(tools.Dir() / "missing.bmp"));
    EXPECT_EQ(tools.TakeCalls().size(), 2u) << "a missing file is not handed on";
}

}  // namespace
}  // namespace scenara::desktop
