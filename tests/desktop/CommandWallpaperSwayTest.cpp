// The sway backend against a real sway on the headless backend.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <thread>

#include "platform/desktop/commands/CommandWallpaper.h"
#include "platform/desktop/commands/ProgramRunner.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace scenara::desktop {
namespace {

using namespace std::chrono_literals;

// A 2x2 24-bit Windows bitmap of one colour.
std::string Bitmap(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Built byte by byte: 14 bytes of file header and 40 of info header put the pixels at offset
    // 54, and two rows of 8 bytes make the whole file 70 bytes long.
    std::string bmp;
    // Low byte first, as the format wants: 0x1234 is appended as 34 12. u32 builds on this and
    // sends its low half first.
    const auto u16 = [&](unsigned v) {
        bmp += static_cast<char>(v & 0xff);
        bmp += static_cast<char>((v >> 8) & 0xff);
    };
    const auto u32 = [&](unsigned v) {
        u16(v & 0xffff);
        u16(v >> 16);
    };
    const unsigned rowBytes = 8;  // 2 pixels of 3 bytes, padded to 4
    bmp += "BM";
    u32(54 + 2 * rowBytes);
    u32(0);
    u32(54);
    u32(40);
    u32(2);
    u32(2);
    u16(1);
    u16(24);
    u32(0);
    u32(2 * rowBytes);
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    for (int row = 0; row < 2; ++row) {
        // Pixels are stored blue, green, red. Two of them fill 6 bytes, so two zero bytes complete
        // the row of 8.
        for (int x = 0; x < 2; ++x) {
            bmp += static_cast<char>(b);
            bmp += static_cast<char>(g);
            bmp += static_cast<char>(r);
        }
        bmp += std::string(2, '\0');
    }
    return bmp;
}

// The arguments of process `pid`, which /proc lists with a NUL after each. A process that has
// ended meanwhile gives an empty list, so callers test for that before they read args[0].
std::vector<std::string> CommandLine(const std::string& pid) {
    std::ifstream in("/proc/" + pid + "/cmdline", std::ios::binary);
    std::vector<std::string> args;
    for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
    return args;
}

// The running swaybg processes showing `path`.
std::vector<pid_t> SwaybgShowing(const std::string& path) {
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    while (dirent* e = ::readdir(proc)) {
        // Only the entries of /proc that start with a digit are processes.
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        const auto args = CommandLine(e->d_name);
        // Compares the program's name without its folder. With no slash rfind gives npos, and npos
        // + 1 wraps to 0, so the whole word is compared.
        if (args.empty() || args[0].substr(args[0].rfind('/') + 1) != "swaybg")
            continue;
        // The bound keeps args[i + 1] inside the list, and the break lists a process once even if
        // the pair occurs twice.
        for (std::size_t i = 0; i + 1 < args.size(); ++i) {
            if (args[i] == "-i" && args[i + 1] == path) {
                found.push_back(static_cast<pid_t>(std::atoi(e->d_name)));
                break;
            }
        }
    }
    ::closedir(proc);
    return found;
}

// What Eventually takes for an answer: an optional with a value or a list that is not empty. A
// probe says "not yet" by returning the empty form.
template <typename T>
bool Got(const std::optional<T>& value) {
    return value.has_value();
}
template <typename T>
bool Got(const std::vector<T>& value) {
    return !value.empty();
}

// Polls `probe` for up to `limit`: sway starts swaybg on its own schedule.
template <typename Probe>
auto Eventually(Probe probe, std::chrono::milliseconds limit = 10s) {
    // The probe runs at least once, whatever the limit. When time runs out the last, still empty,
    // value is returned, so the caller has to check it. The steady clock keeps a change of the
    // system time from stretching or cutting the wait.
    const auto end = std::chrono::steady_clock::now() + limit;
    auto value = probe();
    while (!Got(value) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(20ms);
        value = probe();
    }
    return value;
}

// At most the last 1500 bytes, to keep failure messages short; a log that cannot be opened gives
// an empty string.
std::string LogTail(const std::string& file) {
    std::ifstream in(file);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return all.size() > 1500 ? all.substr(all.size() - 1500) : all;
}

// A sway process started by the launcher script for the lifetime of the object, with its socket
// and log looked up under `dir`.
class HeadlessSway {
  public:
    explicit HeadlessSway(const std::string& dir)
        : dir_(dir), sway_({"/bin/bash", SCENARA_SWAY_LAUNCHER, dir}) {}
    ~HeadlessSway() {
        sway_.Kill(SIGTERM);
        sway_.Wait();
        // Whatever swaybg sway left behind.
        DIR* proc = ::opendir("/proc");
        while (dirent* e = ::readdir(proc)) {
            const auto args = CommandLine(e->d_name);
            if (!args.empty() && args[0].find("swaybg") != std::string::npos) {
                for (const auto& a : args) {
                    if (a.rfind(dir_, 0) == 0)
                        ::kill(std::atoi(e->d_name), SIGKILL);
                }
            }
        }
        ::closedir(proc);
    }

