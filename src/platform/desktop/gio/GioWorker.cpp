/*
 * Puts a time limit on work that may block: a separate thread does it while the caller waits until
 * the deadline. Both share one Outcome, freed by whichever lets go last.
 */
#include "platform/desktop/gio/GioWorker.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace scenara::desktop::gio {

int Deadline::RemainingMs() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end_ - std::chrono::steady_clock::now());
    // The cast truncates, so 0.9 ms left already counts as 0.
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

namespace {

struct Outcome {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<bool> answer;
};

}  // namespace

bool RunWithin(std::chrono::milliseconds limit, std::function<bool(const Deadline&)> work) {
    // Taken before the thread starts, so its start-up counts against the limit.
    const Deadline deadline{limit};
    auto outcome = std::make_shared<Outcome>();
    std::thread worker;
    try {
        worker = std::thread{[outcome, deadline, work = std::move(work)] {
            bool answer = false;
            try {
                answer = work(deadline);
            } catch (...) {
                // An exception leaving a thread's function would end the whole program.
                answer = false;
            }
            const std::lock_guard lock{outcome->mutex};
            outcome->answer = answer;
            outcome->done.notify_all();
        }};
    } catch (...) {
        return false;  // no thread to be had
    }
    std::unique_lock lock{outcome->mutex};
    const bool finished =
        outcome->done.wait_until(lock, deadline.End(), [&] { return outcome->answer.has_value(); });
    lock.unlock();
    if (!finished) {
        // The worker holds its own copies of outcome, deadline and work, so returning here pulls
        // nothing from under it.
        worker.detach();
        return false;
    }
    worker.join();
    return *outcome->answer;
}

}  // namespace scenara::desktop::gio
