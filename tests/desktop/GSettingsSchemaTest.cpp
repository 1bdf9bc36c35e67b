// The GSettings setters where the schemas are not what the desktops install: only schemas written
// here are visible (compiled with glib-compile-schemas into GSETTINGS_SCHEMA_DIR, system folders
// hidden). GSettings aborts the process on an unknown schema or key; the setters must not.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/desktop/gio/GSettingsWallpaper.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace scenara::desktop {
namespace {

using test::ChildProcess;
using test::TempDir;

// GNOME's schema as older releases had it, with no picture-uri-dark; Cinnamon's without the key
// the setter writes; no MATE schema at all.
constexpr const char* kSchemas = R"(<schemalist>
  <schema id="org.gnome.desktop.background" path="/org/gnome/desktop/background/">
    <key name="picture-uri" type="s"><default>'file:///old.png'</default></key>
    <key name="picture-options" type="s"><default>'zoom'</default></key>
  </schema>
  <schema id="org.cinnamon.desktop.background" path="/org/cinnamon/desktop/background/">
    <key name="picture-options" type="s"><default>'zoom'</default></key>
  </schema>
</schemalist>
)";

std::string Output(const std::vector<std::string>& argv) {
    ChildProcess child(argv);
    std::string out;
    while (auto line = child.ReadLine()) out += *line;
    return child.Wait() == 0 ? out : "<failed>";
}

TEST(GSettingsSchemas, SetsTheKeysTheInstalledSchemaHas) {
    TempDir pictures;
    const std::string path = pictures / "Scenara.bmp";
    ASSERT_TRUE(MakeGnomeBackend()->SetWallpaper(path));
    EXPECT_EQ(Output({SCENARA_GSETTINGS, "get", "org.gnome.desktop.background", "picture-uri"}),
              "'file://" + path + "'");
}

TEST(GSettingsSchemas, RefusesAMissingSchemaOrKeyWithoutAborting) {
    TempDir pictures;
    EXPECT_FALSE(MakeCinnamonBackend()->SetWallpaper(pictures / "Scenara.bmp"));
    EXPECT_FALSE(MakeMateBackend()->SetWallpaper(pictures / "Scenara.bmp"));
}

// Run on its own with GSETTINGS_BACKEND=memory: nothing would reach the desktop or outlive the
// process, so the setters refuse.
TEST(GSettingsMemory, RefusesSettingsKeptOnlyInMemory) {
    TempDir pictures;
    EXPECT_FALSE(MakeGnomeBackend()->SetWallpaper(pictures / "Scenara.bmp"));
}

}  // namespace
}  // namespace scenara::desktop

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Before any GLib call: GLib reads its folders once per process.
    scenara::test::TempDir home;
    const std::string schemas = home / "schemas";
    scenara::test::MakeFolder(schemas);
    scenara::test::MakeFolder(home / "data");
    scenara::test::WriteFile(schemas + "/scenara-test.gschema.xml", scenara::desktop::kSchemas);
    scenara::test::ChildProcess compile({SCENARA_COMPILE_SCHEMAS, schemas});
    if (compile.Wait() != 0) {
        fprintf(stderr, "glib-compile-schemas failed\n");
        return 1;
    }
    setenv("GSETTINGS_SCHEMA_DIR", schemas.c_str(), 1);
    setenv("XDG_DATA_DIRS", (home / "data").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("HOME", home.Path().c_str(), 1);
    setenv("GSETTINGS_BACKEND", "keyfile", 0);
    return RUN_ALL_TESTS();
}
