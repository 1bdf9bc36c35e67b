/*
 * Starts a real helper program that writes down its own command line, and compares what arrived
 * with what was asked for. The argument passed to the helper is also the file it writes, so the
 * tests wait for that file and then read it. Failed starts are seen as error numbers, and the
 * quoting is checked by itself as well, without a process.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include "WinTestFolder.h"
#include "platform/RuntimeError.h"
#include "platform/system/windows/Utf16.h"
#include "platform/system/windows/WinProcessStart.h"

namespace scenara {
namespace {

using test::WinTestFolder;

// The echo program, built beside this test program.
std::string EchoProgram() {
    wchar_t self[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::filesystem::path folder = std::filesystem::path(std::wstring(self, n)).parent_path();
    return Utf8((folder / L"scenara_echo_args.exe").wstring());
}

// The lines the echo program wrote to `path`: its command line, then its arguments.
std::vector<std::string> WaitForEcho(const std::string& path) {
    // Looks 200 times, 50 ms apart, so it gives up after about ten seconds. The read then yields
    // no lines, and the caller's check of the count fails instead of the test hanging.
    for (int i = 0; i < 200 && !test::Exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::istringstream text(test::ReadFile(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

int ErrorOf(const std::string& command, const std::string& argument) {
    try {
        WinProcessStart().Shell(command, argument, ProcessStart::vbNormalFocus);
    } catch (const RuntimeError& e) {
        return e.Number();
    }
    return 0;
}

TEST(WinProcessStart, StartsTheProgramWithTheArgumentInQuotes) {
    const WinTestFolder dir;
    const std::string out = dir / "picture \u00e9 \u65e5.jpg";
    const std::int64_t id =
        WinProcessStart().Shell(EchoProgram() + " --flag", out, ProcessStart::vbNormalFocus);
    EXPECT_NE(id, 0);
    const std::vector<std::string> lines = WaitForEcho(out);
    ASSERT_EQ(lines.size(), 3u);
    // The command stays as it was given, its own flag included; only the argument gains quotes.
    EXPECT_EQ(lines[0], EchoProgram() + " --flag \"" + out + "\"");
    EXPECT_EQ(lines[1], "--flag");
    EXPECT_EQ(lines[2], out) << "the argument whole, spaces and all";
}

TEST(WinProcessStart, FindsAnUnquotedProgramPathWithSpaces) {
    const WinTestFolder dir;
    test::MakeFolder(dir / "Image Editor");
    // Read up to its first blank, the path would name a program called Image, so the start has to
    // find where the program's name really ends.
    const std::string program = dir / "Image Editor\\edit me.exe";
    ASSERT_TRUE(::CopyFileW(Wide(EchoProgram()).c_str(), Wide(program).c_str(), FALSE));
    const std::string out = dir / "out.txt";
    WinProcessStart().Shell(program, out, ProcessStart::vbNormalFocus);
    const std::vector<std::string> lines = WaitForEcho(out);
    // One line for the command line and one for the argument. Had the program's path arrived
    // without quotes, its blanks would have split it into more.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], out);
}

TEST(WinProcessStart, FailsWithoutStartingAnything) {
    const WinTestFolder dir;
    EXPECT_EQ(ErrorOf(dir / "no such program.exe", dir / "x.jpg"), err::FileNotFound);
    EXPECT_EQ(ErrorOf("scenara-no-such-program", "x.jpg"), err::FileNotFound);
    EXPECT_EQ(ErrorOf("", "x.jpg"), err::FileNotFound);
    EXPECT_EQ(ErrorOf(EchoProgram(), dir / "a\"b.txt"), err::InvalidCall)
        << "a double quote would end the argument early";
    EXPECT_FALSE(test::Exists(dir / "a"));
}

TEST(WinProcessStart, CommandLineKeepsTrailingBackslashesInsideTheQuotes) {
    struct Case {
        const char* argument;
        const wchar_t* line;
    };
    for (const Case& c : {Case{"C:\\a b\\c.jpg", L"edit \"C:\\a b\\c.jpg\""},
                          Case{"C:\\folder\\", L"edit \"C:\\folder\\\\\""},
                          Case{"\\\\", L"edit \"\\\\\\\\\""}, Case{"", L"edit \"\""}})
        EXPECT_EQ(CommandLine("edit", c.argument), std::wstring(c.line)) << c.argument;
    // No line is built for an argument that holds a double quote; Shell answers such an argument
    // with InvalidCall.
    EXPECT_EQ(CommandLine("edit", "say \"hi\""), std::nullopt);
}

}  // namespace
}  // namespace scenara
