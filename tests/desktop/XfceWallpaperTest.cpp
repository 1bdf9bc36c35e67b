// The XFCE setter against a real xfconfd, started by the private session bus this test runs on
// (dbus-run-session) with a private config folder. Values are read back with xfconf-query and
// changes watched on a bus connection of their own, as xfdesktop watches them.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "platform/desktop/WallpaperBackend.h"
#include "platform/desktop/gio/XfceWallpaper.h"
#include "support/BusNameOwner.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace scenara::desktop {
namespace {

using test::BusNameOwner;
using test::ChildProcess;
using test::ScopedEnv;
using test::TempDir;

constexpr const char* kChannel = "xfce4-desktop";

std::string Output(const std::vector<std::string>& argv) {
    ChildProcess child(argv);
    std::string out;
    while (auto line = child.ReadLine()) out += (out.empty() ? "" : "\n") + *line;
    return child.Wait() == 0 ? out : "<failed>";
}

std::string Query(const std::string& property) {
    return Output({SCENARA_XFCONF_QUERY, "-c", kChannel, "-p", property});
}

// The channel's properties and changes over a private bus connection, the way xfdesktop sees
// them. PropertyChanged signals are collected in the order xfconfd sent them.
class Xfconf {
  public:
    Xfconf() {
        context_ = g_main_context_new();
        g_main_context_push_thread_default(context_);
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        bus_ = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        g_free(address);
        if (bus_) {
            subscription_ = g_dbus_connection_signal_subscribe(
                bus_, nullptr, "org.xfce.Xfconf", "PropertyChanged", "/org/xfce/Xfconf", kChannel,
                G_DBUS_SIGNAL_FLAGS_NONE, OnChanged, this, nullptr);
        }
        g_main_context_pop_thread_default(context_);
    }
    ~Xfconf() {
        if (bus_) {
            g_dbus_connection_signal_unsubscribe(bus_, subscription_);
            g_dbus_connection_close_sync(bus_, nullptr, nullptr);
            g_object_unref(bus_);
        }
        while (g_main_context_iteration(context_, FALSE)) {
        }
        g_main_context_unref(context_);
    }

    // Removes every property of the channel under /backdrop. What stays is the system's defaults
    // (a distribution's desktop profile, say), which a reset cannot remove: they are remembered,
    // so that Written() leaves them out.
    void Clear() {
        Call("ResetProperty", g_variant_new("(ssb)", kChannel, "/backdrop", TRUE), nullptr);
        defaults_ = Backdrop();
    }
    // The properties under /backdrop that differ from what Clear() left.
    std::map<std::string, std::string> Written() {
        std::map<std::string, std::string> written;
        for (const auto& [name, value] : Backdrop()) {
            auto d = defaults_.find(name);
            if (d == defaults_.end() || d->second != value)
                written[name] = value;
        }
        return written;
    }
    void Create(const std::string& property, GVariant* value) {
        ASSERT_TRUE(
            Call("SetProperty", g_variant_new("(ssv)", kChannel, property.c_str(), value), nullptr))
            << property;
    }
    // The string properties under /backdrop with their values ("<type>" for others).
    std::map<std::string, std::string> Backdrop() {
        std::map<std::string, std::string> result;
        GVariant* reply = nullptr;
        if (!Call("GetAllProperties", g_variant_new("(ss)", kChannel, "/backdrop"), &reply))
            return result;
        GVariantIter* all = nullptr;
        g_variant_get(reply, "(a{sv})", &all);
        const char* name = nullptr;
        GVariant* value = nullptr;
        while (g_variant_iter_loop(all, "{&sv}", &name, &value)) {
            result[name] =
                g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)
                    ? g_variant_get_string(value, nullptr)
                    : std::string("<").append(g_variant_get_type_string(value)).append(">");
        }
        g_variant_iter_free(all);
        g_variant_unref(reply);
        return result;
    }

    // The properties announced as changed since the last mark: a write to a property of its
    // own, waited for, marks the end; xfconfd announces changes in the order they were made.
    std::vector<std::string> Mark() {
        const std::string mark = "/scenara-test/mark";
        Create(mark, g_variant_new_int32(++marks_));
        std::vector<std::string> changed;
        while (bus_) {
            while (!changes_.empty()) {
                const std::string p = changes_.front();
                changes_.erase(changes_.begin());
                if (p == mark)
                    return changed;
                changed.push_back(p);
            }
            g_main_context_iteration(context_, TRUE);
        }
        return changed;
    }

  private:
    bool Call(const char* method, GVariant* parameters, GVariant** reply) {
        if (!bus_)
            return false;
        GError* error = nullptr;
        GVariant* r = g_dbus_connection_call_sync(bus_, "org.xfce.Xfconf", "/org/xfce/Xfconf",
                                                  "org.xfce.Xfconf", method, parameters, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
        if (!r) {
            g_error_free(error);
            return false;
        }
        if (reply)
            *reply = r;
        else
            g_variant_unref(r);
        return true;
    }

    static void OnChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* parameters, gpointer self) {
        const gchar* property = nullptr;
        g_variant_get(parameters, "(&s&sv)", nullptr, &property, nullptr);
        static_cast<Xfconf*>(self)->changes_.push_back(property);
    }

