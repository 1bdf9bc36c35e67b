// The process start on real programs: the editor command split without a shell, the picture's
// path handed over whole whatever it holds, and the program found as the user wrote it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/RuntimeError.h"
#include "platform/system/posix/PosixProcessStart.h"
#include "support/TempDir.h"

namespace scenara {
namespace {

// Splits command lines into words, then starts a small shell script in place of an editor and
// compares what it received with what was passed. The fixture writes the script, names its output
// file through the environment and moves the working directory into the temporary folder. The two
// sides meet only through that file: Shell starts the script, and Received waits for the file,
// reads it and deletes it, so the calls must alternate.
TEST(SplitCommand, SplitsAsAShellWouldWithoutExpanding) {
    struct Case {
        const char* command;
        std::vector<std::string> words;
    };
    // Traced by kind: 'it''s' is two quoted pieces that touch, so they join into its. Inside
    // double quotes a backslash is dropped before a quote or a dollar sign but kept before n.
    // Outside quotes it keeps the following space in the word. An unfinished quote runs to the end
    // of the text, and blank text gives no words.
    const Case cases[] = {
        {"gimp", {"gimp"}},
        {"  gimp   --new-instance ", {"gimp", "--new-instance"}},
        {"\"/opt/My Editor/edit\" --new-window", {"/opt/My Editor/edit", "--new-window"}},
        {"'/a b/c' 'it''s'", {"/a b/c", "its"}},
        {"\"say \\\"hi\\\" \\$HOME \\n\"", {"say \"hi\" $HOME \\n"}},
        {"a\\ b c\\\\d", {"a b", "c\\d"}},
        {"$(touch x) `id` ~ *.jpg $HOME;ls", {"$(touch", "x)", "`id`", "~", "*.jpg", "$HOME;ls"}},
        {"'unfinished quote", {"unfinished quote"}},
        {"", {}},
        {"   ", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitCommand(c.command), c.words) << c.command;
}

// A stand-in editor: it writes each argument it was given, and its process id, to a file.
class RealEditor : public testing::Test {
  protected:
    void SetUp() override {
        // The space in the folder name is deliberate: it makes quoting matter for the tests that
        // start the editor by its path.
        test::MakeFolder(temp / "My Editor");
        editor = temp / "My Editor/edit";
        // Each field ends in a zero byte, the one character an argument cannot hold, so a newline
        // in a name does not split it. The order is process id, parent's id, then the arguments.
        // Writing to a .tmp file and renaming it means the polling reader never sees a
        // half-written file.
        test::WriteFile(
            editor,
            "#!/bin/sh\n"
            "out=\"$SCENARA_EDITOR_OUT\"\n"
            "{ printf '%s\\0' \"$$\" \"$PPID\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } "
            "> \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n");
        ::chmod(editor.c_str(), 0755);
        ::setenv("SCENARA_EDITOR_OUT", output.c_str(), 1);
        // Where an expansion would leave its files.
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        ASSERT_EQ(::chdir(temp.Path().c_str()), 0);
    }
    // Leaves the temporary folder before the fixture's members, temp among them, are destroyed.
    void TearDown() override {
        ::unsetenv("SCENARA_EDITOR_OUT");
        ASSERT_EQ(::chdir(cwd), 0);
    }
    char cwd[4096] = {};

    // The editor's process id, its parent's, and its arguments, once it has written them.
    std::vector<std::string> Received() {
        // Waits at most about 5 seconds (500 times 10 ms). If no file appears, the stream fails to
        // open and the result is empty, so callers check the size before indexing.
        for (int i = 0; i < 500 && !std::filesystem::exists(output); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(output, std::ios::binary);
        std::vector<std::string> fields;
        for (std::string f; std::getline(in, f, '\0');) fields.push_back(f);
        // Without this, the next call in the same test would find the old file and return the
        // previous arguments.
        std::filesystem::remove(output);
        return fields;
    }

    test::TempDir temp;
    std::string editor;
    // Initialised from temp, so it must be declared after it.
    std::string output = temp / "received";
    PosixProcessStart start;
};

TEST_F(RealEditor, ThePathArrivesAsOneArgumentWhateverItHolds) {
    // The folder is never created: the script only records its arguments and does not open the
    // picture.
    const std::string picture = temp / "pictures";
    const std::vector<std::string> names = {"with spaces.jpg",
                                            "say \"cheese\".jpg",
                                            "it's.jpg",
                                            "$(touch pwned).jpg",
                                            "`touch pwned`.jpg",
                                            "a;touch pwned;.jpg",
                                            "-rf.jpg",
                                            "line\nbreak.jpg",
                                            "*.jpg",
                                            "tab\there.jpg"};
    for (const std::string& name : names) {
        const std::string path = picture + "/" + name;
        const std::int64_t task =
            start.Shell("'" + editor + "'", path, ProcessStart::vbNormalFocus);
        const std::vector<std::string> got = Received();
        // Two process ids and one path; a path split at a space or newline would give more fields.
        ASSERT_EQ(got.size(), 3u) << name;
        EXPECT_EQ(got[2], path);
        EXPECT_EQ(got[0], std::to_string(task));  // the task is the editor's own process
    }
    // The embedded commands use a relative name and the working directory is temp, so an executed
    // one would leave its file here.
    EXPECT_FALSE(std::filesystem::exists(temp / "pwned"));
}

// The arguments the editor received, without the process ids.
std::vector<std::string> Arguments(std::vector<std::string> received) {
    // The minimum keeps the erase within range when nothing was received: an empty vector erases 0
    // elements, not 2. The explicit type is needed because 2 and the signed size differ in type.
    received.erase(received.begin(),
                   received.begin() + std::min<std::ptrdiff_t>(2, std::ssize(received)));
    return received;
}

TEST_F(RealEditor, TheCommandsOwnOptionsComeFirst) {
    start.Shell("\"" + editor + "\" --new-window -x 'two words'", "/p/a.jpg", 1);
    EXPECT_EQ(Arguments(Received()),
              (std::vector<std::string>{"--new-window", "-x", "two words", "/p/a.jpg"}));
}

TEST_F(RealEditor, AnUnquotedPathWithSpacesIsFound) {
    // Split at spaces alone, the program would be ".../My"; receiving only --flag and the picture
    // shows that the whole path was taken as the program.
    start.Shell(editor + " --flag", "/p/a.jpg", 1);  // ".../My Editor/edit --flag"
    EXPECT_EQ(Arguments(Received()), (std::vector<std::string>{"--flag", "/p/a.jpg"}));
}

TEST_F(RealEditor, AProgramOnThePathIsFoundByItsName) {
    // The old value stays behind the added folder because the script itself needs PATH to find mv.
    // An unset PATH is read as empty, since a string cannot be built from a null pointer.
    const std::string old = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (temp / "My Editor:" + old).c_str(), 1);
    start.Shell("edit", "/p/a.jpg", 1);
    ::setenv("PATH", old.c_str(), 1);
    EXPECT_EQ(Arguments(Received()), std::vector<std::string>{"/p/a.jpg"});
}

TEST_F(RealEditor, NoProgramIsFileNotFound) {
    test::WriteFile(temp / "not-executable", "#!/bin/sh\n");
    // An empty or blank command, a missing file, a file not made executable, a folder and an
    // unknown name must all give the same number, reported by Shell itself.
    for (const std::string& command :
         {std::string(""), std::string(" "), temp / "missing", temp / "not-executable", temp.Path(),
          std::string("no-such-program-anywhere --x")}) {
        try {
            start.Shell(command, "/p/a.jpg", 1);
            ADD_FAILURE() << "started: " << command;
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.Number(), 53) << command;
        }
    }
}

// The editor is not left as a child of ours: it is nobody's zombie when it ends.
TEST_F(RealEditor, TheEditorIsNotOurChild) {
    const std::int64_t task = start.Shell("'" + editor + "'", "/p/a.jpg", 1);
    const std::vector<std::string> got = Received();
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0], std::to_string(task));
    // The script's shell sets PPID when it starts, so a direct child of the test would have
    // recorded the test's own id here.
    EXPECT_NE(got[1], std::to_string(::getpid()));
}

}  // namespace
}  // namespace scenara
