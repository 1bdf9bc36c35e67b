#include "platform/desktop/gio/AwesomeWallpaper.h"

#include <gio/gio.h>

#include "platform/desktop/Desktop.h"
#include "platform/desktop/gio/GioRef.h"

namespace scenara::desktop {
namespace {

constexpr char kService[] = "org.awesomewm.awful";

class AwesomeWallpaper final : public WallpaperBackend {
  public:
    AwesomeWallpaper() = default;
    ~AwesomeWallpaper() override {
        g_cancellable_cancel(cancel_.get());
        if (timeout_)
            g_source_remove(timeout_);
        if (watch_)
            g_bus_unwatch_name(watch_);
        if (connection_)
            g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
    }
    AwesomeWallpaper(const AwesomeWallpaper&) = delete;
    AwesomeWallpaper& operator=(const AwesomeWallpaper&) = delete;

    bool SetWallpaper(const std::string& path) override {
        last_ = path;
        Watch();
        // An awesome that paints ours after geometry changes is told the new one.
        if (told_ == owner_ && !told_.empty())
            Eval(AwesomeWallpaperCode(path, false));
        return true;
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
    static void Appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer self) {
        auto* me = static_cast<AwesomeWallpaper*>(self);
        const bool another = !me->owner_.empty() && me->owner_ != owner;
        me->owner_ = owner;
        if (!another || me->last_.empty())
            return;
        me->told_ = me->owner_;
        me->tries_ = kTries;
        me->PaintLater();
    }

    // awesome takes its name on the bus a moment before it answers there, and drops what comes
    // in between: it is told a moment later, and again while it does not answer.
    void PaintLater() {
        if (timeout_)
            g_source_remove(timeout_);
        timeout_ = g_timeout_add(kRetryMs, &PaintNow, this);
    }

    static gboolean PaintNow(gpointer self) {
        auto* me = static_cast<AwesomeWallpaper*>(self);
        me->timeout_ = 0;
        if (me->tries_ > 0 && !me->last_.empty()) {
            --me->tries_;
            me->Eval(AwesomeWallpaperCode(me->last_, true), true);
        }
        return G_SOURCE_REMOVE;
    }

    // Sent without waiting for the answer; with `retry`, sent again later if none comes.
    void Eval(const std::string& code, bool retry = false) {
        if (!connection_)
            return;
        g_dbus_connection_call(connection_.get(), kService, "/", "org.awesomewm.awful.Remote",
                               "Eval", g_variant_new("(s)", code.c_str()), nullptr,
                               G_DBUS_CALL_FLAGS_NO_AUTO_START, kRetryMs, cancel_.get(),
                               retry ? &Answered : nullptr, this);
    }

    static void Answered(GObject* source, GAsyncResult* result, gpointer self) {
        GError* error = nullptr;
        if (GVariant* reply =
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error))
            g_variant_unref(reply);
        if (!error)
            return;
        const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        g_error_free(error);
        if (!cancelled)  // else the backend is gone
            static_cast<AwesomeWallpaper*>(self)->PaintLater();
    }

    static constexpr int kTries = 5;
    static constexpr guint kRetryMs = 1000;

    gio::ObjectPtr<GDBusConnection> connection_;
    guint watch_ = 0;
    guint timeout_ = 0;
    int tries_ = 0;
    gio::ObjectPtr<GCancellable> cancel_{g_cancellable_new()};
    bool tried_ = false;
    std::string owner_;  // the unique name of the awesome that runs
    std::string told_;   // the one that paints ours, once told
    std::string last_;   // the wallpaper set last
};

}  // namespace

std::string AwesomeWallpaperCode(const std::string& path, bool paint) {
    std::string literal = "\"";
    for (const char c : path) literal += "\\" + std::to_string(static_cast<unsigned char>(c));
    literal += "\"";
    std::string code = "scenara_wallpaper = " + literal + "\n";
    if (!paint)
        return code;
    // The configuration paints its own wallpaper when it is loaded, which may still be under
    // way (awesome may answer the bus while it loads), and again whenever a screen changes its
    // geometry: ours is painted once it is loaded, and after its own at each change.
    return code +
           "local gears = require(\"gears\")\n"
           "local function scenara_setup()\n"
           "  if not scenara_paint then\n"
           "    scenara_paint = function(s) gears.wallpaper.maximized(scenara_wallpaper, s, false) "
           "end\n"
           "    screen.connect_signal(\"property::geometry\", scenara_paint)\n"
           "  end\n"
           "  for s in screen do scenara_paint(s) end\n"
           "end\n"
           "if awesome.startup then awesome.connect_signal(\"startup\", scenara_setup)\n"
           "else scenara_setup() end\n";
}

std::unique_ptr<WallpaperBackend> MakeAwesomeWatch() {
    return std::make_unique<AwesomeWallpaper>();
}

}  // namespace scenara::desktop