    GMainContext* context_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    guint subscription_ = 0;
    std::vector<std::string> changes_;
    std::map<std::string, std::string> defaults_;
    int marks_ = 0;
};

std::string LastImage(const std::string& monitor, int workspace) {
    return "/backdrop/screen0/monitor" + monitor + "/workspace" + std::to_string(workspace) +
           "/last-image";
}

// Two monitors with two workspaces each, as xfdesktop leaves them, and what else it keeps there.
void MakeTwoMonitors(Xfconf& xfconf) {
    xfconf.Clear();
    for (const char* monitor : {"HDMI-1", "eDP-1"}) {
        for (int workspace : {0, 1})
            xfconf.Create(LastImage(monitor, workspace), g_variant_new_string("/old.bmp"));
    }
    xfconf.Create("/backdrop/screen0/monitorHDMI-1/workspace0/image-style", g_variant_new_int32(5));
    xfconf.Create("/backdrop/screen0/monitorHDMI-1/workspace0/last-image-note",
                  g_variant_new_string("/old.bmp"));
    xfconf.Create("/backdrop/screen0/monitorHDMI-1/last-image", g_variant_new_string("/old.bmp"));
}

TEST(XfceWallpaper, SetsEveryWorkspaceOfEveryMonitorAndNothingElse) {
    Xfconf xfconf;
    MakeTwoMonitors(xfconf);
    TempDir pictures;
    const std::string path = pictures / "Scenara.bmp";
    auto backend = MakeXfceBackend();
    EXPECT_EQ(backend->Name(), "xfce");
    ASSERT_TRUE(backend->SetWallpaper(path));
    for (const char* monitor : {"HDMI-1", "eDP-1"}) {
        for (int workspace : {0, 1})
            EXPECT_EQ(Query(LastImage(monitor, workspace)), path) << monitor << workspace;
    }
    const auto all = xfconf.Written();
    EXPECT_EQ(all.size(), 7u);
    EXPECT_EQ(all.at("/backdrop/screen0/monitorHDMI-1/workspace0/image-style"), "<i>");
    EXPECT_EQ(Query("/backdrop/screen0/monitorHDMI-1/workspace0/image-style"), "5");
    EXPECT_EQ(all.at("/backdrop/screen0/monitorHDMI-1/workspace0/last-image-note"), "/old.bmp");
    EXPECT_EQ(all.at("/backdrop/screen0/monitorHDMI-1/last-image"), "/old.bmp");
}

TEST(XfceWallpaper, CreatesMonitor0WithNoDisplay) {
    Xfconf xfconf;
    xfconf.Clear();
    ScopedEnv display("DISPLAY", nullptr);
    TempDir pictures;
    ASSERT_TRUE(MakeXfceBackend()->SetWallpaper(pictures / "Scenara.bmp"));
    const auto all = xfconf.Written();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.begin()->first, LastImage("0", 0));
    EXPECT_EQ(Query(LastImage("0", 0)), pictures / "Scenara.bmp");
}

// Xvfb has one RandR output, connected, named "screen".
TEST(XfceWallpaper, CreatesOneForEachConnectedMonitorOfTheDisplay) {
    ChildProcess xvfb(
        {SCENARA_XVFB, "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"});
    const auto number = xvfb.ReadLine();
    ASSERT_TRUE(number.has_value()) << "Xvfb did not start";
    ScopedEnv display("DISPLAY", (":" + *number).c_str());
    Xfconf xfconf;
    xfconf.Clear();
    TempDir pictures;
    ASSERT_TRUE(MakeXfceBackend()->SetWallpaper(pictures / "Scenara.bmp"));
    const auto all = xfconf.Written();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.begin()->first, LastImage("screen", 0));
    EXPECT_EQ(all.begin()->second, pictures / "Scenara.bmp");
}

TEST(XfceWallpaper, AWatcherSeesTheSamePathSetAgain) {
    Xfconf xfconf;
    MakeTwoMonitors(xfconf);
    xfconf.Mark();
    TempDir pictures;
    const std::string path = pictures / "Scenara.bmp";
    auto backend = MakeXfceBackend();
    ASSERT_TRUE(backend->SetWallpaper(path));
    const auto first = xfconf.Mark();
    ASSERT_TRUE(backend->SetWallpaper(path));
    const auto second = xfconf.Mark();
    for (const char* monitor : {"HDMI-1", "eDP-1"}) {
        for (int workspace : {0, 1}) {
            const std::string p = LastImage(monitor, workspace);
            EXPECT_NE(std::find(first.begin(), first.end(), p), first.end()) << p;
            EXPECT_NE(std::find(second.begin(), second.end(), p), second.end())
                << p << ": the second set was not announced";
            EXPECT_EQ(Query(p), path);
        }
    }
}

