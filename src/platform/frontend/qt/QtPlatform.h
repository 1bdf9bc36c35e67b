#pragma once

#include <QIcon>
#include <QObject>
#include <QPoint>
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

// Where the next popup menu opens, instead of at the mouse pointer: a panel that asks for the
// menu says where (under Wayland the pointer that the program sees lies elsewhere).
// `focusFirst`: the click that opens it came to none of the program's windows, so that the
// program may hold no keyboard focus (see HoldKeyboardFor).
void PlaceNextPopup(QPoint global, bool focusFirst = false);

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
class StatusNotifierItem;
class XEmbedTrayIcon;

class QtNotifyIcon final : public QObject, public NotifyIcon {
  public:
    using Deliver =
        std::function<void(std::uint32_t hWnd, std::uint32_t callbackMessage, int mouseMessage)>;

    QtNotifyIcon();
    ~QtNotifyIcon() override;

    void SetDeliver(Deliver d) { deliver_ = std::move(d); }
    // Makes `icon` known under `handle`, for hIcon.
    void RegisterIcon(std::uint32_t handle, const QIcon& icon) { icons_[handle] = icon; }
    // The menu for tray hosts that draw an icon's menu themselves (StatusNotifierItem hosts),
    // and what runs when the user chooses an entry there; with an embedding tray, or a host
    // that asks for the menu, the program pops its menu up itself.
    void SetHostMenu(MenuItem* menu, std::function<void(MenuItem&)> choose) {
        hostMenu_ = menu;
        choose_ = std::move(choose);
    }

    bool Shell_NotifyIconA(std::uint32_t dwMessage, const NOTIFYICONDATA& data) override;
    bool HostPresent() const override;

  private:
    // An icon in an embedding tray (QSystemTrayIcon, or docked by us) or a StatusNotifierItem
    // host's panel.
    struct Shown {
        std::unique_ptr<QSystemTrayIcon> tray;
        std::unique_ptr<XEmbedTrayIcon> docked;
        std::unique_ptr<StatusNotifierItem> item;
    };
    enum class Host {
        Embedding,          // an embedding tray, or none
        StatusNotifier,     // a StatusNotifierItem host
        EmbeddingBesideSni  // a host whose items' clicks all open their menus, beside a tray
    };

    void Apply(Shown& icon, const NOTIFYICONDATA& data);
    std::unique_ptr<StatusNotifierItem> NewItem(const NOTIFYICONDATA& data);
    std::unique_ptr<XEmbedTrayIcon> NewDocked(const NOTIFYICONDATA& data);
    // Hands a mouse message of the icon to the window that `data` names, as its callback message.
    std::function<void(int)> Sender(const NOTIFYICONDATA& data);

    Deliver deliver_;
    std::map<std::uint32_t, QIcon> icons_;
    std::map<std::pair<std::uint32_t, std::uint32_t>, Shown> shown_;
    MenuItem* hostMenu_ = nullptr;
    std::function<void(MenuItem&)> choose_;
    Host host_ = Host::Embedding;
};

}  // namespace scenara
