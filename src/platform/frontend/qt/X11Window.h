#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <xcb/xcb.h>

class QWidget;

namespace scenara {

// The application's connection to the X server; null off X11.
xcb_connection_t* XcbConnection();

// The atom of `name` on `c`, made when the server has none yet; XCB_ATOM_NONE when it fails.
xcb_atom_t XcbAtom(xcb_connection_t* c, const char* name);

// Asks the window manager to leave `window` out of the taskbar (and the pager), or to show it
// there, and clears the hidden state a window manager may have left on it. Takes effect at the
// next time the window is mapped; does nothing off X11.
void SetSkipTaskbar(QWidget& window, bool skip);

// The same for a window that is mapped: the window manager is asked to change the states.
void RequestSkipTaskbar(QWidget& window, bool skip);

// Whether the window manager currently leaves `window` out of the taskbar.
bool SkipsTaskbar(QWidget& window);

// Whether the window manager lets the user minimise `window`, from the actions it lists for it;
// nothing while it lists none (not managed yet, or a window manager that never lists them).
std::optional<bool> AllowsMinimize(QWidget& window);

// Calls `changed` each time the window manager lists anew the actions it allows on `window`,
// for as long as the returned object lives; nothing off X11.
std::shared_ptr<void> WatchAllowedActions(QWidget& window, std::function<void()> changed);

}  // namespace scenara
