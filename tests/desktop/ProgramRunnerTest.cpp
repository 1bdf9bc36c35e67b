/*
 * Runs real programs, mostly small sh scripts, through RunProgram and checks the result it
 * returns: how the program ended, what it wrote and which error kept it from starting. The helpers
 * read /proc to see what the result cannot tell, namely leftover children, open descriptors and
 * whether a process outside our own children has ended. OurChildren and OpenFds look at the whole
 * test process, so a child or descriptor left behind by one run would also show up in later
 * checks.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "platform/desktop/commands/ProgramRunner.h"
#include "support/TempDir.h"

namespace scenara::desktop {
namespace {

using namespace std::chrono_literals;

// Returns the pieces that end in a NUL and drops whatever follows the last one. Empty pieces are
// kept: "a", NUL, NUL gives "a" and "", which is how an empty argument is told from a missing one.
std::vector<std::string> SplitAtNul(const std::string& s) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (auto nul = s.find('\0'); nul != std::string::npos; nul = s.find('\0', start)) {
        parts.push_back(s.substr(start, nul - start));
        start = nul + 1;
    }
    return parts;
}

std::set<std::string> OpenFds() {
    std::set<std::string> fds;
    DIR* dir = ::opendir("/proc/self/fd");
    while (dirent* e = ::readdir(dir)) {
        // Reading the folder takes a descriptor of its own, which is listed too. It is left out,
        // as its number says nothing about what was open before the call.
        if (e->d_name[0] != '.' && std::to_string(::dirfd(dir)) != e->d_name)
            fds.insert(e->d_name);
    }
    ::closedir(dir);
    return fds;
}

// Our children that are still there, zombies included.
std::vector<pid_t> OurChildren() {
    std::vector<pid_t> children;
    DIR* dir = ::opendir("/proc");
    while (dirent* e = ::readdir(dir)) {
        // atoi gives 0 for entries that are not processes, such as "self" or "meminfo", and they
        // are skipped.
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        // The program name stands in parentheses and may itself hold spaces or a closing
        // parenthesis, so the fields are counted from the last one. In "12 (a) b) S 7" the state
        // is S and the parent 7. A process that vanished meanwhile gives an empty line and is
        // skipped.
        const auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid())
            children.push_back(pid);
    }
    ::closedir(dir);
    return children;
}

// Whether `pid` has ended (gone, or a zombie waiting for its new parent).
bool Ended(pid_t pid) {
    // This works for processes that are not our children, for which waitpid would fail. A stat
    // file that cannot be read counts as ended.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Waits (boundedly) for a killed process to be gone: the kernel takes a moment.
bool EventuallyEnded(pid_t pid) {
    // At most 500 naps of 10 ms, about 5 s; it returns as soon as the process has ended.
    for (int i = 0; i < 500 && !Ended(pid); ++i) std::this_thread::sleep_for(10ms);
    return Ended(pid);
}

// The marker file is the trap: two of the arguments are command substitutions that would create it
// if a shell ever expanded them. The others hold blanks, globs, quotes, a variable and option-like
// words, which have to come back unchanged.
TEST(ProgramRunnerTest, PassesEveryArgumentExactlyAndUninterpreted) {
    test::TempDir dir;
    const std::string marker = dir / "marker";
    const std::vector<std::string> arguments = {"plain",
                                                "with space",
                                                "  leading and trailing  ",
                                                "\"double\" and 'single'",
                                                "a;b && c | d",
                                                "$(touch " + marker + ")",
                                                "`touch " + marker + "`",
                                                "*",
                                                "/etc/*",
                                                "line\nbreak",
                                                "",
                                                "$HOME",
                                                "-n",
                                                "--option=value",
                                                "tab\there",
                                                "~",
                                                "back\\slash",
                                                "!x",
                                                "é and ü"};
    // printf repeats its format for each argument left, so every argument comes back followed by a
    // NUL, the one byte that no argument can contain.
    std::vector<std::string> argv = {"printf", "%s\\0"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());

    const auto result = RunProgram(argv);

    ASSERT_TRUE(result.Succeeded());
    EXPECT_EQ(SplitAtNul(result.output), arguments);
    EXPECT_FALSE(::access(marker.c_str(), F_OK) == 0) << "a shell ran the arguments";
}

TEST(ProgramRunnerTest, ReportsAProgramThatCannotStart) {
    test::TempDir dir;
    test::WriteFile(dir / "not-executable", "#!/bin/sh\n");
    // A bare name is searched for in PATH and a name with a slash is not, yet both give ENOENT.
    // The file that exists without execute permission gives EACCES, and an empty argument list or
    // program name gives EINVAL.
    const struct {
        std::vector<std::string> argv;
        int error;
    } cases[] = {
        {{"scenara-no-such-program"}, ENOENT},
        {{"/nonexistent/folder/program"}, ENOENT},
        {{dir / "not-executable"}, EACCES},
        {{}, EINVAL},
        {{""}, EINVAL},
    };
    for (const auto& c : cases) {
        const auto result = RunProgram(c.argv);
        EXPECT_FALSE(result.started) << (c.argv.empty() ? "(none)" : c.argv[0]);
        EXPECT_EQ(result.error, c.error) << (c.argv.empty() ? "(none)" : c.argv[0]);
        EXPECT_FALSE(result.Succeeded());
    }
    // Even a child that was created but could not become the program has to be reaped.
    EXPECT_TRUE(OurChildren().empty());
}

// In the scripts $$ is the shell's own process id, so the last two cases end by a signal. The exit
// status is then -1, and the signal is 0 whenever the program exited by itself.
TEST(ProgramRunnerTest, ReportsHowTheProgramEnded) {
    const struct {
        const char* script;
        bool exited;
        int status;
        int signal;
        bool succeeded;
    } cases[] = {
        {"exit 0", true, 0, 0, true},
        {"exit 3", true, 3, 0, false},
        {"kill -TERM $$", false, -1, SIGTERM, false},
        {"kill -SEGV $$", false, -1, SIGSEGV, false},
    };
    for (const auto& c : cases) {
        const auto result = RunProgram({"sh", "-c", c.script});
        EXPECT_TRUE(result.started) << c.script;
        EXPECT_FALSE(result.timedOut) << c.script;
        EXPECT_EQ(result.exited, c.exited) << c.script;
        EXPECT_EQ(result.exitStatus, c.status) << c.script;
        EXPECT_EQ(result.signal, c.signal) << c.script;
        EXPECT_EQ(result.Succeeded(), c.succeeded) << c.script;
    }
}

TEST(ProgramRunnerTest, KillsAProgramPastTheLimitWithEverythingItStarted) {
    test::TempDir dir;
    // Each script writes the id of a background sleep to a file before it outstays the limit. In
    // the first, exec turns the shell into a sleep that dies of SIGTERM. In the second the shell
    // ignores SIGTERM, and since ignored signals are inherited so does its sleep; only SIGKILL
    // ends them.
    const struct {
        const char* what;
        std::string script;
        int signal;
    } cases[] = {
        {"ends on SIGTERM", "sleep 100 & echo $! > " + dir / "grandchild-1" + "; exec sleep 100",
         SIGTERM},
        {"ignores SIGTERM",
         "trap '' TERM; sleep 100 & echo $! > " + dir / "grandchild-2" +
             "; while :; do sleep 1; done",
         SIGKILL},
    };
    int n = 0;
    for (const auto& c : cases) {
        const auto result = RunProgram({"sh", "-c", c.script}, 400ms);
        // Counted from 1 to match the file names grandchild-1 and grandchild-2 in the scripts.
        ++n;
        EXPECT_TRUE(result.started) << c.what;
        EXPECT_TRUE(result.timedOut) << c.what;
        EXPECT_FALSE(result.exited) << c.what;
        EXPECT_EQ(result.signal, c.signal) << c.what;
        EXPECT_FALSE(result.Succeeded()) << c.what;
        // The child is reaped: no zombie of ours is left.
        EXPECT_TRUE(OurChildren().empty()) << c.what;
        const pid_t grandchild =
            std::atoi(test::ReadFile(dir / ("grandchild-" + std::to_string(n))).c_str());
        ASSERT_GT(grandchild, 0) << c.what;
        EXPECT_TRUE(EventuallyEnded(grandchild)) << c.what << ": its own child is still running";
    }
}

TEST(ProgramRunnerTest, ReturnsWhenTheProgramEndsEvenIfWhatItStartedHoldsItsOutput) {
    // Were the end of the output awaited, this would run into the limit.
    const auto result = RunProgram({"sh", "-c", "sleep 30 & echo $!"}, 3s);
    EXPECT_TRUE(result.Succeeded());
    EXPECT_FALSE(result.timedOut);
    // The background sleep inherits the output pipe and keeps it open for 30 s, while the shell
    // prints the sleep's id and exits at once.
    const pid_t background = std::atoi(result.output.c_str());
    // The check has to stop the test before the kill: atoi gives 0 for unreadable output, and kill
    // with 0 would signal the test's own process group.
    ASSERT_GT(background, 0);
    ::kill(background, SIGKILL);
    EXPECT_TRUE(OurChildren().empty());
}

TEST(ProgramRunnerTest, CapturesStandardOutputUpToTheLimit) {
    const auto small = RunProgram({"sh", "-c", "echo out; echo err >&2"});
    EXPECT_TRUE(small.Succeeded());
    EXPECT_EQ(small.output, "out\n");

    // A program that writes more than is kept is not blocked by a full pipe.
    const auto large = RunProgram({"head", "-c", "1000000", "/dev/zero"});
    EXPECT_TRUE(large.Succeeded());
    // head succeeds only if all of its million bytes were taken, so the rest was read and thrown
    // away rather than left in the pipe.
    EXPECT_EQ(large.output.size(), kOutputLimit);
}

TEST(ProgramRunnerTest, GivesTheProgramOnlyItsStandardDescriptors) {
    // A descriptor opened without O_CLOEXEC, as other libraries in the program may do.
    const int stray = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 0);
    // Taken with the stray descriptor already open, so that the comparison after the run shows
    // only what the run itself left behind.
    const auto before = OpenFds();

    // The shell's descriptors, listed while it waits for ls.
    const auto result = RunProgram({"sh", "-c", "ls -l /proc/$$/fd; true"});

    ASSERT_TRUE(result.Succeeded());
    std::istringstream lines(result.output);
    std::set<std::string> fds;
    std::string stdinTarget, stderrTarget;
    for (std::string line; std::getline(lines, line);) {
        // Lines without an arrow, such as the "total" line, describe no descriptor.
        const auto arrow = line.find(" -> ");
        if (arrow == std::string::npos)
            continue;
        // In a line ending "00:00 0 -> /dev/null" the descriptor is the word between the last
        // space before the arrow and the arrow, here "0". The target starts four characters after
        // the arrow's leading space.
        const std::string fd =
            line.substr(line.rfind(' ', arrow - 1) + 1, arrow - line.rfind(' ', arrow - 1) - 1);
        fds.insert(fd);
        if (fd == "0")
            stdinTarget = line.substr(arrow + 4);
        if (fd == "2")
            stderrTarget = line.substr(arrow + 4);
    }
    EXPECT_EQ(fds, (std::set<std::string>{"0", "1", "2"}));
    EXPECT_EQ(stdinTarget, "/dev/null");
    EXPECT_EQ(stderrTarget, "/dev/null");
    // Nothing of the run stays open here.
    EXPECT_EQ(OpenFds(), before);
    ::close(stray);
}

// The shell reads its own stat line, whose fifth field is the process group. A group equal to the
// process id means that the program leads a new group, so a signal to that group reaches its
// children but not this test.
TEST(ProgramRunnerTest, RunsTheProgramInAGroupOfItsOwn) {
    const auto result =
        RunProgram({"sh", "-c", "read -r p c s pp g rest < /proc/$$/stat; echo $g $$"});
    ASSERT_TRUE(result.Succeeded());
    std::istringstream words(result.output);
    pid_t group = 0, pid = 0;
    words >> group >> pid;
    EXPECT_EQ(group, pid);
    EXPECT_NE(group, ::getpgrp());
}

}  // namespace
}  // namespace scenara::desktop
