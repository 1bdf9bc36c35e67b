#pragma once

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>

#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "platform/Dialogs.h"
#include "platform/Foreground.h"
#include "platform/NotifyIcon.h"
#include "platform/Screen.h"

class QAction;
class QMenu;

namespace scenara {

// Message boxes, input boxes and the popup menu as Qt dialogs.
class QtDialogs final : public Dialogs {
  public:
    int MsgBox(const std::string& text, int style, const std::string& title) override;
    std::string InputBox(const std::string& prompt, const std::string& title,
                         const std::string& defaultText) override;
    MenuItem* PopupMenu(MenuItem& menu) override;
};

// Builds a QMenu for the entries of `tree` under `menu`; each action carries its MenuItem.
void FillMenu(QMenu& menu, MenuItem& tree);
MenuItem* MenuItemOf(const QAction* action);

class QtScreen final : public Screen {
  public:
    double TwipsPerPixelX() const override;
    double TwipsPerPixelY() const override;
};

// The size of the largest screen, in its device pixels; unknown without a screen.
ScreenSize LargestScreen();

// Brings the top-level widget whose native window is `hWnd` to the front.
class QtForeground final : public Foreground {
  public:
    bool SetForegroundWindow(std::uint32_t hWnd) override;
};

// The notification area through QSystemTrayIcon. Mouse messages on an icon are handed to the
// deliverer as (hWnd, uCallbackMessage, mouse message number).
class QtNotifyIcon final : public QObject, public NotifyIcon {
  public:
    using Deliver =
        std::function<void(std::uint32_t hWnd, std::uint32_t callbackMessage, int mouseMessage)>;

    QtNotifyIcon();
    ~QtNotifyIcon() override;

    void SetDeliver(Deliver d) { deliver_ = std::move(d); }
    // Makes `icon` known under `handle`, for hIcon.
    void RegisterIcon(std::uint32_t handle, const QIcon& icon) { icons_[handle] = icon; }
    // A menu for tray hosts that show an icon's menu themselves (StatusNotifierItem); with an
    // embedding tray the program pops its menu up itself.
    void SetHostMenu(QMenu* menu) { hostMenu_ = menu; }

    bool Shell_NotifyIconA(std::uint32_t dwMessage, const NOTIFYICONDATA& data) override;
    bool HostPresent() const override;

  private:
    void Apply(QSystemTrayIcon& icon, const NOTIFYICONDATA& data);

    Deliver deliver_;
    std::map<std::uint32_t, QIcon> icons_;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::unique_ptr<QSystemTrayIcon>> shown_;
    QMenu* hostMenu_ = nullptr;
    bool statusNotifierHost_ = false;
};

}  // namespace scenara
