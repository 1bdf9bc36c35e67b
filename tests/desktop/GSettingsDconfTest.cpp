// The GSettings setters on dconf, as the desktops use it: a private session bus (the test runs
// under dbus-run-session) on which dconf-service starts with a private config and runtime folder.
// Values are read back by gsettings and dconf in other processes, and changes are watched by
// `gsettings monitor` in another process, as a desktop would watch them.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/gio/GSettingsWallpaper.h"
#include "support/BusNameOwner.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace scenara::desktop {
namespace {

using test::BusNameOwner;
using test::ChildProcess;
using test::TempDir;

test::TempDir* gHome = nullptr;
int gMarks = 0;  // marks differ across monitors, so each one is a change

std::string Output(const std::vector<std::string>& argv) {
    ChildProcess child(argv);
    std::string out;
    while (auto line = child.ReadLine()) out += *line;
    return child.Wait() == 0 ? out : "<failed>";
}

std::string Quoted(const std::string& text) {
    GVariant* value = g_variant_ref_sink(g_variant_new_string(text.c_str()));
    gchar* printed = g_variant_print(value, FALSE);
    std::string result = printed;
    g_free(printed);
    g_variant_unref(value);
    return result;
}

struct Desktop {
    const char* name;
    std::unique_ptr<WallpaperBackend> (*make)();
    const char* schema;
    const char* key;  // the key watched; the GNOME backend also writes picture-uri-dark
    bool takesUri;
};

const Desktop kDesktops[] = {
    {"gnome", MakeGnomeBackend, "org.gnome.desktop.background", "picture-uri", true},
    {"cinnamon", MakeCinnamonBackend, "org.cinnamon.desktop.background", "picture-uri", true},
    {"mate", MakeMateBackend, "org.mate.background", "picture-filename", false},
};

// The dconf path of `key` in `schema`, from the installed schema.
std::string DconfPath(const char* schema, const char* key) {
    GSettingsSchema* s =
        g_settings_schema_source_lookup(g_settings_schema_source_get_default(), schema, TRUE);
    if (!s)
        return "<no schema " + std::string{schema} + ">";
    std::string path = std::string{g_settings_schema_get_path(s)} + key;
    g_settings_schema_unref(s);
    return path;
}

void WriteSentinel(const char* schema, const std::string& colour) {
    GSettings* settings = g_settings_new(schema);
    g_settings_set_string(settings, "primary-color", colour.c_str());
    g_settings_sync();
    g_object_unref(settings);
}

// `gsettings monitor` on a schema, in another process. Every change is marked off by a write of
// a fresh colour to the schema's primary-color: dconf announces changes in the order they were
// made, so what the monitor printed before the mark is all that the changes before it caused.
class Monitor {
  public:
    explicit Monitor(const char* schema)
        : schema_{schema}, child_({SCENARA_GSETTINGS, "monitor", schema}) {
        // The monitor is ready once it reports a change; keep making changes until it does.
        std::atomic<bool> seen{false};
        std::thread writer{[&] {
            for (int i = 0; !seen; ++i) {
                WriteSentinel(schema_, "#0000" + std::to_string(10 + i % 80));
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }};
        while (auto line = child_.ReadLine()) {
            if (line->starts_with("primary-color: ")) {
                seen = true;
                break;
            }
        }
        seen = true;
        writer.join();
        Mark();
    }

    // What the monitor printed since the last mark, up to a new one.
    std::vector<std::string> Mark() {
        const std::string colour = "#ff" + std::to_string(1000 + ++gMarks);
        WriteSentinel(schema_, colour);
        const std::string mark = "primary-color: " + Quoted(colour);
        std::vector<std::string> lines;
        while (auto line = child_.ReadLine()) {
            if (*line == mark)
                return lines;
            if (!line->starts_with("primary-color: "))
                lines.push_back(*line);
        }
        ADD_FAILURE() << "gsettings monitor ended";
        return lines;
    }

  private:
    const char* schema_;
    ChildProcess child_;
};

bool Mentions(const std::vector<std::string>& lines, const char* key) {
    for (const auto& line : lines)
        if (line.starts_with(std::string{key} + ":"))
            return true;
    return false;
}

class GSettingsDconf : public testing::TestWithParam<Desktop> {};

TEST_P(GSettingsDconf, StoresThePathForOtherProcessesAndTheNextLogin) {
    const Desktop& d = GetParam();
    TempDir pictures;
    const std::string path = pictures / "caf\xc3\xa9 'quoted' \"x\"/Scenara.bmp";
    test::MakeFolder(pictures / "caf\xc3\xa9 'quoted' \"x\"");
    ASSERT_TRUE(d.make()->SetWallpaper(path));
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    const std::string expected = d.takesUri ? uri : path;
    g_free(uri);
    EXPECT_EQ(Output({SCENARA_GSETTINGS, "get", d.schema, d.key}), Quoted(expected));
    EXPECT_EQ(Output({SCENARA_DCONF, "read", DconfPath(d.schema, d.key)}), Quoted(expected));
    if (std::string{d.name} == "gnome") {
        EXPECT_EQ(Output({SCENARA_DCONF, "read", DconfPath(d.schema, "picture-uri-dark")}),
                  Quoted(expected));
    }
    struct stat st {};
    EXPECT_EQ(::stat((*gHome / "config/dconf/user").c_str(), &st), 0) << "no dconf database";
}

TEST_P(GSettingsDconf, LeavesTheLayoutAlone) {
    const Desktop& d = GetParam();
    TempDir pictures;
    ASSERT_EQ(Output({SCENARA_GSETTINGS, "set", d.schema, "picture-options", "centered"}), "");
    ASSERT_TRUE(d.make()->SetWallpaper(pictures / "Scenara.bmp"));
    EXPECT_EQ(Output({SCENARA_GSETTINGS, "get", d.schema, "picture-options"}), "'centered'");
    ASSERT_EQ(Output({SCENARA_GSETTINGS, "set", d.schema, "picture-options", "wallpaper"}), "");
    ASSERT_TRUE(d.make()->SetWallpaper(pictures / "Scenara.bmp"));
    EXPECT_EQ(Output({SCENARA_GSETTINGS, "get", d.schema, "picture-options"}), "'wallpaper'");
}

TEST_P(GSettingsDconf, AWatcherSeesTheSamePathSetAgain) {
    const Desktop& d = GetParam();
    TempDir pictures;
    const std::string path = pictures / "Scenara.bmp";
    auto backend = d.make();
    Monitor monitor{d.schema};
    ASSERT_TRUE(backend->SetWallpaper(path));
    EXPECT_TRUE(Mentions(monitor.Mark(), d.key));
    ASSERT_TRUE(backend->SetWallpaper(path));
    EXPECT_TRUE(Mentions(monitor.Mark(), d.key)) << "the second set was not announced";
    const std::string expected = d.takesUri ? "file://" + path : path;
    EXPECT_EQ(Output({SCENARA_DCONF, "read", DconfPath(d.schema, d.key)}), Quoted(expected));
}

INSTANTIATE_TEST_SUITE_P(Desktops, GSettingsDconf, testing::ValuesIn(kDesktops),
                         [](const auto& p) { return std::string{p.param.name}; });

// Why the setters take a detour for the same path: dconf does not announce a write of the value
// a key already holds.
TEST(DconfBehaviour, AWriteOfTheHeldValueIsNotAnnounced) {
    const char* schema = "org.gnome.desktop.background";
    Monitor monitor{schema};
    ASSERT_EQ(Output({SCENARA_GSETTINGS, "set", schema, "picture-uri", "file:///same.bmp"}), "");
    EXPECT_TRUE(Mentions(monitor.Mark(), "picture-uri"));
    ASSERT_EQ(Output({SCENARA_GSETTINGS, "set", schema, "picture-uri", "file:///same.bmp"}), "");
    EXPECT_FALSE(Mentions(monitor.Mark(), "picture-uri"));
}

// Stops a process of this test's own bus for the object's lifetime.
class Stopped {
  public:
    explicit Stopped(pid_t pid) : pid_{pid} { ::kill(pid_, SIGSTOP); }
    ~Stopped() { ::kill(pid_, SIGCONT); }
    Stopped(const Stopped&) = delete;
    Stopped& operator=(const Stopped&) = delete;

