#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace scenara::desktop::x11 {

using Clock = std::chrono::steady_clock;

// A reply from xcb, freed with free().
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
Reply<T> Own(T* reply) {
    return Reply<T>(reply, &std::free);
}

// A connection to an X display whose every call returns by `deadline`: opening it waits no
// longer, and when the deadline passes its socket is shut down, so that a call still waiting on
// the server fails as if the server had gone.
class Connection {
  public:
    // Opens `displayName` (empty: $DISPLAY). Check ok() before using it.
    Connection(const std::string& displayName, Clock::time_point deadline);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool Ok() const { return conn_ != nullptr && xcb_connection_has_error(conn_) == 0; }
    xcb_connection_t* Get() const { return conn_; }
    // The screen the display name chose; nullptr when there is no such screen.
    xcb_screen_t* Screen() const;

  private:
    void StartWatchdog(int fd, Clock::time_point deadline);

    xcb_connection_t* conn_ = nullptr;
    int screenNumber_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool closing_ = false;
    std::thread watchdog_;
};

}  // namespace scenara::desktop::x11
