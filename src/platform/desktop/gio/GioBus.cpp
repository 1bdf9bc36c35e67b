/*
 * Opens a bus connection and makes blocking calls on it, all charged to one deadline that is held
 * by reference and so must outlive the object.
 */
#include "platform/desktop/gio/GioBus.h"

#include "platform/desktop/Desktop.h"

namespace scenara::desktop::gio {

SessionBus::SessionBus(const Deadline& deadline) : deadline_{deadline} {
    const std::string address = desktop::SessionBusAddress();
    // Returning here leaves connection_ null, as a failed connect does, so Connected() is false
    // either way.
    if (address.empty() || deadline_.Passed())
        return;
    const auto flags =
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    // Connecting has no timeout of its own; the callers run within RunWithin for that.
    connection_.reset(
        g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, nullptr));
}

SessionBus::~SessionBus() {
    if (connection_)
        g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
}

VariantPtr SessionBus::Call(const char* destination, const char* object, const char* interface,
                            const char* method, GVariant* parameters, const GVariantType* replyType,
                            ErrorPtr& error) {
    error.reset();
    // Sinking turns the floating reference into one that `owned` releases on every path, the early
    // return included.
    if (parameters)
        g_variant_ref_sink(parameters);
    VariantPtr owned{parameters};
    const int timeout = deadline_.RemainingMs();
    // GDBus reads a timeout of -1 as its own default, which could outlast the deadline, so spent
    // time stops here. A null connection gets the same timed-out error.
    if (!connection_ || timeout <= 0) {
        error.reset(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "no time left"));
        return nullptr;
    }
    GError* raw = nullptr;
    VariantPtr reply{g_dbus_connection_call_sync(connection_.get(), destination, object, interface,
                                                 method, owned.get(), replyType,
                                                 G_DBUS_CALL_FLAGS_NONE, timeout, nullptr, &raw)};
    error.reset(raw);
    return reply;
}

}  // namespace scenara::desktop::gio
