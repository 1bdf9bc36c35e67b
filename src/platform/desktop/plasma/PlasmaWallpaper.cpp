#include "platform/desktop/plasma/PlasmaWallpaper.h"

#include <cstdio>
#include <string>

#include "platform/desktop/gio/GioBus.h"
#include "platform/desktop/gio/GioRef.h"
#include "platform/desktop/gio/GioWorker.h"

namespace scenara::desktop {

namespace {

// `text` as a JavaScript string literal. Every character but letters, digits and the few URI
// punctuation marks that cannot end or bend a literal is written as \uXXXX, so nothing the path
// holds can close the literal or start code. Empty when `text` is not ASCII (file URIs are).
std::string ScriptLiteral(const std::string& text) {
    std::string literal = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80)
            return {};
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || byte == '/' || byte == ':' ||
                           byte == '.' || byte == '%' || byte == '-' || byte == '_';
        if (plain) {
            literal += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            literal += escaped;
        }
    }
    return literal + "\"";
}

}  // namespace

// The script for plasmashell. Plasma's image wallpaper keeps the picture of a URL it has shown
// and writeConfig of the value already held changes nothing, so each desktop first gets the same
// file by another name (".../dir/./Scenara.bmp") and then the real URI: both are changes, the
// first makes the plugin load the file afresh, the second leaves the stored value the path's URI.
// A session with no image desktop shows none of this: the script throws, which plasmashell
// answers with a D-Bus error.
std::string PlasmaScript(const std::string& path) {
    const std::string uri = ScriptLiteral(gio::FileUri(path));
    const std::string alias = ScriptLiteral(gio::FileUri(gio::SameFileAlias(path)));
    if (uri.size() <= 2 || alias.size() <= 2)
        return {};
    constexpr const char* kBody = R"(    var all = desktops();
    var done = 0;
    for (var i = 0; i < all.length; ++i) {
        var d = all[i];
        if (String(d.wallpaperPlugin) !== "org.kde.image")
            continue;
        d.currentConfigGroup = ["Wallpaper", "org.kde.image", "General"];
        d.writeConfig("Image", alias);
        d.writeConfig("Image", image);
        ++done;
    }
    if (done === 0)
        throw new Error("no desktop shows an image wallpaper");
})();
)";
    return "(function () {\n    var image = " + uri + ";\n    var alias = " + alias + ";\n" + kBody;
}

namespace {

class PlasmaWallpaper final : public WallpaperBackend {
  public:
    bool SetWallpaper(const std::string& path) override {
        std::string script = PlasmaScript(path);
        if (script.empty())
            return false;
        return gio::RunWithin(
            kTimeLimit, [script = std::move(script)](const gio::Deadline& deadline) {
                gio::SessionBus bus{deadline};
                if (!bus.Connected())
                    return false;
                gio::ErrorPtr error;
                // Plasma 5 answers with the script's printed output, older shells with nothing.
                gio::VariantPtr reply = bus.Call(
                    "org.kde.plasmashell", "/PlasmaShell", "org.kde.PlasmaShell", "evaluateScript",
                    g_variant_new("(s)", script.c_str()), nullptr, error);
                return reply != nullptr;
            });
    }

    std::string Name() const override { return "plasma"; }
};

}  // namespace

std::unique_ptr<WallpaperBackend> MakePlasmaBackend() {
    return std::make_unique<PlasmaWallpaper>();
}

}  // namespace scenara::desktop
