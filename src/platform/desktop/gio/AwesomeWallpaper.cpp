#include "platform/desktop/gio/AwesomeWallpaper.h"

#include <gio/gio.h>

#include "platform/desktop/Desktop.h"
#include "platform/desktop/gio/GioRef.h"

namespace scenara::desktop {
namespace {

constexpr char kService[] = "org.awesomewm.awful";

class AwesomeWallpaper final : public WallpaperBackend {
  public:
    explicit AwesomeWallpaper(std::unique_ptr<WallpaperBackend> root) : root_(std::move(root)) {}
    ~AwesomeWallpaper() override {
        if (watch_)
            g_bus_unwatch_name(watch_);
        if (connection_)
            g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
    }
    AwesomeWallpaper(const AwesomeWallpaper&) = delete;
    AwesomeWallpaper& operator=(const AwesomeWallpaper&) = delete;

    bool SetWallpaper(const std::string& path) override {
        if (!root_ || !root_->SetWallpaper(path))
            return false;
        last_ = path;
        Watch();
        return true;
    }
    void Saving(const Picture& picture, const std::string& path) override {
        if (root_)
            root_->Saving(picture, path);
    }
    void Saved(const std::string& path, bool whole) override {
        if (root_)
            root_->Saved(path, whole);
    }
    std::string Name() const override { return "awesome"; }

  private:
    void Watch() {
        if (watch_ || tried_)
            return;
        tried_ = true;
        const std::string address = SessionBusAddress();
        if (address.empty())
            return;
        const auto flags =
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        connection_.reset(g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr,
                                                                 nullptr, nullptr));
        if (!connection_)
            return;
        watch_ = g_bus_watch_name_on_connection(connection_.get(), kService,
                                                G_BUS_NAME_WATCHER_FLAGS_NONE, &Appeared, nullptr,
                                                this, nullptr);
    }

    // Called with the owner there is when the watch starts, and with each new one.
    static void Appeared(GDBusConnection* connection, const gchar*, const gchar* owner,
                         gpointer self) {
        auto* me = static_cast<AwesomeWallpaper*>(self);
        const bool another = !me->owner_.empty() && me->owner_ != owner;
        me->owner_ = owner;
        if (!another || me->last_.empty())
            return;
        const std::string code = AwesomeWallpaperCode(me->last_);
        g_dbus_connection_call(connection, kService, "/", "org.awesomewm.awful.Remote", "Eval",
                               g_variant_new("(s)", code.c_str()), nullptr,
                               G_DBUS_CALL_FLAGS_NO_AUTO_START,
                               static_cast<int>(kTimeLimit.count()), nullptr, nullptr, nullptr);
    }

    std::unique_ptr<WallpaperBackend> root_;
    gio::ObjectPtr<GDBusConnection> connection_;
    guint watch_ = 0;
    bool tried_ = false;
    std::string owner_;  // the unique name of the awesome that runs
    std::string last_;   // the wallpaper set last
};

}  // namespace

std::string AwesomeWallpaperCode(const std::string& path) {
    std::string literal = "\"";
    for (const char c : path) literal += "\\" + std::to_string(static_cast<unsigned char>(c));
    literal += "\"";
    return "local gears = require(\"gears\")\n"
           "for s in screen do gears.wallpaper.maximized(" +
           literal + ", s, false) end\n";
}

std::unique_ptr<WallpaperBackend> MakeAwesomeBackend(std::unique_ptr<WallpaperBackend> root) {
    if (!root)
        return nullptr;
    return std::make_unique<AwesomeWallpaper>(std::move(root));
}

}  // namespace scenara::desktop
