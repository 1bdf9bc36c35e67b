// Run inside dbus-run-session: a private session bus for this test program alone.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/desktop/Desktop.h"
#include "support/TempDir.h"

namespace scenara::desktop {
namespace {

using namespace std::chrono_literals;

bool Contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Owns `name` on the session bus for the object's lifetime, as a desktop's service does.
class OwnedName {
  public:
    // Opens a connection of its own, not the process-wide shared one, so that closing it gives up
    // this name and disturbs nothing else. The bus address must be set, which the fixture checks
    // before a test body runs.
    explicit OwnedName(const char* name) {
        connection_ = g_dbus_connection_new_for_address_sync(
            std::getenv("DBUS_SESSION_BUS_ADDRESS"),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        // ASSERT_NE can't be used in a constructor because it returns a value, so the failure is
        // recorded here and the return below is written out.
        EXPECT_NE(connection_, nullptr);
        if (!connection_)
            return;
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", name, 4u /* DO_NOT_QUEUE */),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        EXPECT_NE(reply, nullptr);
        if (reply)
            g_variant_unref(reply);
    }
    // A bus releases the names of a connection that has closed. Closing synchronously does this
    // before the next service in the loop is tried; a name left behind could decide the answer for
    // that one.
    ~OwnedName() {
        if (connection_) {
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
    }
    // A copy would close and unref the same connection a second time.
    OwnedName(const OwnedName&) = delete;
    OwnedName& operator=(const OwnedName&) = delete;

  private:
    GDBusConnection* connection_ = nullptr;
};

class SessionBusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so OwnedName isn't reached
        // without an address.
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no session bus: run under dbus-run-session";
    }
    // The session's variables cleared, so that only the bus can tell.
    test::ScopedEnv current_{"XDG_CURRENT_DESKTOP", nullptr};
    test::ScopedEnv session_{"XDG_SESSION_DESKTOP", nullptr};
    test::ScopedEnv desktop_{"DESKTOP_SESSION", nullptr};
    // If this were set, the fallback would no longer be X11Root and a compositor's variable could
    // outrank the bus.
    test::ScopedEnv wayland_{"WAYLAND_DISPLAY", nullptr};
    test::ScopedEnv sway_{"SWAYSOCK", nullptr};
    test::ScopedEnv hyprland_{"HYPRLAND_INSTANCE_SIGNATURE", nullptr};
    // Set, not cleared: DISPLAY alone gives X11Root, so any other kind found in these tests must
    // come from a name on the bus.
    test::ScopedEnv display_{"DISPLAY", ":5"};
};

TEST_F(SessionBusTest, ReadsTheEnvironmentAndTheNamesOnTheBus) {
    const auto plain = ReadSessionFacts();
    EXPECT_TRUE(Contains(plain.busNames, "org.freedesktop.DBus"));
    EXPECT_EQ(plain.environment.at("DISPLAY"), ":5");
    // A cleared variable has to be absent from the map, not present with an empty value.
    EXPECT_EQ(plain.environment.count("XDG_CURRENT_DESKTOP"), 0u);
    // Holds only on a bus without a desktop's services, hence the private one.
    EXPECT_EQ(DetectDesktop(plain), DesktopKind::X11Root);

    const struct {
        const char* name;
        DesktopKind kind;
    } services[] = {{"org.kde.plasmashell", DesktopKind::Plasma},
                    {"org.gnome.Shell", DesktopKind::Gnome},
                    {"org.cinnamon", DesktopKind::Cinnamon},
                    {"org.xfce.xfdesktop", DesktopKind::Xfce}};
    for (const auto& s : services) {
        // Lives for one pass of the loop, so each reading sees a single desktop's service.
        OwnedName owned(s.name);
        const auto facts = ReadSessionFacts();
        EXPECT_TRUE(Contains(facts.busNames, s.name)) << s.name;
        EXPECT_EQ(KindName(DetectDesktop(facts)), KindName(s.kind)) << s.name;
    }
    // A name given up is gone at the next reading.
    EXPECT_FALSE(Contains(ReadSessionFacts().busNames, "org.kde.plasmashell"));
}

TEST_F(SessionBusTest, FindsTheUsersBusInTheRuntimeFolderWhenNoAddressIsSet) {
    // Copied before the variable is cleared below, as the pointer from getenv may not outlive that
    // change.
    std::string address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string prefix = "unix:path=";
    if (address.rfind(prefix, 0) != 0)
        GTEST_SKIP() << "the bus is not at a socket path: " << address;
    // Cuts off options after the path: in "unix:path=/tmp/bus,guid=1" the comma is at 18 and the
    // prefix is 10 long, leaving the 8 characters of "/tmp/bus". With no comma the count is still
    // huge, and substr takes the rest.
    const std::string socket = address.substr(prefix.size(), address.find(',') - prefix.size());
    test::TempDir runtime;
    // Connecting through a symlink reaches the real socket, so the running bus appears under the
    // name looked for in the runtime folder.
    ASSERT_EQ(::symlink(socket.c_str(), (runtime / "bus").c_str()), 0);
    test::ScopedEnv noAddress("DBUS_SESSION_BUS_ADDRESS", nullptr);
    test::ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.Path().c_str());
    EXPECT_EQ(SessionBusAddress(), prefix + runtime.Path() + "/bus");
    EXPECT_TRUE(Contains(ReadSessionFacts().busNames, "org.freedesktop.DBus"));
}

TEST(NoSessionBusTest, GivesNoNamesAndNeverStartsABus) {
    test::TempDir runtime;
    {
        test::ScopedEnv noAddress("DBUS_SESSION_BUS_ADDRESS", nullptr);
        test::ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.Path().c_str());
        EXPECT_EQ(SessionBusAddress(), "");
        EXPECT_TRUE(ReadSessionFacts().busNames.empty());
    }
    // The slash binds tighter than the plus, so the path is joined first and the prefix put before
    // it.
    const std::string nowhere = "unix:path=" + runtime / "no-bus-here";
    test::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", nowhere.c_str());
    EXPECT_TRUE(ReadSessionFacts().busNames.empty());
    EXPECT_TRUE(ListBusNames("not an address", 1s).empty());
    EXPECT_TRUE(ListBusNames("", 1s).empty());
}

// Nothing ever calls accept, yet the kernel completes the connection from the listen backlog. The
// client then waits for a handshake reply that doesn't come, and only the time limit can end the
// call.
TEST(NoSessionBusTest, ABusThatNeverAnswersGivesNoNamesWithinTheLimit) {
    test::TempDir dir;
    const std::string path = dir / "silent";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The struct is zeroed and the last byte is left alone, so the path stays terminated.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 4), 0);

    EXPECT_TRUE(ListBusNames("unix:path=" + path, 300ms).empty());
    ::close(listener);
}

}  // namespace
}  // namespace scenara::desktop
