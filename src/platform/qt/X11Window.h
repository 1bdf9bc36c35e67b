#pragma once

class QWidget;

namespace scenara {

// Asks the window manager to leave `window` out of the taskbar (and the pager), or to show it
// there. Takes effect at the next time the window is mapped; does nothing off X11.
void SetSkipTaskbar(QWidget& window, bool skip);

}  // namespace scenara
