// Built in place of gio/ when the program is built without GIO: the session bus is not asked.
// (The desktops whose settings live behind GSettings are not served: the program is handed
// MakeAbsentGioBackend.)
#include "platform/desktop/Desktop.h"

namespace scenara::desktop {

std::string SessionBusAddress() {
    return {};
}

std::vector<std::string> ListBusNames(const std::string&, std::chrono::milliseconds) {
    return {};
}

}  // namespace scenara::desktop
