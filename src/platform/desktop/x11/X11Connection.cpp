#include "platform/desktop/x11/X11Connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <system_error>

#include "platform/desktop/x11/X11Socket.h"

namespace scenara::desktop::x11 {

Connection::Connection(const std::string& displayName, Clock::time_point deadline) {
    // xcb_connect has no time limit of its own, and a thread left waiting in it could never be
    // joined: the socket is ours, connected without blocking, and the watchdog that shuts it
    // down at the deadline bounds the reading of the server's setup as it bounds every call.
    const int fd = ConnectDisplaySocket(displayName, deadline, screenNumber_);
    if (fd < 0)
        return;
    try {
        StartWatchdog(fd, deadline);
    } catch (const std::system_error&) {
        // Without a watchdog nothing bounds the calls: no connection at all.
        ::close(fd);
        return;
    }
    conn_ = ConnectOverSocket(fd, displayName);
}

void Connection::StartWatchdog(int fd, Clock::time_point deadline) {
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
