// The session bus as the desktop's detection asks it: its address and the names owned on it.
// Through libdbus, which the toolkit's own bus support has loaded already: asking once at the
// first change costs no GIO type system, worker thread or main context for the program's life.
#include <dbus/dbus.h>
#include <poll.h>
#include <sys/stat.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>

#include "platform/desktop/Desktop.h"

namespace scenara::desktop {

std::string SessionBusAddress() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return address;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return {};
    const std::string socket = std::string(runtime) + "/bus";
    struct stat st {};
    if (::stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
        return {};
    char* escaped = dbus_address_escape_value(socket.c_str());
    if (!escaped)
        return {};
    std::string address = std::string("unix:path=") + escaped;
    dbus_free(escaped);
    return address;
}

namespace {

// A call to the bus itself, waited for until `deadline`; nullptr when it failed or the time ran
// out. The wait is our own poll of the socket, so that it holds while the connection is still
// being authenticated too (libdbus's own wait blocks without end there).
DBusMessage* CallBus(DBusConnection* connection, const char* method,
                     std::chrono::steady_clock::time_point deadline) {
    DBusMessage* call = dbus_message_new_method_call(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method);
    if (!call)
        return nullptr;
    DBusPendingCall* pending = nullptr;
    const bool sent =
        dbus_connection_send_with_reply(connection, call, &pending, DBUS_TIMEOUT_INFINITE) &&
        pending;
    dbus_message_unref(call);
    if (!sent)
        return nullptr;
    int fd = -1;
    dbus_connection_get_socket(connection, &fd);
    for (;;) {
        // Without waiting: what can be written is, what has come is read and handed out (a
        // reply completes its call there).
        if (!dbus_connection_read_write(connection, 0))
            break;  // disconnected
        while (dbus_connection_dispatch(connection) == DBUS_DISPATCH_DATA_REMAINS) {
        }
        if (dbus_pending_call_get_completed(pending))
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0 || fd < 0)
            break;
        pollfd ready{fd, POLLIN, 0};
        if (dbus_connection_has_messages_to_send(connection))
            ready.events |= POLLOUT;
        if (::poll(&ready, 1, static_cast<int>(std::min<long long>(left, INT_MAX))) < 0 &&
            errno != EINTR)
            break;
    }
    DBusMessage* reply =
        dbus_pending_call_get_completed(pending) ? dbus_pending_call_steal_reply(pending) : nullptr;
    if (!reply)
        dbus_pending_call_cancel(pending);
    dbus_pending_call_unref(pending);
    if (reply && dbus_message_get_type(reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN) {
        dbus_message_unref(reply);
        return nullptr;
    }
    return reply;
}

}  // namespace

std::vector<std::string> ListBusNames(const std::string& address, std::chrono::milliseconds limit) {
    std::vector<std::string> names;
    if (address.empty())
        return names;
    const auto deadline = std::chrono::steady_clock::now() + limit;

    // A private connection: the shared session connection could start a bus (autolaunch) and
    // would quit the program if the bus went away.
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = dbus_connection_open_private(address.c_str(), &error);
    dbus_error_free(&error);
    if (!connection)
        return names;
    dbus_connection_set_exit_on_disconnect(connection, FALSE);

    // A message bus answers nothing before its Hello.
    if (DBusMessage* hello = CallBus(connection, "Hello", deadline)) {
        dbus_message_unref(hello);
        if (DBusMessage* reply = CallBus(connection, "ListNames", deadline)) {
            DBusMessageIter args;
            if (dbus_message_iter_init(reply, &args) &&
                dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_ARRAY &&
                dbus_message_iter_get_element_type(&args) == DBUS_TYPE_STRING) {
                DBusMessageIter item;
                dbus_message_iter_recurse(&args, &item);
                while (dbus_message_iter_get_arg_type(&item) == DBUS_TYPE_STRING) {
                    const char* name = nullptr;
                    dbus_message_iter_get_basic(&item, &name);
                    names.emplace_back(name);
                    dbus_message_iter_next(&item);
                }
            }
            dbus_message_unref(reply);
        }
    }
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
    return names;
}

}  // namespace scenara::desktop
