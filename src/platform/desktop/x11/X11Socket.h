#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <string>

namespace scenara::desktop::x11 {

// The socket of the X display `displayName` (empty: $DISPLAY), connected by `deadline`, with the
// screen the name chose: a local display through its socket in /tmp/.X11-unix (the abstract one
// first, on Linux), another host through TCP. -1 when it cannot be reached in time.
int ConnectDisplaySocket(const std::string& displayName,
                         std::chrono::steady_clock::time_point deadline, int& screen);

// The connection over `fd`, which it owns from now on, with the user's authorisation for the
// display (from the Xauthority file). The setup is read from the server with no time limit of
// its own: the caller's watchdog bounds it by shutting the socket down.
xcb_connection_t* ConnectOverSocket(int fd, const std::string& displayName);

}  // namespace scenara::desktop::x11