// Why the setter takes a detour for the same path: xfconfd does not announce a write of the
// value a property already holds.
TEST(XfconfBehaviour, AWriteOfTheHeldValueIsNotAnnounced) {
    Xfconf xfconf;
    xfconf.Clear();
    const std::string p = LastImage("0", 0);
    xfconf.Create(p, g_variant_new_string("/same.bmp"));
    xfconf.Mark();
    ASSERT_EQ(Output({SCENARA_XFCONF_QUERY, "-c", kChannel, "-p", p, "-s", "/same.bmp"}), "");
    EXPECT_TRUE(xfconf.Mark().empty());
}

TEST(XfceWallpaper, StoresAwkwardPathsExactly) {
    Xfconf xfconf;
    xfconf.Clear();
    xfconf.Create(LastImage("0", 0), g_variant_new_string("/old.bmp"));
    TempDir pictures;
    for (const std::string name : {"quote'and\"double", "back\\slash", "line\nfeed",
                                   "caf\xc3\xa9 \xe2\x80\xa8", "dollar ${x}"}) {
        const std::string path = pictures / name + "/Scenara.bmp";
        ASSERT_TRUE(MakeXfceBackend()->SetWallpaper(path)) << name;
        EXPECT_EQ(xfconf.Backdrop().at(LastImage("0", 0)), path);
    }
    // xfconf strings are D-Bus strings, UTF-8 only: this file cannot be named there.
    const std::string latin1 = pictures / "latin1-\xe9\xff/Scenara.bmp";
    EXPECT_FALSE(MakeXfceBackend()->SetWallpaper(latin1));
    EXPECT_FALSE(MakeXfceBackend()->SetWallpaper("relative/Scenara.bmp"));
    EXPECT_EQ(xfconf.Backdrop().at(LastImage("0", 0)), pictures / "dollar ${x}/Scenara.bmp");
}

// The bound checked is twice the limit, so that a slow machine cannot fail it; a call left to
// GDBus's own 25 s timeout would.
TEST(XfceWallpaper, GivesUpOnAnXfconfdThatDoesNotAnswer) {
    Xfconf xfconf;
    MakeTwoMonitors(xfconf);
    const pid_t xfconfd = BusNameOwner("org.xfce.Xfconf");
    ASSERT_GT(xfconfd, 0);
    TempDir pictures;
    ::kill(xfconfd, SIGSTOP);
    const auto start = std::chrono::steady_clock::now();
    const bool set = MakeXfceBackend()->SetWallpaper(pictures / "Scenara.bmp");
    const auto took = std::chrono::steady_clock::now() - start;
    ::kill(xfconfd, SIGCONT);
    EXPECT_FALSE(set);
    EXPECT_LT(took, 2 * kTimeLimit);
}

TEST(XfceWallpaper, RefusesWhenThereIsNoSessionBus) {
    TempDir pictures;
    ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/scenara-no-bus");
    EXPECT_FALSE(MakeXfceBackend()->SetWallpaper(pictures / "Scenara.bmp"));
}

// Passes the private folders on to the services the bus starts (xfconfd).
void ShareEnvironmentWithTheBus(const std::vector<const char*>& names) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return;
    GVariantBuilder env;
    g_variant_builder_init(&env, G_VARIANT_TYPE("a{ss}"));
    for (const char* name : names) g_variant_builder_add(&env, "{ss}", name, getenv(name));
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "UpdateActivationEnvironment", g_variant_new("(a{ss})", &env), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply)
        g_variant_unref(reply);
    g_object_unref(bus);
}

// xfconfd writes its channels out when it ends, and it ends with the bus, after this process:
// it is ended here, and waited for, while its folder is still there to be removed.
void EndXfconfd() {
    const pid_t xfconfd = BusNameOwner("org.xfce.Xfconf");
    if (xfconfd <= 0)
        return;
    ::kill(xfconfd, SIGTERM);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    for (int i = 0; bus && i < 500; ++i) {
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", g_variant_new("(s)", "org.xfce.Xfconf"), G_VARIANT_TYPE("(b)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        gboolean owned = FALSE;
        if (reply) {
            g_variant_get(reply, "(b)", &owned);
            g_variant_unref(reply);
        }
        if (!owned)
            break;
        g_usleep(10000);
    }
    if (bus)
        g_object_unref(bus);
}

}  // namespace
}  // namespace scenara::desktop

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    scenara::test::TempDir home;
    setenv("HOME", home.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (home / "system-config").c_str(), 1);
    unsetenv("DISPLAY");
    scenara::desktop::ShareEnvironmentWithTheBus({"HOME", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"});
    const int result = RUN_ALL_TESTS();
    scenara::desktop::EndXfconfd();
    return result;
}
