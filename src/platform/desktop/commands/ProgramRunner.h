#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/desktop/WallpaperBackend.h"

namespace scenara::desktop {

// The most of a program's standard output that is kept; the rest is read and dropped so that the
// program never blocks on a full pipe.
inline constexpr std::size_t kOutputLimit = 64 * 1024;

// How a program run ended.
struct ProgramResult {
    bool started = false;
    int error = 0;        // errno when it could not be started (ENOENT: not found)
    bool exited = false;  // it called exit: exitStatus holds its status
    int exitStatus = -1;
    int signal = 0;         // the signal that ended it, 0 when it exited
    bool timedOut = false;  // it ran past the limit and was killed with its process group
    std::string output;     // its standard output, at most kOutputLimit bytes

    bool Succeeded() const { return started && !timedOut && exited && exitStatus == 0; }
};

// Runs the program argv[0] (looked up through PATH when it has no slash) with the arguments
// argv[1...] exactly as given: no shell sees them. Its standard input is /dev/null, its standard
// output is captured, its standard error goes to /dev/null, it inherits no other descriptor and
// runs in a process group of its own. Returns when it has ended, or once `limit` has passed: then
// its whole group is sent SIGTERM, then SIGKILL, and it is reaped. The whole call takes at most
// about `limit`. Installs no signal handler and waits for no other child. Never throws.
ProgramResult RunProgram(const std::vector<std::string>& argv,
                         std::chrono::milliseconds limit = kTimeLimit);

}  // namespace scenara::desktop
