#include "platform/desktop/x11/X11Connection.h"

#include <sys/socket.h>

#include <system_error>

namespace scenara::desktop::x11 {
namespace {

// What a connecting thread hands over: xcb_connect has no time limit of its own, so it runs on a
// thread of its own that the caller stops waiting for at the deadline. A connection that
// arrives after that is closed by the thread itself.
struct PendingConnect {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    xcb_connection_t* conn = nullptr;
    int screen = 0;
};

}  // namespace

Connection::Connection(const std::string& displayName, Clock::time_point deadline) {
    auto pending = std::make_shared<PendingConnect>();
    std::thread([pending, name = displayName] {
        int screen = 0;
        xcb_connection_t* c = xcb_connect(name.empty() ? nullptr : name.c_str(), &screen);
        std::lock_guard lock(pending->mutex);
        if (pending->abandoned) {
            xcb_disconnect(c);
            return;
        }
        pending->conn = c;
        pending->screen = screen;
        pending->finished = true;
        pending->done.notify_all();
    }).detach();

    std::unique_lock lock(pending->mutex);
    if (!pending->done.wait_until(lock, deadline, [&] { return pending->finished; })) {
        pending->abandoned = true;
        return;
    }
    conn_ = pending->conn;
    screenNumber_ = pending->screen;
    if (xcb_connection_has_error(conn_) != 0)
        return;
    try {
        StartWatchdog(deadline);
    } catch (const std::system_error&) {
        // Without a watchdog nothing bounds the calls: no connection at all.
        xcb_disconnect(conn_);
        conn_ = nullptr;
    }
}

void Connection::StartWatchdog(Clock::time_point deadline) {
    const int fd = xcb_get_file_descriptor(conn_);
    watchdog_ = std::thread([this, fd, deadline] {
        std::unique_lock lock(mutex_);
        if (!wake_.wait_until(lock, deadline, [&] { return closing_; }))
            ::shutdown(fd, SHUT_RDWR);
    });
}

Connection::~Connection() {
    if (watchdog_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        wake_.notify_all();
        watchdog_.join();
    }
    if (conn_ != nullptr)
        xcb_disconnect(conn_);
}

xcb_screen_t* Connection::Screen() const {
    if (!Ok())
        return nullptr;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
    for (int i = 0; it.rem > 0; ++i, xcb_screen_next(&it))
        if (i == screenNumber_)
            return it.data;
    return nullptr;
}

}  // namespace scenara::desktop::x11
