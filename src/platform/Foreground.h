#pragma once

#include <cstdint>

namespace scenara {

// Bringing a window to the front.
class Foreground {
  public:
    virtual ~Foreground() = default;

    // Asks that the window `hWnd` come to the front and take the focus, where the desktop allows
    // it. Returns whether it did.
    virtual bool SetForegroundWindow(std::uint32_t hWnd) = 0;
};

}  // namespace scenara
