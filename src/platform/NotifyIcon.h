#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace scenara {

// The notification-icon record in its 88-byte form. The tip is held as 64 characters (Unicode
// code points); the layer that talks to a system with 8-bit tips converts it on the way.
struct NOTIFYICONDATA {
    std::uint32_t cbSize = 0;
    std::uint32_t hWnd = 0;
    std::uint32_t uID = 0;
    std::uint32_t uFlags = 0;
    std::uint32_t uCallbackMessage = 0;
    std::uint32_t hIcon = 0;
    std::array<char32_t, 64> szTip{};
};

// The messages of Shell_NotifyIconA (the values of the system's NIM_ADD, NIM_MODIFY and
// NIM_DELETE) and the record's flags (NIF_MESSAGE, NIF_ICON, NIF_TIP), in names of their own.
namespace nim {
inline constexpr std::uint32_t Add = 0;
inline constexpr std::uint32_t Modify = 1;
inline constexpr std::uint32_t Delete = 2;
}  // namespace nim
namespace nif {
inline constexpr std::uint32_t Message = 1;
inline constexpr std::uint32_t Icon = 2;
inline constexpr std::uint32_t Tip = 4;
}  // namespace nif

// The tip of `record` as shown: the field up to its first NUL, as UTF-8.
std::string TipText(const NOTIFYICONDATA& record);

// The notification area (tray).
class NotifyIcon {
  public:
    virtual ~NotifyIcon() = default;

    // nim::Add shows the icon `hIcon` for (`hWnd`, `uID`) with the tip `szTip` up to its first NUL
    // and sends the icon's mouse messages to `hWnd` as `uCallbackMessage`; nim::Modify replaces the
    // tip (and icon) of the icon already shown; nim::Delete removes it. Returns false, changing
    // nothing, when the message cannot be carried out: adding an icon already there, modifying or
    // deleting one that is not there.
    virtual bool Shell_NotifyIconA(std::uint32_t dwMessage, const NOTIFYICONDATA& data) = 0;

    // Whether the desktop has a notification area at all. Without one, an added icon cannot be
    // seen and the program has to stay reachable through its window.
    virtual bool HostPresent() const = 0;
};

}  // namespace scenara
