// What the root window's backend records for Fluxbox, and the Lua that awesome is told: paths
// that the formats cannot hold are refused, and nothing in a path can change what is run.
#include <gtest/gtest.h>

#include "platform/desktop/x11/FluxboxWallpaper.h"

namespace scenara::desktop {
namespace {

TEST(FluxboxLastWallpaper, RecordsThePathAsFbsetbgDoesForTheDisplayWithItsScreen) {
    EXPECT_EQ(FluxboxLastWallpaperLine("/home/u/Pictures/Scenara.bmp", ":0"),
              "$aspect |/home/u/Pictures/Scenara.bmp||:0.0");
    EXPECT_EQ(FluxboxLastWallpaperLine("/p/Scenara.bmp", ":1.0"), "$aspect |/p/Scenara.bmp||:1.0");
    EXPECT_EQ(FluxboxLastWallpaperLine("/a b/$(x)/`y`/Scenara.bmp", "host:2"),
              "$aspect |/a b/$(x)/`y`/Scenara.bmp||host:2.0");
    for (const std::string& path : {std::string("/a|b/Scenara.bmp"), std::string("/a\nb.bmp"),
                                    std::string("Scenara.bmp"), std::string()})
        EXPECT_EQ(FluxboxLastWallpaperLine(path, ":0"), "") << path;
}

TEST(FluxboxLastWallpaper, ReplacesTheLineOfTheSameDisplayAndKeepsTheOthers) {
    const std::string old = "wpsetters feh\n$full |/old.png|style|:0.0\n$tile |/other.png||:1.0\n";
    EXPECT_EQ(FluxboxLastWallpaperWith(old, "$aspect |/new.bmp||:0.0"),
              "wpsetters feh\n$tile |/other.png||:1.0\n$aspect |/new.bmp||:0.0\n");
    EXPECT_EQ(FluxboxLastWallpaperWith("", "$aspect |/new.bmp||:0.0"), "$aspect |/new.bmp||:0.0\n");
}

}  // namespace
}  // namespace scenara::desktop
