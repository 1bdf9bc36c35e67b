// When each icon appears in the tray host's panel, for bench/startup.py: it starts a program and
// reads the moment its icon was mapped inside the panel, the same way for every program, from the
// X server's own notice instead of by looking at the window tree again and again.
//
//     tray_watch <panel window id>
//
// Prints "ready" once it watches, then one line "<pid> <seconds>" for each window mapped inside
// one of the panel's sockets (the pid from the window's _NET_WM_PID, 0 without one; the seconds
// of CLOCK_MONOTONIC when the notice arrived). It ends when its standard input is closed.
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

namespace {

double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Freed {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, Freed>;

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

void Report(xcb_connection_t* c, xcb_atom_t pidAtom, xcb_window_t w, double at) {
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    std::uint32_t pid = 0;
    if (r && r->format == 32 && xcb_get_property_value_length(r.get()) == 4)
        std::memcpy(&pid, xcb_get_property_value(r.get()), 4);
    std::printf("%u %.6f\n", pid, at);
    std::fflush(stdout);
}

// Watches a socket's children; reports those already mapped (the socket may have been made and
// filled before the watch began).
void WatchSocket(xcb_connection_t* c, xcb_atom_t pidAtom, xcb_window_t socket) {
    const double at = Now();
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, socket, XCB_CW_EVENT_MASK, &mask);
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, socket), nullptr));
    if (!tree)
        return;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        Reply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr));
        if (a && a->map_state != XCB_MAP_STATE_UNMAPPED)
            Report(c, pidAtom, children[i], at);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tray_watch <panel window id>\n");
        return 2;
    }
    const auto panel = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "tray_watch: no X display\n");
        return 1;
    }
    const xcb_atom_t pidAtom = Atom(c, "_NET_WM_PID");
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, panel, XCB_CW_EVENT_MASK, &mask);
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, panel), nullptr));
    if (!tree) {
        std::fprintf(stderr, "tray_watch: no window %s\n", argv[1]);
        return 1;
    }
    const xcb_window_t* sockets = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
        WatchSocket(c, pidAtom, sockets[i]);
    std::printf("ready\n");
    std::fflush(stdout);

    pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            const double at = Now();
            const std::uint8_t type = e->response_type & 0x7F;
            if (type == XCB_CREATE_NOTIFY) {
                const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(e);
                if (created->parent == panel)
                    WatchSocket(c, pidAtom, created->window);
            } else if (type == XCB_MAP_NOTIFY) {
                const auto* mapped = reinterpret_cast<xcb_map_notify_event_t*>(e);
                if (mapped->event != panel)
                    Report(c, pidAtom, mapped->window, at);
            }
            std::free(e);
        }
        if (xcb_connection_has_error(c))
            return 1;
        xcb_flush(c);
        if (poll(fds, 2, -1) < 0)
            return 1;
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char byte;
            if (read(STDIN_FILENO, &byte, 1) <= 0)
                return 0;
        }
    }
}
