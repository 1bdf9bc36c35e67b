/*
 * Sets the XFCE wallpaper by writing a path into xfconf's last-image properties over D-Bus.
 * SetWallpaper checks the path, then runs SetLastImages on a worker thread with a time limit. That
 * function lists the backdrop properties, keeps those IsLastImage accepts and writes the path to
 * each. If none qualify, it builds property names from the monitors RandR reports.
 */
#include "platform/desktop/gio/XfceWallpaper.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/gio/GioBus.h"
#include "platform/desktop/gio/GioRef.h"
#include "platform/desktop/gio/GioWorker.h"

namespace scenara::desktop {

namespace {

constexpr const char* kService = "org.xfce.Xfconf";
constexpr const char* kObject = "/org/xfce/Xfconf";
constexpr const char* kInterface = "org.xfce.Xfconf";
constexpr const char* kChannel = "xfce4-desktop";

// "/backdrop/screen<a>/monitor<b>/workspace<c>/last-image", where xfdesktop keeps each
// workspace's picture on each monitor.
bool IsLastImage(std::string_view property) {
    constexpr std::string_view parts[] = {"backdrop", "screen", "monitor", "workspace"};
    // Index of the slash before the part being checked. For
    // "/backdrop/screen0/monitorHDMI-1/workspace0/last-image" it moves 0, 9, 17, 31, 42, and the
    // rest from 42 must be exactly "/last-image". A name such as
    // "/backdrop/screen0/monitor0/image-path" fails at the fourth part, which has no slash after
    // it.
    std::size_t at = 0;
    for (std::size_t i = 0; i < std::size(parts); ++i) {
        if (at >= property.size() || property[at] != '/')
            return false;
        const std::size_t end = property.find('/', at + 1);
        if (end == std::string_view::npos)
            return false;
        const std::string_view part = property.substr(at + 1, end - at - 1);
        // "backdrop" must match whole; the other parts need something after the prefix, so
        // "screen0" passes and a bare "screen" does not.
        if (i == 0 ? part != parts[i] : !part.starts_with(parts[i]) || part == parts[i])
            return false;
        at = end;
    }
    return property.substr(at) == "/last-image";
}

// The names of the connected RandR outputs of the default X display, as xfdesktop names its
// monitors; {"0"} with no display or none connected. RandR has no timeout: the caller runs
// within RunWithin.
std::vector<std::string> MonitorNames() {
    std::vector<std::string> names;
    const char* display = std::getenv("DISPLAY");
    if (display && *display) {
        xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
        // xcb_connect returns a connection object even when it fails. The error check must come
        // before any use of it, and xcb_disconnect below has to run in both cases.
        const xcb_setup_t* setup = xcb_connection_has_error(conn) ? nullptr : xcb_get_setup(conn);
        xcb_screen_iterator_t screens{};
        if (setup)
            screens = xcb_setup_roots_iterator(setup);
        // Just the first screen is asked, which fits the fixed "screen0" in the names
        // SetLastImages builds.
        if (setup && screens.rem > 0) {
            // The "current" request returns what the server already knows, without the slow
            // probing of outputs that the plain request may cause.
            auto* resources = xcb_randr_get_screen_resources_current_reply(
                conn, xcb_randr_get_screen_resources_current(conn, screens.data->root), nullptr);
            if (resources) {
                const xcb_randr_output_t* outputs =
                    xcb_randr_get_screen_resources_current_outputs(resources);
                const int count = xcb_randr_get_screen_resources_current_outputs_length(resources);
                for (int i = 0; i < count; ++i) {
                    auto* info = xcb_randr_get_output_info_reply(
                        conn,
                        xcb_randr_get_output_info(conn, outputs[i], resources->config_timestamp),
                        nullptr);
                    if (!info)
                        continue;
                    if (info->connection == XCB_RANDR_CONNECTION_CONNECTED) {
                        const auto* name =
                            reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info));
                        // The name in the reply has no terminating NUL, so its length has to be
                        // passed along.
                        names.emplace_back(name, static_cast<std::size_t>(
                                                     xcb_randr_get_output_info_name_length(info)));
                    }
                    std::free(info);
                }
                std::free(resources);
            }
        }
        xcb_disconnect(conn);
    }
    if (names.empty())
        names.emplace_back("0");
    return names;
}

struct Property {
    std::string name;
    std::string value;  // the string it holds; empty for another type
};

// The xfconf calls needed here, all made over one bus connection that is given the caller's
// deadline.
class XfconfClient {
  public:
    explicit XfconfClient(const gio::Deadline& deadline) : bus_{deadline} {}

