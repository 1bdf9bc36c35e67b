#pragma once

#include <gio/gio.h>

#include <string>

#include "platform/desktop/gio/GioRef.h"
#include "platform/desktop/gio/GioWorker.h"

namespace scenara::desktop::gio {

// A private connection to the session bus, for calls with a deadline. Private, because the
// shared one ends the whole process when the bus goes away, and keeps the first bus it found.
class SessionBus {
  public:
    // Connects to $DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus; never starts a bus.
    // Check Connected() before calling.
    explicit SessionBus(const Deadline& deadline);
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    bool Connected() const { return connection_ != nullptr; }

    // Calls `method` and waits for its reply until the deadline. `parameters` is a floating
    // reference (g_variant_new) and is taken. Returns the reply, or nullptr with `error` set.
    VariantPtr Call(const char* destination, const char* object, const char* interface,
                    const char* method, GVariant* parameters, const GVariantType* replyType,
                    ErrorPtr& error);

  private:
    const Deadline& deadline_;
    ObjectPtr<GDBusConnection> connection_;
};

}  // namespace scenara::desktop::gio