    // The IPC socket, once sway is up.
    std::optional<std::string> Socket() const {
        // A run folder that does not exist yet counts as "not yet", the same as one without a
        // socket. After the default limit of 10 seconds the result is empty, and the tests below
        // skip on it.
        return Eventually([&]() -> std::optional<std::string> {
            DIR* run = ::opendir((dir_ + "/run").c_str());
            if (!run)
                return std::nullopt;
            std::optional<std::string> socket;
            while (dirent* e = ::readdir(run)) {
                const std::string name = e->d_name;
                // Takes names such as "sway-ipc.1000.42.sock"; the length test keeps the position
                // given to compare from wrapping below zero.
                if (name.rfind("sway-ipc.", 0) == 0 && name.size() > 5 &&
                    name.compare(name.size() - 5, 5, ".sock") == 0)
                    socket = dir_ + "/run/" + name;
            }
            ::closedir(run);
            return socket;
        });
    }
    std::string Log() const { return LogTail(dir_ + "/sway.log"); }

  private:
    std::string dir_;
    test::ChildProcess sway_;
};

TEST(SwayHeadlessTest, EachChangeStartsANewSwaybgOnTheFile) {
    // Skips only if neither place has sway: the fixed path is tried first, and the PATH search
    // runs just when that fails. A sway installed elsewhere on PATH is still tested.
    if (::access("/usr/bin/sway", X_OK) != 0 && RunProgram({"sway", "--version"}).error == ENOENT)
        GTEST_SKIP() << "sway is not installed; only the recorded command line is tested";
    test::TempDir dir;
    // sway may run as another user: it must reach the folder and read the picture.
    ::chmod(dir.Path().c_str(), 0755);
    // The name holds a quote, a command separator, a command substitution and a bracket pattern.
    // If anything ran it as a command, a file called x would appear, which the end of the test
    // looks for.
    const std::string pictures = dir / "Bob's pictures; $(touch x) [1]";
    test::MakeFolder(pictures);
    ::chmod(pictures.c_str(), 0755);
    const std::string picture = pictures + "/Scenara.bmp";
    test::WriteFile(picture, Bitmap(200, 30, 30));
    ::chmod(picture.c_str(), 0644);

    // Declared after `dir`, so sway is stopped before the temporary folder it works in goes away.
    HeadlessSway sway(dir / "sway");
    const auto socket = sway.Socket();
    if (!socket)
        GTEST_SKIP() << "sway could not start here; only the recorded command line is tested. "
                     << "Its log:\n"
                     << sway.Log();
    // swaymsg finds its compositor through SWAYSOCK; this points it at the sway started here and
    // not at one the user may be running.
    test::ScopedEnv swaysock("SWAYSOCK", socket->c_str());

    // A background needs an output to be drawn on, so the test first makes sure that the headless
    // one exists.
    const auto outputs = RunProgram({"swaymsg", "-t", "get_outputs"});
    ASSERT_TRUE(outputs.Succeeded()) << sway.Log();
    EXPECT_NE(outputs.output.find("HEADLESS-1"), std::string::npos) << outputs.output;

    const auto backend = MakeSwayBackend();
    ASSERT_TRUE(backend->SetWallpaper(picture)) << sway.Log();
    const auto first = Eventually([&] { return SwaybgShowing(picture); });
    ASSERT_EQ(first.size(), 1u) << sway.Log();

    // The same path with new content: sway starts a new swaybg, which reads the file again.
    test::WriteFile(picture, Bitmap(30, 30, 200));
    ASSERT_TRUE(backend->SetWallpaper(picture)) << sway.Log();
    // During the change the old swaybg may still run, alone or beside the new one. With pids 100
    // and then 120, the lists {100} and {100, 120} both become an empty list, which keeps
    // Eventually polling; only {120} ends the wait.
    const auto second = Eventually([&] {
        auto now = SwaybgShowing(picture);
        return (now.size() == 1 && now[0] != first[0]) ? now : decltype(now){};
    });
    ASSERT_EQ(second.size(), 1u) << sway.Log();
    EXPECT_NE(second[0], first[0]);
    // The picture's folder and sway's own folder are the two places searched for the file that
    // `touch x` would leave.
    EXPECT_NE(::access((pictures + "/x").c_str(), F_OK), 0) << "sway ran a command from the name";
    EXPECT_NE(::access((dir / "sway/x").c_str(), F_OK), 0) << "sway ran a command from the name";

    // A file sway cannot reach is refused.
    EXPECT_FALSE(backend->SetWallpaper(pictures + "/missing.bmp"));
}

// Every byte a folder name may hold reaches swaybg as it is, or the change is refused: sway splits
// commands on ';' and ',' and words on blanks, reads quotes, backslashes and $variables, and hands
// the file name to wordexp.
TEST(SwayHeadlessTest, EveryByteOfAFolderNameReachesSwaybgAsItIs) {
    if (::access("/usr/bin/sway", X_OK) != 0 && RunProgram({"sway", "--version"}).error == ENOENT)
        GTEST_SKIP() << "sway is not installed";
    test::TempDir dir;
    ::chmod(dir.Path().c_str(), 0755);
    HeadlessSway sway(dir / "sway");
    const auto socket = sway.Socket();
    if (!socket)
        GTEST_SKIP() << "sway could not start here. Its log:\n" << sway.Log();
    test::ScopedEnv swaysock("SWAYSOCK", socket->c_str());

    std::vector<std::string> names = {
        "x' ;",     "a\nb",   "tab\there", "cr\rx",    "quote\"d", "back\\slash", "x\\",
        "$HOME",    "$$",     "${x}",      "$(id)",    "`id`",     "a,b",         "{a,b}",
        "*",        "?",      "[ab]",      "~root",    "#hash",    "!bang",       "semi;colon",
        "  lead",   "trail ", "fill",      "'",        "''",       "\\'",         "a'b'c",
        "\x01\x1f", "\x7f",   "\xc3\xa9",  "\xff\xfe", "-h",       "%s%n",        "a&b|c<d>e",
    };
    // The byte values 1 to 255 without '/', which no file name can hold, and newline, which has
    // its own cases. These 253 bytes are cut into 127 and 126, so with the "p" in front the names
    // are 128 and 127 bytes long, within the usual limit of 255.
    std::string bytes;
    for (int c = 1; c < 256; ++c)
        if (c != '/' && c != '\n')
            bytes += static_cast<char>(c);
    names.push_back(bytes.substr(0, 127));
    names.push_back(bytes.substr(127));
    const auto backend = MakeSwayBackend();
    for (const std::string& name : names) {
        // The prefix keeps these folders apart from the "q" ones made further down.
        const std::string folder = dir / ("p" + name);
        test::MakeFolder(folder);
        ::chmod(folder.c_str(), 0755);
        const std::string picture = folder + "/Scenara.bmp";
        test::WriteFile(picture, Bitmap(200, 30, 30));
        ::chmod(picture.c_str(), 0644);
        // EXPECT and not ASSERT, so that one bad name does not hide the results of those after it.
        EXPECT_TRUE(backend->SetWallpaper(picture)) << "name: " << name << "\n" << sway.Log();
        EXPECT_EQ(Eventually([&] { return SwaybgShowing(picture); }, 5s).size(), 1u)
            << "name: " << name;
    }
    EXPECT_NE(::access((dir / "sway/x").c_str(), F_OK), 0);

    // A newline is carried as a pattern, and refused where that pattern could name another file:
    // a refusal, never a success that shows some other picture.
    for (const std::string& name :
         {std::string("a\nb"), std::string("a?b"), "n\n" + bytes.substr(0, 60)}) {
        // The three folders are made before a wallpaper is set, because the refusal depends on
        // what else exists: a pattern that matches the newline in "qa\nb" also matches the '?' in
        // "qa?b".
        const std::string folder = dir / ("q" + name);
        test::MakeFolder(folder);
        ::chmod(folder.c_str(), 0755);
        test::WriteFile(folder + "/Scenara.bmp", Bitmap(30, 200, 30));
        ::chmod((folder + "/Scenara.bmp").c_str(), 0644);
    }
    EXPECT_FALSE(backend->SetWallpaper(dir / "qa\nb/Scenara.bmp"));
    EXPECT_TRUE(backend->SetWallpaper(dir / "qa?b/Scenara.bmp"));  // its '?' is quoted
    const std::string mixed = dir / ("qn\n" + bytes.substr(0, 60)) + "/Scenara.bmp";
    // Either answer is accepted here, but it has to be true: success needs one swaybg on the file,
    // a refusal none. After a refusal the probe stays empty and polls for the full second, which
    // gives a wrongly started swaybg time to show up.
    const bool shown = backend->SetWallpaper(mixed);
    EXPECT_EQ(Eventually([&] { return SwaybgShowing(mixed); }, shown ? 5s : 1s).size(),
              shown ? 1u : 0u);
}

}  // namespace
}  // namespace scenara::desktop
