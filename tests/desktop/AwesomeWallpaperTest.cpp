// The Lua that awesome is told: the path only as a string of decimal escapes, whatever it holds.
#include <gtest/gtest.h>

#include <string>

#include "platform/desktop/gio/AwesomeWallpaper.h"

namespace scenara::desktop {
namespace {

// The string that the Lua literal after `prefix` in `code` stands for, decoding its \ddd escapes;
// empty when it holds anything else.
std::string LiteralAfter(const std::string& code, const std::string& prefix) {
    auto at = code.find(prefix);
    if (at == std::string::npos || code[at + prefix.size()] != '"')
        return {};
    std::string value;
    for (at += prefix.size() + 1; at < code.size() && code[at] == '\\';) {
        std::size_t digits = 0;
        const int byte = std::stoi(code.substr(at + 1, 3), &digits);
        value += static_cast<char>(byte);
        at += 1 + digits;
    }
    return at < code.size() && code[at] == '"' ? value : std::string{};
}

TEST(AwesomeWallpaper, NamesThePathInDecimalEscapesOnly) {
    for (const std::string& path :
         {std::string("/home/u/Scenara.bmp"), std::string("/a\"b/]]\\\n/x') end os.exit() --.bmp"),
          std::string("/caf\xc3\xa9/Scenara.bmp")}) {
        for (const bool paint : {false, true}) {
            const std::string code = AwesomeWallpaperCode(path, paint);
            EXPECT_EQ(LiteralAfter(code, "scenara_wallpaper = "), path) << code;
            EXPECT_EQ(code.find("os.exit"), std::string::npos) << code;
            EXPECT_EQ(code.find("gears.wallpaper.maximized") != std::string::npos, paint) << code;
        }
    }
}

}  // namespace
}  // namespace scenara::desktop
