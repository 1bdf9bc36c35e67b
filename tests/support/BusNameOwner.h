/*
 * Asks the bus daemon for the process id behind a name in one blocking call with a timeout of 5000
 * ms, and turns a missing bus, an error reply or a timeout into 0.
 */
#pragma once

#include <gio/gio.h>
#include <sys/types.h>

namespace scenara::test {

// The process that owns `name` on the session bus; 0 when nobody does.
inline pid_t BusNameOwner(const char* name) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return 0;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetConnectionUnixProcessID", g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    // Gives up only our reference to the shared connection; the reply does not depend on it.
    g_object_unref(bus);
    if (!reply)
        return 0;
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    return static_cast<pid_t>(pid);
}

}  // namespace scenara::test
