// The Plasma setter against a stand-in for plasmashell (plasma_shell.cpp) on the private session
// bus this test runs on (dbus-run-session). The script the stand-in receives is run by node
// (plasma_check.js) against a fake Plasma scripting API to see what it would do.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/desktop/plasma/PlasmaWallpaper.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace scenara::desktop {
namespace {

using test::ChildProcess;
using test::ScopedEnv;
using test::TempDir;

// The stand-in, answering as `mode` says, with the scripts it receives kept in `record`.
class StandIn {
  public:
    StandIn(const std::string& record, const std::string& mode)
        : child_({SCENARA_PLASMA_SHELL, record, mode}) {
        const auto line = child_.ReadLine();
        ready_ = line && *line == "ready";
    }
    // The input is closed before the wait: a child that runs until its input ends would otherwise
    // never be done, and Wait() would hang the test.
    ~StandIn() {
        child_.CloseInput();
        child_.Wait();
    }
    bool Ready() const { return ready_; }

  private:
    ChildProcess child_;
    bool ready_ = false;
};

// g_filename_to_uri returns null for a path that is not absolute, which becomes an empty string
// here. Bytes that cannot stand in a URI are percent-encoded, so a folder name that is not UTF-8
// still gets one.
std::string FileUri(const std::string& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string result = uri ? uri : "";
    g_free(uri);
    return result;
}

// What plasma_check.js says about the script in `scriptFile`: empty when all is well.
std::string CheckInNode(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {SCENARA_NODE, SCENARA_PLASMA_CHECK};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess node(argv);
    std::string out;
    while (auto line = node.ReadLine()) out += *line + "\n";
    const int status = node.Wait();
    // A failure that printed something is already reported by that text. Only a silent one, such
    // as a crash, needs words of its own, or the empty result would pass for success.
    if (status != 0 && out.empty())
        out = "node failed with status " + std::to_string(status);
    return out;
}

// Only a value holding a slash counts as a path to node; anything else means that none was
// configured.
bool HaveNode() {
    return std::string{SCENARA_NODE}.find('/') != std::string::npos;
}

// The label becomes part of the test's name, where googletest takes only letters, digits and
// underscores; the name is the folder name under test, byte for byte.
struct AwkwardFolder {
    const char* label;
    const char* name;
};

// Each name would break out of, or be altered in, a carelessly quoted script. The line separator
// entry is U+2028 and U+2029 in UTF-8, written as two literals because the b that follows would be
// read as one more hex digit of the escape before it.
const AwkwardFolder kFolders[] = {
    {"plain", "pictures"},
    {"double_quote", "say \"cheese\""},
    {"single_quote", "it's"},
    {"backslash", "back\\slash\\"},
    {"newline", "line\nfeed"},
    {"script_tag", "</script><script>print(1)</script>"},
    {"template", "${print(1)}`"},
    {"line_separator",
     "a\xe2\x80\xa8"
     "b\xe2\x80\xa9"},
    {"not_utf8", "latin1-\xe9\xff"},
    {"code", "\");print(1);(\"'); print(1); ('"},
};

class PlasmaWallpaperPaths : public testing::TestWithParam<AwkwardFolder> {};

TEST_P(PlasmaWallpaperPaths, SetsImageOnEveryImageDesktopAndNothingElse) {
    TempDir work;
    const std::string folder = work / GetParam().name;
    const std::string path = folder + "/Scenara.bmp";
    const std::string record = work / "script.js";
    StandIn shell{record, "answer"};
    ASSERT_TRUE(shell.Ready());
    auto backend = MakePlasmaBackend();
    EXPECT_EQ(backend->Name(), "plasma");
    ASSERT_TRUE(backend->SetWallpaper(path));

    const std::string script = test::ReadFile(record);
    EXPECT_EQ(script, PlasmaScript(path)) << "the script did not arrive whole";
    // The loop variable is unsigned because a plain char may be signed: bytes from 0x80 up would
    // then be negative and pass the comparison.
    for (const unsigned char c : script) ASSERT_TRUE(c < 0x80) << "raw bytes in the script";

    // The expected URI is turned back into a path first, so that the comparison in node rests on a
    // value known to name exactly these bytes.
    const std::string image = FileUri(path);
    gchar* back = g_filename_from_uri(image.c_str(), nullptr, nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::string{back}, path);
    g_free(back);
    // The skip comes last, so the checks on the delivered script still count on a machine without
    // node.
    if (!HaveNode())
        GTEST_SKIP() << "node is not installed: the script was not run";
    // The second URI spells the same file with an extra "/./" in its path.
    EXPECT_EQ(CheckInNode({record, image, FileUri(folder + "/./Scenara.bmp")}), "");
}

INSTANTIATE_TEST_SUITE_P(Folders, PlasmaWallpaperPaths, testing::ValuesIn(kFolders),
                         [](const auto& p) { return std::string{p.param.label}; });

TEST(PlasmaWallpaper, TheScriptThrowsWhenNoDesktopShowsAnImage) {
    if (!HaveNode())
        GTEST_SKIP() << "node is not installed";
    TempDir work;
    test::WriteFile(work / "script.js", PlasmaScript(work / "Scenara.bmp"));
    EXPECT_EQ(CheckInNode({work / "script.js", "--no-image"}), "");
}

TEST(PlasmaWallpaper, RefusesWhenPlasmaRejectsTheScript) {
    TempDir work;
    StandIn shell{work / "script.js", "error"};
    ASSERT_TRUE(shell.Ready());
    EXPECT_FALSE(MakePlasmaBackend()->SetWallpaper(work / "Scenara.bmp"));
}

TEST(PlasmaWallpaper, RefusesARelativePath) {
    EXPECT_FALSE(MakePlasmaBackend()->SetWallpaper("Scenara.bmp"));
    EXPECT_EQ(PlasmaScript("Scenara.bmp"), "");
}

// No StandIn is started here, so the private bus has nobody to answer for Plasma.
TEST(PlasmaWallpaper, RefusesWhenPlasmaIsNotOnTheBus) {
    TempDir work;
    EXPECT_FALSE(MakePlasmaBackend()->SetWallpaper(work / "Scenara.bmp"));
}

TEST(PlasmaWallpaper, RefusesWhenThereIsNoSessionBus) {
    TempDir work;
    // The address is well formed but its socket does not exist, so connecting fails, which is a
    // different failure from a bus without Plasma on it.
    ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/scenara-no-bus");
    EXPECT_FALSE(MakePlasmaBackend()->SetWallpaper(work / "Scenara.bmp"));
}

// The bound checked is twice the limit, so that a slow machine cannot fail it; a call left to
// GDBus's own 25 s timeout would.
TEST(PlasmaWallpaper, GivesUpOnAShellThatDoesNotAnswer) {
    TempDir work;
    StandIn shell{work / "script.js", "silent"};
    ASSERT_TRUE(shell.Ready());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(MakePlasmaBackend()->SetWallpaper(work / "Scenara.bmp"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2 * kTimeLimit);
    // The recorded script shows that the call did arrive: the setter gave up waiting for the
    // answer and did not merely fail to send.
    EXPECT_EQ(test::ReadFile(work / "script.js"), PlasmaScript(work / "Scenara.bmp"));
}

}  // namespace
}  // namespace scenara::desktop
