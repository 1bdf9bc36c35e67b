#pragma once

#include <functional>
#include <memory>

class QWidget;

namespace scenara {

// sway has no minimise: a user puts a window away by moving it to the scratchpad, which the
// window itself never learns of (it stays mapped). Calls `putAway` each time sway moves
// `window` there, as sway's own event stream tells, for as long as the returned object lives;
// nothing when the program does not run under sway.
std::shared_ptr<void> WatchSwayScratchpad(QWidget& window, std::function<void()> putAway);

// Whether sway holds the X window `window` in its scratchpad, from the tree that sway's
// control socket at `socketPath` gives.
bool InSwayScratchpad(const char* socketPath, unsigned long window);

}  // namespace scenara
