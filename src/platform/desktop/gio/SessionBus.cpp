// The session bus as the desktop's detection asks it: its address and the names owned on it.
#include <gio/gio.h>
#include <sys/stat.h>

#include <algorithm>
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
    gchar* escaped = g_dbus_address_escape_value(socket.c_str());
    std::string address = std::string("unix:path=") + escaped;
    g_free(escaped);
    return address;
}

namespace {

// One asynchronous GDBus step, run in a private main context until it has finished.
struct Pending {
    bool done = false;
    GDBusConnection* connection = nullptr;
    GVariant* reply = nullptr;
};

void OnConnected(GObject*, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    pending->connection = g_dbus_connection_new_for_address_finish(result, nullptr);
    pending->done = true;
}

void OnReply(GObject* source, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    pending->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    pending->done = true;
}

gboolean OnTimeLimit(gpointer cancellable) {
    g_cancellable_cancel(static_cast<GCancellable*>(cancellable));
    return G_SOURCE_REMOVE;
}

void RunUntilDone(GMainContext* context, Pending& pending) {
    while (!pending.done) g_main_context_iteration(context, TRUE);
}

}  // namespace

std::vector<std::string> ListBusNames(const std::string& address, std::chrono::milliseconds limit) {
    std::vector<std::string> names;
    if (address.empty())
        return names;
    const auto ms = static_cast<guint>(std::clamp<long long>(limit.count(), 0, G_MAXINT));
    const auto started = g_get_monotonic_time();

    // A private connection in a private context: the shared session connection could start a
    // bus (autolaunch) and would quit the program if the bus went away.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GCancellable* cancellable = g_cancellable_new();
    GSource* timer = g_timeout_source_new(ms);
    g_source_set_callback(timer, OnTimeLimit, cancellable, nullptr);
    g_source_attach(timer, context);

    Pending connecting;
    g_dbus_connection_new_for_address(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable, OnConnected, &connecting);
    RunUntilDone(context, connecting);

    if (GDBusConnection* connection = connecting.connection) {
        const gint64 spentMs = (g_get_monotonic_time() - started) / 1000;
        const gint left = static_cast<gint>(std::max<gint64>(1, ms - spentMs));
        Pending listing;
        g_dbus_connection_call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "ListNames", nullptr, G_VARIANT_TYPE("(as)"),
                               G_DBUS_CALL_FLAGS_NONE, left, cancellable, OnReply, &listing);
        RunUntilDone(context, listing);
        if (listing.reply) {
            GVariantIter* iter = nullptr;
            g_variant_get(listing.reply, "(as)", &iter);
            const gchar* name = nullptr;
            while (g_variant_iter_loop(iter, "&s", &name)) names.emplace_back(name);
            g_variant_iter_free(iter);
            g_variant_unref(listing.reply);
        }
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
    }

    g_source_destroy(timer);
    g_source_unref(timer);
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_object_unref(cancellable);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return names;
}

}  // namespace scenara::desktop
