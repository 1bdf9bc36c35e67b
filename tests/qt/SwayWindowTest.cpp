// The sway scratchpad watch against a stand-in for sway's control socket: a move of the window
// to the scratchpad puts it away; other moves and other windows' moves do not.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/frontend/qt/SwayWindow.h"

namespace scenara {
namespace {

// A tree with one output and two workspaces: the window `shown` on workspace "1", the window
// `away` in the scratchpad (floating, as sway keeps it there).
std::string Tree(unsigned long shown, unsigned long away) {
    return R"({"type":"root","nodes":[)"
           R"({"type":"output","name":"__i3","nodes":[{"type":"workspace","name":"__i3_scratch",)"
           R"("nodes":[],"floating_nodes":[{"type":"floating_con","window":)" +
           std::to_string(away) +
           R"(}]}]},)"
           R"({"type":"output","name":"HEADLESS-1","nodes":[{"type":"workspace","name":"1",)"
           R"("nodes":[{"type":"con","window":)" +
           std::to_string(shown) + R"(}],"floating_nodes":[]}]}]})";
}

std::string Message(std::uint32_t type, const std::string& payload) {
    std::string m = "i3-ipc";
    const auto length = static_cast<std::uint32_t>(payload.size());
    m.append(reinterpret_cast<const char*>(&length), 4);
    m.append(reinterpret_cast<const char*>(&type), 4);
    return m + payload;
}

// Answers each connection's requests: a subscription with success and then `events`, a tree
// request with `tree`.
class FakeSway {
  public:
    FakeSway(std::string tree, std::vector<std::string> events)
        : tree_(std::move(tree)), events_(std::move(events)) {
        char dir[] = "/tmp/scenara-sway-XXXXXX";
        dir_ = mkdtemp(dir);
        path_ = dir_ + "/ipc.sock";
        listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strcpy(a.sun_path, path_.c_str());
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(listener_, 8), 0);
        thread_ = std::thread([this] { Serve(); });
    }
    ~FakeSway() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
        for (int fd : open_) ::close(fd);
        ::unlink(path_.c_str());
        ::rmdir(dir_.c_str());
    }
    const std::string& Path() const { return path_; }
    int TreeRequests() const { return treeRequests_; }

  private:
    void Serve() {
        for (;;) {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0)
                return;
            open_.push_back(fd);
            char header[14];
            if (::recv(fd, header, sizeof header, MSG_WAITALL) != sizeof header)
                continue;
            std::uint32_t length = 0, type = 0;
            std::memcpy(&length, header + 6, 4);
            std::memcpy(&type, header + 10, 4);
            std::string payload(length, '\0');
            if (length && ::recv(fd, payload.data(), length, MSG_WAITALL) != length)
                continue;
            std::string answer;
            if (type == 2) {
                answer = Message(2, R"({"success":true})");
                for (const std::string& e : events_) answer += Message(0x80000003u, e);
            } else if (type == 4) {
                ++treeRequests_;
                answer = Message(4, tree_);
            }
            (void)!::write(fd, answer.data(), answer.size());
        }
    }

    std::string tree_;
    std::vector<std::string> events_;
    std::string dir_, path_;
    int listener_ = -1;
    std::vector<int> open_;
    std::atomic<int> treeRequests_{0};
    std::thread thread_;
};

// `visible`: "true", "false", or nullptr for an event as i3 sends it: without it, naming the
// floating container that holds the window.
std::string MoveEvent(const char* change, unsigned long window, const char* visible) {
    const std::string id = std::to_string(window);
    if (!visible)
        return std::string(R"({"change":")") + change +
               R"(","container":{"type":"floating_con","window":null,"nodes":[{"type":"con",)" +
               R"("window":)" + id + "}]}}";
    return std::string(R"({"change":")") + change + R"(","container":{"type":"floating_con",)" +
           R"("window":)" + id + R"(,"visible":)" + visible + "}}";
}

TEST(SwayScratchpad, TellsWhetherTheScratchpadHoldsAWindow) {
    const FakeSway sway(Tree(11, 22), {});
    EXPECT_TRUE(InSwayScratchpad(sway.Path().c_str(), 22));
    EXPECT_FALSE(InSwayScratchpad(sway.Path().c_str(), 11)) << "on a workspace";
    EXPECT_FALSE(InSwayScratchpad(sway.Path().c_str(), 33)) << "not in the tree";
    EXPECT_FALSE(InSwayScratchpad("/nonexistent/sway.sock", 22)) << "no sway";
}

struct WatchCase {
    const char* what;
    bool inScratchpad;  // where the tree has the window afterwards
    const char* change;
    bool sameWindow;
    const char* visible;
    int putAway;                        // how often the window is put away
    const char* variable = "SWAYSOCK";  // where the socket is named
};

TEST(SwayScratchpad, PutsTheWindowAwayOnlyWhenSwayMovesItToTheScratchpad) {
    const WatchCase cases[] = {
        {"moved to the scratchpad", true, "move", true, "false", 1},
        {"moved to another workspace", false, "move", true, "false", 0},
        {"another window moved", true, "move", false, "false", 0},
        {"focus lost", true, "focus", true, "false", 0},
        {"moved in sight", true, "move", true, "true", 0},
        {"i3: moved to the scratchpad", true, "move", true, nullptr, 1, "I3SOCK"},
        {"i3: moved to another workspace", false, "move", true, nullptr, 0, "I3SOCK"},
    };
    for (const WatchCase& c : cases) {
        QWidget window;
        const auto id = static_cast<unsigned long>(window.winId());
        const unsigned long moved = c.sameWindow ? id : id + 1000;
        FakeSway sway(c.inScratchpad ? Tree(id + 1000, id) : Tree(id, id + 1000),
                      {MoveEvent(c.change, moved, c.visible)});
        ::setenv(c.variable, sway.Path().c_str(), 1);
        int putAway = 0;
        const auto watch = WatchSwayScratchpad(window, [&] { ++putAway; });
        ASSERT_TRUE(watch) << c.what;
        // The event is there at once: it is read and answered as soon as the loop runs. A
        // window put away is waited for; one that is not is given a moment to be wrongly put away.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < (c.putAway ? 10000 : 300) && putAway < 1)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_EQ(putAway, c.putAway) << c.what;
        ::unsetenv(c.variable);
    }
}

TEST(SwayScratchpad, WatchesNothingWithoutSway) {
    ::unsetenv("SWAYSOCK");
    ::unsetenv("I3SOCK");
    QWidget window;
    EXPECT_FALSE(WatchSwayScratchpad(window, [] {}));
    ::setenv("SWAYSOCK", "/nonexistent/sway.sock", 1);
    EXPECT_FALSE(WatchSwayScratchpad(window, [] {}));
    ::unsetenv("SWAYSOCK");
}

}  // namespace
}  // namespace scenara
