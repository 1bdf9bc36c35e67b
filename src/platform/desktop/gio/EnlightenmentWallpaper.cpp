#include "platform/desktop/gio/EnlightenmentWallpaper.h"

#include <gio/gio.h>

#include <atomic>
#include <cstdio>

#include "platform/desktop/gio/GioBus.h"
#include "platform/desktop/gio/GioRef.h"
#include "platform/desktop/gio/GioWorker.h"

namespace scenara::desktop {
namespace {

constexpr char kService[] = "org.enlightenment.wm.service";
constexpr char kObject[] = "/org/enlightenment/wm/RemoteObject";
constexpr char kInterface[] = "org.enlightenment.wm.Desktop.Background";

// Whether `error` says that nobody serves the interface: the module is not loaded (E owns the
// name for its other interfaces all the same), or E does not run.
bool NotServed(const GError* error) {
    if (!error || !g_dbus_error_is_remote_error(error))
        return false;
    gio::CharsPtr name{g_dbus_error_get_remote_error(error)};
    const std::string n = name ? name.get() : "";
    return n == "org.freedesktop.DBus.Error.UnknownMethod" ||
           n == "org.freedesktop.DBus.Error.UnknownObject" ||
           n == "org.freedesktop.DBus.Error.UnknownInterface";
}

class EnlightenmentWallpaper final : public WallpaperBackend {
  public:
    bool SetWallpaper(const std::string& path) override {
        if (path.empty() || path[0] != '/' ||
            !g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr))
            return false;  // a D-Bus string holds UTF-8 only
        auto missing = std::make_shared<std::atomic<bool>>(false);
        const bool set = gio::RunWithin(kTimeLimit, [path, missing](const gio::Deadline& deadline) {
            gio::SessionBus bus{deadline};
            if (!bus.Connected())
                return false;
            gio::ErrorPtr error;
            // The first desk's own background goes first, so that the file is read again.
            gio::VariantPtr removed = bus.Call(kService, kObject, kInterface, "Del",
                                               g_variant_new("(iii)", 0, 0, 0), nullptr, error);
            if (!removed && NotServed(error.get())) {
                missing->store(true);
                return false;
            }
            gio::VariantPtr added =
                bus.Call(kService, kObject, kInterface, "Add",
                         g_variant_new("(iiis)", 0, 0, 0, path.c_str()), nullptr, error);
            if (!added && NotServed(error.get()))
                missing->store(true);
            return added != nullptr;
        });
        if (missing->load() && !hinted_) {
            hinted_ = true;
            std::fprintf(stderr, "%s\n", kEnlightenmentMsgbusHint);
        }
        return set;
    }

    std::string Name() const override { return "enlightenment"; }

  private:
    bool hinted_ = false;
};

}  // namespace

std::unique_ptr<WallpaperBackend> MakeEnlightenmentBackend() {
    return std::make_unique<EnlightenmentWallpaper>();
}

}  // namespace scenara::desktop