  private:
    pid_t pid_;
};

// dconf gives its writes GDBus's default timeout of 25 s; the setter gives up at its own limit.
// The bound checked is twice the limit, so that a slow machine cannot fail it.
TEST(GSettingsDconfHung, GivesUpOnAServiceThatDoesNotAnswer) {
    TempDir pictures;
    auto backend = MakeGnomeBackend();
    ASSERT_TRUE(backend->SetWallpaper(pictures / "first.bmp"));
    const pid_t service = BusNameOwner("ca.desrt.dconf");
    ASSERT_GT(service, 0);
    const Stopped stopped{service};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(backend->SetWallpaper(pictures / "Scenara.bmp"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2 * kTimeLimit);
}

// Run on its own with a session bus address where nothing listens: dconf-service cannot be
// reached, so nothing is stored.
TEST(GSettingsDconfNoBus, RefusesWhenDconfCannotBeReached) {
    TempDir pictures;
    for (const Desktop& d : kDesktops)
        EXPECT_FALSE(d.make()->SetWallpaper(pictures / "Scenara.bmp")) << d.name;
}

// Passes the private folders on to the services the bus starts (dconf-service).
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

}  // namespace
}  // namespace scenara::desktop

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Before any other GLib call: GLib reads these folders once per process.
    scenara::test::TempDir home;
    scenara::desktop::gHome = &home;
    setenv("HOME", home.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
    ::mkdir((home / "runtime").c_str(), 0700);
    unsetenv("GSETTINGS_BACKEND");
    unsetenv("GSETTINGS_SCHEMA_DIR");
    scenara::desktop::ShareEnvironmentWithTheBus(
        {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"});
    return RUN_ALL_TESTS();
}
