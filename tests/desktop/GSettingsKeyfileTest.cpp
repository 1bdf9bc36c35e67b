// The GSettings setters on the keyfile backend (a private XDG_CONFIG_HOME) with the real
// gsettings-desktop-schemas, cinnamon-desktop-data and mate-desktop-common schemas, read back by
// gsettings in another process.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/gio/GSettingsWallpaper.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace scenara::desktop {
namespace {

using test::ChildProcess;
using test::TempDir;

test::TempDir* gHome = nullptr;

// What another process reads for the key, decoded from GVariant text; "<unreadable>" when
// gsettings fails.
std::string ReadKey(const std::string& schema, const std::string& key) {
    ChildProcess child({SCENARA_GSETTINGS, "get", schema, key});
    std::string out;
    while (auto line = child.ReadLine()) out += *line;
    if (child.Wait() != 0)
        return "<unreadable>";
    GVariant* value =
        g_variant_parse(G_VARIANT_TYPE_STRING, out.c_str(), nullptr, nullptr, nullptr);
    if (!value)
        return "<unreadable>";
    std::string text = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
    return text;
}

void WriteKey(const std::string& schema, const std::string& key, const std::string& value) {
    ChildProcess child({SCENARA_GSETTINGS, "set", schema, key, value});
    ASSERT_EQ(child.Wait(), 0) << "gsettings set " << schema << " " << key;
}

std::string PathFromUri(const std::string& uri) {
    gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    if (!path)
        return "<not a file URI: " + uri + ">";
    std::string result = path;
    g_free(path);
    return result;
}

struct Desktop {
    const char* name;
    std::unique_ptr<WallpaperBackend> (*make)();
    const char* schema;
    std::vector<const char*> keys;
    bool takesUri;  // a file URI, else the plain path
};

const Desktop kDesktops[] = {
    {"gnome",
     MakeGnomeBackend,
     "org.gnome.desktop.background",
     {"picture-uri", "picture-uri-dark"},
     true},
    {"cinnamon", MakeCinnamonBackend, "org.cinnamon.desktop.background", {"picture-uri"}, true},
    {"mate", MakeMateBackend, "org.mate.background", {"picture-filename"}, false},
};

class GSettingsKeyfile : public testing::TestWithParam<Desktop> {};

TEST_P(GSettingsKeyfile, StoresThePathWhereTheDesktopReadsIt) {
    const Desktop& d = GetParam();
    TempDir pictures;
    const std::string path = pictures / "Scenara.bmp";
    auto backend = d.make();
    EXPECT_EQ(backend->Name(), d.name);
    ASSERT_TRUE(backend->SetWallpaper(path));
    for (const char* key : d.keys)
        EXPECT_EQ(ReadKey(d.schema, key), d.takesUri ? "file://" + path : path) << key;
    // The keyfile itself is in the private config folder, so the next login finds it.
    EXPECT_NE(test::ReadFile(*gHome / "config/glib-2.0/settings/keyfile").find("Scenara.bmp"),
              std::string::npos);
}

// Written in this process: the keyfile backend writes out its own copy of the whole file and
// rereads changes made by others only from the main loop, which this test does not run.
TEST_P(GSettingsKeyfile, LeavesTheLayoutAlone) {
    const Desktop& d = GetParam();
    TempDir pictures;
    GSettings* settings = g_settings_new(d.schema);
    ASSERT_TRUE(g_settings_set_string(settings, "picture-options", "centered"));
    g_settings_sync();
    g_object_unref(settings);
    ASSERT_TRUE(d.make()->SetWallpaper(pictures / "Scenara.bmp"));
    EXPECT_EQ(ReadKey(d.schema, "picture-options"), "centered");
}

TEST_P(GSettingsKeyfile, SettingTheSamePathAgainKeepsItsUri) {
    const Desktop& d = GetParam();
    TempDir pictures;
    const std::string path = pictures / "Scenara.bmp";
    auto backend = d.make();
    ASSERT_TRUE(backend->SetWallpaper(path));
    ASSERT_TRUE(backend->SetWallpaper(path));
    for (const char* key : d.keys)
        EXPECT_EQ(ReadKey(d.schema, key), d.takesUri ? "file://" + path : path) << key;
}

// Names that a URI must escape, that a GVariant text or a keyfile line could trip on, and bytes
// that are not UTF-8 (the file system's own bytes).
TEST_P(GSettingsKeyfile, StoresAwkwardPathsExactly) {
    const Desktop& d = GetParam();
    TempDir pictures;
    const std::vector<std::string> names = {"with space",
                                            "hash#and?query",
                                            "per%20cent",
                                            "quote'and\"double",
                                            "back\\slash",
                                            "line\nfeed",
                                            "caf\xc3\xa9 \xe2\x80\xa8",
                                            "latin1-\xe9\xff"};
    for (const std::string& name : names) {
        const std::string folder = pictures / name;
        test::MakeFolder(folder);
        const std::string path = folder + "/Scenara.bmp";
        const bool utf8 = g_utf8_validate(path.c_str(), -1, nullptr);
        auto backend = d.make();
        if (!d.takesUri && !utf8) {
            // A GSettings string is UTF-8: MATE's plain path cannot name this file.
            EXPECT_FALSE(backend->SetWallpaper(path)) << name;
            continue;
        }
        ASSERT_TRUE(backend->SetWallpaper(path)) << name;
        for (const char* key : d.keys) {
            const std::string stored = ReadKey(d.schema, key);
            if (d.takesUri) {
                EXPECT_EQ(PathFromUri(stored), path) << key << " " << stored;
                EXPECT_EQ(stored.find_first_of(" \"\\\n#?\x7f"), std::string::npos) << stored;
                for (const unsigned char c : stored) EXPECT_LT(c, 0x80) << stored;
            } else {
                EXPECT_EQ(stored, path) << key;
            }
        }
    }
}

TEST_P(GSettingsKeyfile, RefusesARelativePath) {
    const Desktop& d = GetParam();
    WriteKey(d.schema, d.keys[0], d.takesUri ? "'file:///before.bmp'" : "'/before.bmp'");
    EXPECT_FALSE(d.make()->SetWallpaper("relative/Scenara.bmp"));
    EXPECT_FALSE(d.make()->SetWallpaper(""));
    EXPECT_EQ(ReadKey(d.schema, d.keys[0]), d.takesUri ? "file:///before.bmp" : "/before.bmp");
}

// What `gsettings monitor` prints in another process for a write of the value a key already
// holds: nothing. The write is followed by a change of primary-color, and the monitor is done
// with the first once it reports the second.
TEST(KeyfileBehaviour, AWriteOfTheHeldValueIsNotAnnounced) {
    const char* schema = "org.gnome.desktop.background";
    WriteKey(schema, "picture-uri", "'file:///same.bmp'");
    ChildProcess monitor({SCENARA_GSETTINGS, "monitor", schema});
    // Ready once it reports a change: keep making changes until it does.
    std::atomic<bool> ready{false};
    std::thread writer{[&] {
        for (int i = 0; !ready; ++i) {
            WriteKey(schema, "primary-color", "'#0000" + std::to_string(10 + i % 80) + "'");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }};
    while (auto line = monitor.ReadLine()) {
        if (line->starts_with("primary-color: "))
            break;
    }
    ready = true;
    writer.join();
    WriteKey(schema, "picture-uri", "'file:///same.bmp'");
    WriteKey(schema, "primary-color", "'#abcdef'");
    std::vector<std::string> lines;
    while (auto line = monitor.ReadLine()) {
        if (*line == "primary-color: '#abcdef'")
            break;
        lines.push_back(*line);
    }
    for (const auto& line : lines) EXPECT_FALSE(line.starts_with("picture-uri:")) << line;
}

// Budgie: the changes name the file by turns by its own name and by the link ".Scenara.bmp"
// beside it, which is there only while it is the name handed over.
TEST(BudgieKeyfile, NamesTheFileByTurnsByItsNameAndByALinkBesideIt) {
    TempDir pictures;
    const std::string path = pictures / "Scenara.bmp";
    const std::string link = pictures / ".Scenara.bmp";
    test::WriteFile(path, "BM first");
    auto backend = MakeBudgieBackend();
    EXPECT_EQ(backend->Name(), "budgie");
    for (int change = 1; change <= 4; ++change) {
        test::WriteFile(path, "BM " + std::to_string(change));
        ASSERT_TRUE(backend->SetWallpaper(path)) << change;
        const bool linked = change % 2 == 1;
        for (const char* key : {"picture-uri", "picture-uri-dark"})
            EXPECT_EQ(ReadKey("org.gnome.desktop.background", key),
                      "file://" + (linked ? link : path))
                << key << " " << change;
        EXPECT_EQ(::access(link.c_str(), F_OK) == 0, linked) << change;
        if (linked) {
            EXPECT_EQ(test::ReadFile(link), "BM " + std::to_string(change));
        }
    }
    // A folder of that name is not ours: the file's own name is handed over each time.
    test::MakeFolder(link);
    ASSERT_TRUE(backend->SetWallpaper(path));
    ASSERT_TRUE(backend->SetWallpaper(path));
    EXPECT_EQ(ReadKey("org.gnome.desktop.background", "picture-uri"), "file://" + path);
}

INSTANTIATE_TEST_SUITE_P(Desktops, GSettingsKeyfile, testing::ValuesIn(kDesktops),
                         [](const auto& p) { return std::string{p.param.name}; });

}  // namespace
}  // namespace scenara::desktop

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Before any GLib call: GLib reads the backend and the config folder once per process.
    scenara::test::TempDir home;
    scenara::desktop::gHome = &home;
    setenv("GSETTINGS_BACKEND", "keyfile", 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("HOME", home.Path().c_str(), 1);
    unsetenv("GSETTINGS_SCHEMA_DIR");
    return RUN_ALL_TESTS();
}
