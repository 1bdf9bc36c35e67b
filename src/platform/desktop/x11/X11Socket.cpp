/*
 * Opens the stream socket to an X server, then hands it to xcb with the matching authorisation
 * entry. ConnectDisplaySocket parses the display name, chooses a local or a TCP address and
 * returns a connected descriptor; ConnectOverSocket builds the xcb connection on it. Both need the
 * same display name, as the second parses it again for the host and display number of the
 * Xauthority lookup. The socket attempts within one call share a single deadline.
 */
#include "platform/desktop/x11/X11Socket.h"

#include <X11/X.h>
#include <X11/Xauth.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace scenara::desktop::x11 {
namespace {

using Clock = std::chrono::steady_clock;

// Connects `fd` to `address` without blocking past `deadline`; closes it on failure.
int ConnectBy(int fd, const sockaddr* address, socklen_t length, Clock::time_point deadline) {
    if (fd < 0)
        return -1;
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(fd, address, length);
    if (rc != 0 && (errno == EINPROGRESS || errno == EAGAIN)) {
        for (;;) {
            // The time left is worked out anew each round, so a signal that interrupts poll does
            // not extend the wait. Less than a millisecond is cut to 0 and counts as expired.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd p{fd, POLLOUT, 0};
            const int ready = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
            if (ready < 0 && errno == EINTR)
                continue;
            // A connection attempt that has ended may still have failed: SO_ERROR holds the
            // outcome, such as ECONNREFUSED.
            int error = ready > 0 ? 0 : ETIMEDOUT;
            socklen_t size = sizeof error;
            if (ready > 0)
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
            rc = error == 0 ? 0 : -1;
            break;
        }
    }
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, flags);  // xcb waits with poll on a blocking socket
    return fd;
}

int ConnectLocal(int display, Clock::time_point deadline) {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(display);
    for (const bool abstract : {true, false}) {
#ifndef __linux__
        if (abstract)
            continue;
#endif
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::size_t at = abstract ? 1 : 0;  // an abstract name starts with a NUL
        if (at + path.size() >= sizeof address.sun_path)
            return -1;
        std::memcpy(address.sun_path + at, path.data(), path.size());
        // Every byte within the length is part of an abstract name, so the length must stop at the
        // last character: for display 0 that is the leading NUL and the 17 characters of the path.
        // The size of the whole structure would name another socket.
        const auto length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at + path.size());
        const int fd = ConnectBy(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0),
                                 reinterpret_cast<const sockaddr*>(&address), length, deadline);
        if (fd >= 0)
            return fd;
    }
    return -1;
}

int ConnectTcp(const std::string& host, int display, Clock::time_point deadline) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // Display 10 is reached at port 6010.
    if (::getaddrinfo(host.c_str(), std::to_string(6000 + display).c_str(), &hints, &found) != 0)
        return -1;
    int fd = -1;
    // Tries the resolved addresses in order until one connects; time spent on one is gone for the
    // next.
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next)
        fd = ConnectBy(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol),
                       a->ai_addr, a->ai_addrlen, deadline);
    ::freeaddrinfo(found);
    return fd;
}

struct Parsed {
    bool ok = false;
    std::string host;
    int display = 0, screen = 0;
};

Parsed Parse(const std::string& displayName) {
    Parsed p;
    char* host = nullptr;
    // A null name makes xcb read $DISPLAY. The host comes back in malloc'd memory, to be freed
    // here. The name far:1.2 gives host far, display 1 and screen 2.
    p.ok = xcb_parse_display(displayName.empty() ? nullptr : displayName.c_str(), &host, &p.display,
                             &p.screen) != 0;
    if (host) {
        p.host = host;
        std::free(host);
    }
    return p;
}

bool IsLocal(const std::string& host) {
    return host.empty() || host == "unix";
}

}  // namespace

int ConnectDisplaySocket(const std::string& displayName, Clock::time_point deadline, int& screen) {
    const Parsed p = Parse(displayName);
    if (!p.ok || p.host.find('/') != std::string::npos)
        return -1;  // a launchd socket path, or no display at all
    // Set before connecting, so it changes even when the connection then fails; a refused name
    // leaves it alone.
    screen = p.screen;
    return IsLocal(p.host) ? ConnectLocal(p.display, deadline)
                           : ConnectTcp(p.host, p.display, deadline);
}

xcb_connection_t* ConnectOverSocket(int fd, const std::string& displayName) {
    const Parsed p = Parse(displayName);
    // libXau finds the file through a buffer of its own, shared by every caller in the process.
    static std::mutex xau;
    Xauth* entry = nullptr;
    if (p.ok) {
        // The entry is found by the server's address as the socket reached it; a local socket,
        // or TCP to this machine (a forwarded display), goes by this machine's name.
        char hostname[256] = {};
        ::gethostname(hostname, sizeof hostname - 1);
        unsigned short family = FamilyLocal;
        std::string address = hostname;
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        if (!IsLocal(p.host) &&
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0) {
            if (peer.ss_family == AF_INET) {
                const auto& in = reinterpret_cast<const sockaddr_in&>(peer).sin_addr;
                // A first byte of 127 is loopback, as with localhost:10.0, and keeps the local
                // family and host name. Another peer is looked up by its raw address bytes in
                // network order, not by text.
                if ((ntohl(in.s_addr) >> 24) != 127) {
                    family = FamilyInternet;
                    address.assign(reinterpret_cast<const char*>(&in), sizeof in);
                }
            } else if (peer.ss_family == AF_INET6) {
                const auto& in = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr;
                if (!IN6_IS_ADDR_LOOPBACK(&in)) {
                    family = FamilyInternet6;
                    address.assign(reinterpret_cast<const char*>(&in), sizeof in);
                }
            }
        }
        const std::string number = std::to_string(p.display);
        char type[] = "MIT-MAGIC-COOKIE-1";
        char* types[] = {type};
        int lengths[] = {static_cast<int>(sizeof type - 1)};
        // The lock is needed for the lookup alone: the entry returned is an allocated copy, owned
        // here until it is disposed of.
        const std::lock_guard lock(xau);
        entry = XauGetBestAuthByAddr(family, static_cast<unsigned short>(address.size()),
                                     address.data(), static_cast<unsigned short>(number.size()),
                                     number.c_str(), 1, types, lengths);
    }
    xcb_auth_info_t auth{};
    if (entry) {
        auth.namelen = entry->name_length;
        auth.name = entry->name;
        auth.datalen = entry->data_length;
        auth.data = entry->data;
    }
    // The name and data in auth point into the entry, so it can be released only after this call.
    // With no entry the connection is tried without authorisation.
    xcb_connection_t* conn = xcb_connect_to_fd(fd, entry ? &auth : nullptr);
    if (entry)
        XauDisposeAuth(entry);
    return conn;
}

}  // namespace scenara::desktop::x11
