#pragma once

#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace scenara {

// sway and i3 have no minimise: a user puts a window away by moving it to the scratchpad, which
// the window itself never learns of (it stays mapped). Calls `putAway` each time the window
// manager moves `window` there, as its own event stream tells, for as long as the returned
// object lives; nothing when the program runs under neither.
std::shared_ptr<void> WatchSwayScratchpad(QWidget& window, std::function<void()> putAway);

// The control socket of sway or i3: SWAYSOCK, I3SOCK, else the one i3 names on the root window;
// empty under neither.
std::string ScratchpadSocket();

// Whether sway (or i3) holds the X window `window` in its scratchpad, from the tree that sway's
// control socket at `socketPath` gives.
bool InSwayScratchpad(const char* socketPath, unsigned long window);

}  // namespace scenara
