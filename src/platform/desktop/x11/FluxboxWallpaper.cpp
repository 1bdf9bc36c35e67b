/*
 * Wraps the root window's backend so that a wallpaper it has set is also written to Fluxbox's own
 * record. After the inner backend succeeds, the window manager is asked for its name over a
 * short-lived X connection, and only the answer "Fluxbox" leads to the file being rewritten. The
 * two text functions build the new line and merge it into the old contents without touching the
 * disk. Recording is an extra: its failure is silent and does not change the result of
 * SetWallpaper.
 */
#include "platform/desktop/x11/FluxboxWallpaper.h"

#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/desktop/x11/X11Connection.h"

namespace scenara::desktop {
namespace {

using namespace x11;

// Asks with only-if-exists set, so a name that no client has interned gives XCB_NONE instead of
// creating the atom. A failed connection gives the same answer.
xcb_atom_t Atom(xcb_connection_t* conn, const char* name) {
    auto reply = Own(xcb_intern_atom_reply(
        conn, xcb_intern_atom(conn, 1, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : XCB_NONE;
}

// The name the window manager gives itself (_NET_WM_NAME of its _NET_SUPPORTING_WM_CHECK window).
std::string WindowManagerName(const std::string& displayName) {
    const Connection c(displayName, Clock::now() + kTimeLimit);
    const xcb_screen_t* screen = c.Ok() ? c.Screen() : nullptr;
    if (!screen)
        return {};
    xcb_connection_t* conn = c.Get();
    const xcb_atom_t check = Atom(conn, "_NET_SUPPORTING_WM_CHECK");
    const xcb_atom_t name = Atom(conn, "_NET_WM_NAME");
    if (check == XCB_NONE || name == XCB_NONE)
        return {};
    auto owner = Own(xcb_get_property_reply(
        conn, xcb_get_property(conn, 0, screen->root, check, XCB_ATOM_WINDOW, 0, 1), nullptr));
    // A missing property comes back with format 0 and fails here; past this test there are four
    // bytes to copy as a window id.
    if (!owner || owner->format != 32 || xcb_get_property_value_length(owner.get()) < 4)
        return {};
    xcb_window_t wm = 0;
    std::memcpy(&wm, xcb_get_property_value(owner.get()), 4);
    // The length is counted in 4-byte units, so at most 256 bytes of the name are read. The value
    // has no terminating zero, which is why the string is built with its length.
    auto value = Own(xcb_get_property_reply(
        conn, xcb_get_property(conn, 0, wm, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr));
    if (!value || value->format != 8)
        return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(value.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(value.get())));
}

void Record(const std::string& path, const std::string& displayName) {
    const char* home = std::getenv("HOME");
    const char* display = displayName.empty() ? std::getenv("DISPLAY") : displayName.c_str();
    if (!home || !*home || !display)
        return;
    const std::string line = FluxboxLastWallpaperLine(path, display);
    const std::string folder = std::string(home) + "/.fluxbox";
    struct stat st {};
    if (line.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;  // Fluxbox keeps nothing for this user
    const std::string file = folder + "/lastwallpaper";
    std::stringstream old;
    if (std::ifstream in{file}; in)
        old << in.rdbuf();
    // Writes a temporary file beside the real one and renames it over, so a reader finds either
    // the old record or the new one whole. The flush is checked first, so that a full disk cannot
    // replace the record with a cut one.
    const std::string temporary = file + ".tmp";
    {
        std::ofstream out{temporary, std::ios::trunc};
        out << FluxboxLastWallpaperWith(old.str(), line);
        if (!out.flush())
            return (void)::unlink(temporary.c_str());
    }
    if (std::rename(temporary.c_str(), file.c_str()) != 0)
        ::unlink(temporary.c_str());
}

class FluxboxRecord final : public WallpaperBackend {
  public:
    FluxboxRecord(std::unique_ptr<WallpaperBackend> root, std::string displayName)
        : root_(std::move(root)), displayName_(std::move(displayName)) {}

    bool SetWallpaper(const std::string& path) override {
        if (!root_->SetWallpaper(path))
            return false;
        // Asked anew for each wallpaper, so a window manager replaced while the program runs is
        // noticed.
        if (WindowManagerName(displayName_) == "Fluxbox")
            Record(path, displayName_);
        return true;
    }
    void Saving(const Picture& picture, const std::string& path) override {
        root_->Saving(picture, path);
    }
    void Saved(const std::string& path, bool whole) override { root_->Saved(path, whole); }
    std::string Name() const override { return root_->Name(); }

  private:
    std::unique_ptr<WallpaperBackend> root_;
    std::string displayName_;
};

}  // namespace

std::string FluxboxLastWallpaperLine(const std::string& path, const std::string& display) {
    // '|' separates the fields and a line break ends the record, so neither may occur in the path
    // or the display.
    if (path.empty() || path[0] != '/' || path.find_first_of("|\n\r") != std::string::npos ||
        display.empty() || display.find_first_of("|\n\r") != std::string::npos)
        return {};
    // Only a dot after the last colon names a screen: ":0.1" stays as it is, while ":0" and
    // "host.lan:0" get ".0" added.
    const auto colon = display.rfind(':');
    const bool screen = colon != std::string::npos && display.find('.', colon) != std::string::npos;
    // fbsetbg looks for the display as Fluxbox names it, then with ".0" after it.
    return "$aspect |" + path + "||" + display + (screen ? "" : ".0");
}

std::string FluxboxLastWallpaperWith(const std::string& contents, const std::string& line) {
    // The last field with its bar, such as "|:0.0", identifies the display, and old lines with
    // that ending are dropped. `line` must contain a '|', or substr throws; Record makes sure of
    // it by leaving early on an empty line.
    const std::string ending = line.substr(line.rfind('|'));
    std::string kept;
    std::istringstream in{contents};
    for (std::string l; std::getline(in, l);) {
        if (l.size() >= ending.size() &&
            l.compare(l.size() - ending.size(), ending.size(), ending) == 0)
            continue;
        kept += l + "\n";
    }
    return kept + line + "\n";
}

std::unique_ptr<WallpaperBackend> WithFluxboxRecord(std::unique_ptr<WallpaperBackend> root,
                                                    std::string displayName) {
    // FluxboxRecord calls root_ without testing it, so a missing root must not be wrapped.
    if (!root)
        return nullptr;
    return std::make_unique<FluxboxRecord>(std::move(root), std::move(displayName));
}

}  // namespace scenara::desktop
