// A save killed at any moment: "Scenara.bmp" is the old file or the new one, whole, and the next
// start and change leave no temporary file in the folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "platform/picture/BitmapSaver.h"
#include "support/AppHarness.h"

namespace scenara {
namespace {

const std::string kTestData = SCENARA_TESTDATA;

Picture Flat(int width, int height, std::uint32_t colour) {
    Picture p;
    p.width = width;
    p.height = height;
    p.pixels.assign(static_cast<std::size_t>(width) * height, colour);
    return p;
}

// Saves `picture` to `path` in a child process; gives its id.
pid_t SaveInChild(const Picture& picture, const std::string& path) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        try {
            picture::BitmapSaver().SavePicture(picture, path);
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    return pid;
}

std::vector<std::string> Temporaries(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().rfind(".Scenara.bmp.", 0) == 0)
            found.push_back(e.path().filename().string());
    return found;
}

TEST(SaveCrash, FiftyKillsDuringALargeSaveLeaveTheOldOrTheNewFileAndNoTemporary) {
    test::AppHarness h;
    const std::string folder = h.temp / "pictures";
    const std::string target = folder + "/Scenara.bmp";
    test::MakeFolder(folder);
    // Large enough that a save takes some milliseconds, so that most kills land inside it.
    const Picture pictures[2] = {Flat(2400, 1600, 0xFF2060A0), Flat(2400, 1600, 0xFFA06020)};
    std::string bytes[2];
    for (int i = 0; i < 2; ++i) {
        picture::BitmapSaver().SavePicture(pictures[i], target);
        bytes[i] = test::ReadFile(target);
    }
    // How long a whole save in a child takes, start to end.
    const auto start = std::chrono::steady_clock::now();
    const pid_t timed = SaveInChild(pictures[0], target);
    int status = 0;
    ASSERT_EQ(::waitpid(timed, &status, 0), timed);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);

    std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<long> delay(0, whole.count());
    int current = 0, killedMidway = 0, leftAfterKills = 0;
    for (int round = 0; round < 50; ++round) {
        const int next = 1 - current;
        const pid_t pid = SaveInChild(pictures[next], target);
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ::kill(pid, SIGKILL);
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        killedMidway += WIFSIGNALED(status) ? 1 : 0;
        const std::string now = test::ReadFile(target);
        ASSERT_TRUE(now == bytes[current] || now == bytes[next])
            << "round " << round << ": a file of " << now.size() << " bytes, neither old nor new";
        current = now == bytes[next] ? next : current;
        leftAfterKills += static_cast<int>(Temporaries(folder).size());
    }
    // What a kill leaves where the file system has no unnamed files: a temporary file of its own.
    test::WriteFile(folder + "/.Scenara.bmp.k1LLed", bytes[0].substr(0, 1000));
    std::filesystem::copy_file(kTestData + "/jpeg/testorig.jpg", folder + "/a.jpg");

    h.Start();
    h.Frm().lstFile.SetPath(folder);
    for (int i = 0; i < h.Frm().lstFile.ListCount(); ++i)
        if (h.Frm().lstFile.List(i) == "a.jpg")
            h.Frm().lstFile.SetListIndex(i);
    h.Frm().ApplySelectedPicture();

    EXPECT_EQ(Temporaries(folder), std::vector<std::string>{});
    EXPECT_EQ(h.desktop.calls.back().path, target);
    EXPECT_EQ(h.pictureLoader.LoadPicture(target).width,
              h.pictureLoader.LoadPicture(folder + "/a.jpg").width);
    RecordProperty("killed_midway", killedMidway);
    RecordProperty("temporaries_left_by_kills", leftAfterKills);
    std::cout << killedMidway << " of 50 kills landed during the save (" << whole.count()
              << " us a save); temporary files seen after the kills: " << leftAfterKills << "\n";
    EXPECT_GE(killedMidway, 10);
}

}  // namespace
}  // namespace scenara
