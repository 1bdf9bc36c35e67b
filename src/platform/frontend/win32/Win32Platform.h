#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "platform/Dialogs.h"
#include "platform/Foreground.h"
#include "platform/NotifyIcon.h"
#include "platform/Screen.h"

// The handle types of <windows.h>, declared as it declares them, so that this header needs none
// of its macros.
struct HWND__;
struct HICON__;

namespace scenara {

// Message boxes with MessageBoxW, the input box as a dialog built in memory, and the popup menu
// with TrackPopupMenu. Each runs its own modal loop.
class Win32Dialogs final : public Dialogs {
  public:
    // The window that owns the popup menu and takes the foreground for it.
    void SetMenuOwner(HWND__* owner) { menuOwner_ = owner; }

    int MsgBox(const std::string& text, int style, const std::string& title) override;
    std::string InputBox(const std::string& prompt, const std::string& title,
                         const std::string& defaultText) override;
    MenuItem* PopupMenu(MenuItem& menu) override;

  private:
    HWND__* menuOwner_ = nullptr;
};

// The screen's logical dots per inch, from the screen's device context.
class Win32Screen final : public Screen {
  public:
    double TwipsPerPixelX() const override;
    double TwipsPerPixelY() const override;
};

// The size of the largest monitor, in pixels: from EnumDisplayMonitors, else the primary
// screen's metrics; unknown when neither gives one.
ScreenSize LargestMonitor();

class Win32Foreground final : public Foreground {
  public:
    bool SetForegroundWindow(std::uint32_t hWnd) override;
};

// The notification area through the shell's own Shell_NotifyIconA (Shell_NotifyIconW for a tip
// outside ASCII). The record's window is the real window whose handle the number is; its icon
// is one that RegisterIcon made known under its number. The shell is given a callback message of
// this layer's own, kCallbackMessage, so that the icon's notifications never look like the
// window's own mouse messages; CallbackOf tells the message the program asked for, which the
// front-end then makes of it. Each icon shown is remembered with its latest tip, so that AddAgain
// can show it again in a notification area that was made anew (the shell's TaskbarCreated).
class Win32NotifyIcon final : public NotifyIcon {
  public:
    // WM_APP + 3: the message the shell sends with the icon's id as wParam and the mouse message
    // on the icon as lParam.
    static constexpr unsigned kCallbackMessage = 0x8003;

    void RegisterIcon(std::uint32_t handle, HICON__* icon) { icons_[handle] = icon; }

    bool Shell_NotifyIconA(std::uint32_t dwMessage, const NOTIFYICONDATA& data) override;
    bool HostPresent() const override;

    // The callback message of the icon (`hWnd`, `uID`) shown with nif::Message; 0 for none.
    std::uint32_t CallbackOf(std::uint32_t hWnd, std::uint32_t uID) const;
    // Adds every icon shown again, each with its latest tip and icon.
    void AddAgain();

  private:
    bool Send(std::uint32_t dwMessage, const NOTIFYICONDATA& data);

    std::map<std::uint32_t, HICON__*> icons_;
    std::map<std::pair<std::uint32_t, std::uint32_t>, NOTIFYICONDATA> shown_;
};

// The window that a number from Form::HWnd() names: window handles are 32-bit values, widened by
// sign extension.
HWND__* WindowOf(std::uint32_t hWnd);
std::uint32_t NumberOf(HWND__* window);

}  // namespace scenara
