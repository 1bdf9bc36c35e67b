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

// A program left running, started as RunProgram starts one (no shell, /dev/null for its standard
// input, output and error, a process group of its own). Ending it, or destroying the object,
// sends its group SIGTERM, then SIGKILL if it has not ended within a moment, and reaps it.
class RunningProgram {
  public:
    RunningProgram() = default;
    ~RunningProgram() { End(); }
    RunningProgram(RunningProgram&& other) noexcept;
    RunningProgram& operator=(RunningProgram&& other) noexcept;
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    // Starts argv; false (and nothing running) when it cannot be started.
    bool Start(const std::vector<std::string>& argv);
    // Whether it runs still, waiting up to `wait` for it to end.
    bool RunsAfter(std::chrono::milliseconds wait);
    void End();

  private:
    int pid_ = -1;
};

}  // namespace scenara::desktop