    bool Connected() const { return bus_.Connected(); }

    // The properties under "/backdrop"; false when xfconf did not answer. A channel or base with
    // no property yet is an empty list.
    bool Backdrop(std::vector<Property>& properties) {
        gio::ErrorPtr error;
        gio::VariantPtr reply = bus_.Call(kService, kObject, kInterface, "GetAllProperties",
                                          g_variant_new("(ss)", kChannel, "/backdrop"),
                                          G_VARIANT_TYPE("(a{sv})"), error);
        // A missing channel or property counts as success and leaves the list as it was, which
        // lets SetLastImages go on to create names. Any other error is a failure.
        if (!reply)
            return IsNotFound(error.get());
        GVariantIter* all = nullptr;
        g_variant_get(reply.get(), "(a{sv})", &all);
        const char* name = nullptr;
        GVariant* value = nullptr;
        // The loop releases the previous value at each step, and "&s" lends the name instead of
        // copying it, so both are copied into Property before the next step. Leaving the loop
        // early would leak the current value.
        while (g_variant_iter_loop(all, "{&sv}", &name, &value)) {
            Property p{name, {}};
            if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
                p.value = g_variant_get_string(value, nullptr);
            properties.push_back(std::move(p));
        }
        g_variant_iter_free(all);
        return true;
    }

    // True once xfconf has answered with an empty reply; the error's details are dropped.
    bool Set(const std::string& property, const std::string& value) {
        gio::ErrorPtr error;
        gio::VariantPtr reply = bus_.Call(
            kService, kObject, kInterface, "SetProperty",
            g_variant_new("(ssv)", kChannel, property.c_str(), g_variant_new_string(value.c_str())),
            G_VARIANT_TYPE_UNIT, error);
        return reply != nullptr;
    }

  private:
    static bool IsNotFound(const GError* error) {
        // Errors raised on this side of the bus carry no remote name to compare, so they count as
        // real failures.
        if (!error || !g_dbus_error_is_remote_error(error))
            return false;
        gio::CharsPtr remote{g_dbus_error_get_remote_error(error)};
        const std::string_view name{remote.get()};
        return name == "org.xfce.Xfconf.Error.PropertyNotFound" ||
               name == "org.xfce.Xfconf.Error.ChannelNotFound";
    }

    gio::SessionBus bus_;
};

// Writes the properties one after another and stops at the first failure; those already written
// keep the new path.
bool SetLastImages(const std::string& path, const gio::Deadline& deadline) {
    XfconfClient xfconf{deadline};
    if (!xfconf.Connected())
        return false;
    std::vector<Property> backdrop;
    if (!xfconf.Backdrop(backdrop))
        return false;
    std::vector<Property> targets;
    for (Property& p : backdrop) {
        if (IsLastImage(p.name))
            targets.push_back(std::move(p));
    }
    if (targets.empty()) {
        // A monitor called HDMI-1 gives "/backdrop/screen0/monitorHDMI-1/workspace0/last-image".
        // The value stays empty, so it can't equal the path and the alias write below is skipped.
        for (const std::string& monitor : MonitorNames())
            targets.push_back(
                {"/backdrop/screen0/monitor" + monitor + "/workspace0/last-image", {}});
    }
    // xfconfd announces no write of the value a property already holds, and xfdesktop reloads
    // only on the announcement: the same file by another name goes first.
    const std::string alias = gio::SameFileAlias(path);
    for (const Property& p : targets) {
        // If the property already holds "/p/a.bmp", it gets "/p/./a.bmp" and then "/p/a.bmp", two
        // real changes. With any other value, one write is enough.
        if (p.value == path && !xfconf.Set(p.name, alias))
            return false;
        if (!xfconf.Set(p.name, path))
            return false;
    }
    return true;
}

class XfceWallpaper final : public WallpaperBackend {
  public:
    bool SetWallpaper(const std::string& path) override {
        // xfconf carries strings as D-Bus strings, which are UTF-8 only.
        if (path.empty() || path.front() != '/' ||
            !g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr))
            return false;
        // The path is captured by value because the worker may still be running after this call
        // has timed out and returned.
        return gio::RunWithin(kTimeLimit, [path](const gio::Deadline& deadline) {
            return SetLastImages(path, deadline);
        });
    }

    std::string Name() const override { return "xfce"; }
};

}  // namespace

std::unique_ptr<WallpaperBackend> MakeXfceBackend() {
    return std::make_unique<XfceWallpaper>();
}

}  // namespace scenara::desktop
