#pragma once

#include <chrono>
#include <functional>

namespace scenara::desktop::gio {

// The moment by which a desktop call must be over.
class Deadline {
  public:
    explicit Deadline(std::chrono::milliseconds limit)
        : end_{std::chrono::steady_clock::now() + limit} {}

    bool Passed() const { return std::chrono::steady_clock::now() >= end_; }
    // What is left, in whole milliseconds, as GDBus takes a timeout; 0 once it has passed.
    int RemainingMs() const;
    std::chrono::steady_clock::time_point End() const { return end_; }

  private:
    std::chrono::steady_clock::time_point end_;
};

// Runs `work` on a thread of its own and waits for its answer until `limit` has passed. GSettings
// flushes and RandR queries have no timeout of their own: when the limit passes first, the
// thread is left to finish alone (it owns everything it uses) and the answer is false.
bool RunWithin(std::chrono::milliseconds limit, std::function<bool(const Deadline&)> work);

}  // namespace scenara::desktop::gio
