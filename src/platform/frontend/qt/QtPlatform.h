#pragma once

#include <QIcon>
#include <QObject>
#include <QPoint>

#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "platform/Dialogs.h"
#include "platform/Foreground.h"
#include "platform/NotifyIcon.h"
#include "platform/Screen.h"
#include "platform/frontend/tray/TrayHost.h"

class QAction;
class QMenu;

namespace scenara {

// Message boxes, input boxes and the popup menu as Qt dialogs. The popup menu opens where the tray
// host left the place for it, else at the mouse pointer.
class QtDialogs final : public Dialogs {
  public:
    PopupPlace& NextPopup() { return nextPopup_; }

    int MsgBox(const std::string& text, int style, const std::string& title) override;
    std::string InputBox(const std::string& prompt, const std::string& title,
                         const std::string& defaultText) override;
    MenuItem* PopupMenu(MenuItem& menu) override;

  private:
    PopupPlace nextPopup_;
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
// The property of the form's window that holds its handle (the form's hWnd).
inline constexpr char kWindowHandleProperty[] = "scenaraWindowHandle";

class QtForeground final : public Foreground {
  public:
    bool SetForegroundWindow(std::uint32_t hWnd) override;
};

// The notification area through the desktop's tray host (TrayHost.h), found once. Mouse messages
// on an icon are handed to the deliverer as (hWnd, uCallbackMessage, mouse message number); a
// host that asks for the menu at a place leaves it in `popupPlace`.
class QtNotifyIcon final : public QObject, public NotifyIcon {
  public:
    using Deliver =
        std::function<void(std::uint32_t hWnd, std::uint32_t callbackMessage, int mouseMessage)>;

    explicit QtNotifyIcon(PopupPlace& popupPlace);
    ~QtNotifyIcon() override;

    void SetDeliver(Deliver d) { deliver_ = std::move(d); }
    // Makes `icon` known under `handle`, for hIcon.
    void RegisterIcon(std::uint32_t handle, const QIcon& icon) { icons_[handle] = icon; }
    // The menu for tray hosts that draw an icon's menu themselves (StatusNotifierItem hosts),
    // and what runs when the user chooses an entry there; with an embedding tray, or a host
    // that asks for the menu, the program pops its menu up itself.
    void SetHostMenu(MenuItem* menu, std::function<void(MenuItem&)> choose) {
        hostMenu_ = {menu, std::move(choose)};
    }

    bool Shell_NotifyIconA(std::uint32_t dwMessage, const NOTIFYICONDATA& data) override;
    bool HostPresent() const override;

  private:
    void Apply(TrayIcon& icon, const NOTIFYICONDATA& data);
    // Hands a mouse message of the icon to the window that `data` names, as its callback message.
    TrayClick Sender(const NOTIFYICONDATA& data);

    std::unique_ptr<TrayHost> host_;
    Deliver deliver_;
    std::map<std::uint32_t, QIcon> icons_;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::unique_ptr<TrayIcon>> shown_;
    HostMenu hostMenu_;
};

}  // namespace scenara
