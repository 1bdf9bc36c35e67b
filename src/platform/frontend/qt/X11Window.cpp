/*
 * Reads and changes a window's taskbar states and allowed actions through X properties, on the
 * toolkit's own xcb connection. The public functions first ask XcbConnection and give up quietly
 * when it is null, then look up atoms by name with XcbAtom and read properties with AtomList. The
 * states have two ways of being set: SetSkipTaskbar writes the property itself, for a window not
 * yet mapped, while RequestSkipTaskbar sends a message to the window manager, for a mapped one.
 * WatchAllowedActions hands out a filter on the application's native events that works until it is
 * destroyed.
 */
#include "platform/frontend/qt/X11Window.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <vector>

namespace scenara {

// The native interface is null when the application runs on a platform other than X11, which is
// how callers learn that there is nothing to do.
xcb_connection_t* XcbConnection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// Waits for the server's answer, so each call costs a round trip. The name is sent with its
// length, and the reply is allocated by xcb and must be freed here.
xcb_atom_t XcbAtom(xcb_connection_t* c, const char* name) {
    const auto cookie = xcb_intern_atom(
        c, 0, static_cast<std::uint16_t>(std::char_traits<char>::length(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(reply);
    return atom;
}

namespace {

// The atoms of an ATOM[] property; nothing when the window has no such property.
std::optional<std::vector<xcb_atom_t>> AtomList(xcb_connection_t* c, xcb_window_t w,
                                                xcb_atom_t property) {
    std::optional<std::vector<xcb_atom_t>> atoms;
    // The length counts 32-bit units, so at most 1024 atoms are read.
    const auto cookie = xcb_get_property(c, 0, w, property, XCB_ATOM_ATOM, 0, 1024);
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr)) {
        // A missing property still gets a reply, but with type None and format 0; this test turns
        // it into nothing. A property that exists with no atoms gives an empty list instead, and
        // AllowsMinimize relies on the difference.
        if (reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            // The length is in bytes, 4 to an atom: 12 bytes are 3 atoms.
            atoms.emplace(data, data + xcb_get_property_value_length(reply) / 4);
        }
        free(reply);
    }
    return atoms;
}

bool Contains(const std::vector<xcb_atom_t>& atoms, xcb_atom_t a) {
    return std::find(atoms.begin(), atoms.end(), a) != atoms.end();
}

// winId() creates the native window if the widget has none yet.
xcb_window_t Handle(QWidget& window) {
    return static_cast<xcb_window_t>(window.winId());
}

// Installed for as long as it lives. It keeps the window's id, not the widget, so a widget that
// gets a new native window needs a new filter.
class AllowedActionsFilter final : public QAbstractNativeEventFilter {
  public:
    AllowedActionsFilter(xcb_window_t window, xcb_atom_t property, std::function<void()> changed)
        : window_(window), property_(property), changed_(std::move(changed)) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~AllowedActionsFilter() override {
        // The application object may already be gone when the last owner lets go during shutdown.
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != QByteArrayLiteral("xcb_generic_event_t"))
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit marks an event sent by another client and is masked off: 156 is 28, a
        // property change, with that bit set.
        if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (notify->window == window_ && notify->atom == property_ && changed_)
            changed_();
        return false;  // the toolkit sees the event too
    }

  private:
    xcb_window_t window_;
    xcb_atom_t property_;
    std::function<void()> changed_;
};

}  // namespace

void SetSkipTaskbar(QWidget& window, bool skip) {
    xcb_connection_t* c = XcbConnection();
    if (!c)
        return;
    const xcb_window_t w = Handle(window);
    const xcb_atom_t state = XcbAtom(c, "_NET_WM_STATE");
    const xcb_atom_t ours[] = {XcbAtom(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                               XcbAtom(c, "_NET_WM_STATE_SKIP_PAGER")};

    // Keep whatever else the property holds; the toolkit merges its own states into it too. But
    // not "hidden", which the window manager set while the window was minimised and may not
    // yet have taken away after the window was withdrawn: a window mapped with it is taken
    // for one that starts minimised, and is minimised again at once (awesome does so).
    std::vector<xcb_atom_t> atoms = AtomList(c, w, state).value_or(std::vector<xcb_atom_t>{});
    atoms.erase(std::remove(atoms.begin(), atoms.end(), XcbAtom(c, "_NET_WM_STATE_HIDDEN")),
                atoms.end());
    // Each atom is removed before it may be added, so it never appears twice, and with `skip`
    // false it simply goes.
    for (xcb_atom_t a : ours) {
        atoms.erase(std::remove(atoms.begin(), atoms.end(), a), atoms.end());
        if (skip)
            atoms.push_back(a);
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, state, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(atoms.size()), atoms.data());
    // xcb buffers requests; without the flush the change could wait until something else is sent.
    xcb_flush(c);
}

void RequestSkipTaskbar(QWidget& window, bool skip) {
    xcb_connection_t* c = XcbConnection();
    if (!c)
        return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen)
        return;
    // The window manager owns the states of a mapped window: it is asked through the root.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = Handle(window);
    message.type = XcbAtom(c, "_NET_WM_STATE");
    message.data.data32[0] = skip ? 1 : 0;  // _NET_WM_STATE_ADD or _NET_WM_STATE_REMOVE
    message.data.data32[1] = XcbAtom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    message.data.data32[2] = XcbAtom(c, "_NET_WM_STATE_SKIP_PAGER");
    message.data.data32[3] = 1;  // from an ordinary application
    // These masks deliver the event to whoever manages the root's children, which is the window
    // manager.
    xcb_send_event(c, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c);
}

// Tells what the property holds now; after RequestSkipTaskbar the answer changes only once the
// window manager has acted.
bool SkipsTaskbar(QWidget& window) {
    xcb_connection_t* c = XcbConnection();
    if (!c)
        return false;
    const auto atoms = AtomList(c, Handle(window), XcbAtom(c, "_NET_WM_STATE"));
    return atoms && Contains(*atoms, XcbAtom(c, "_NET_WM_STATE_SKIP_TASKBAR"));
}

std::optional<bool> AllowsMinimize(QWidget& window) {
    xcb_connection_t* c = XcbConnection();
    if (!c)
        return std::nullopt;
    const auto atoms = AtomList(c, Handle(window), XcbAtom(c, "_NET_WM_ALLOWED_ACTIONS"));
    if (!atoms)
        return std::nullopt;
    return Contains(*atoms, XcbAtom(c, "_NET_WM_ACTION_MINIMIZE"));
}

std::shared_ptr<void> WatchAllowedActions(QWidget& window, std::function<void()> changed) {
    xcb_connection_t* c = XcbConnection();
    if (!c)
        return nullptr;
    // The shared pointer to void still runs the filter's destructor, which uninstalls it.
    return std::make_shared<AllowedActionsFilter>(
        Handle(window), XcbAtom(c, "_NET_WM_ALLOWED_ACTIONS"), std::move(changed));
}

}  // namespace scenara
