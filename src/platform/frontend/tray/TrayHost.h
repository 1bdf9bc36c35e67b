#pragma once

#include <QIcon>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace scenara {

class MenuItem;

// Where the next popup menu opens, instead of at the mouse pointer: a tray host that says where
// its icon's menu was asked for leaves the place here (under Wayland the pointer that the program
// sees lies elsewhere), and the popup menu takes it. `focusFirst`: the click that opens it came to
// none of the program's windows, so that the program may hold no keyboard focus.
class PopupPlace {
  public:
    void Set(QPoint global, bool focusFirst = false) {
        at_ = global;
        focusFirst_ = focusFirst;
    }
    // The place left (else `pointer`) and whether to take the focus first; forgets both.
    std::pair<QPoint, bool> Take(QPoint pointer) {
        const std::pair<QPoint, bool> taken{at_.value_or(pointer), focusFirst_};
        at_.reset();
        focusFirst_ = false;
        return taken;
    }

  private:
    std::optional<QPoint> at_;
    bool focusFirst_ = false;
};

// What becomes of a tray icon's clicks: the window's mouse message for each (514 a left click,
// 515 a double click, 517 a right click, 520 a middle click).
using TrayClick = std::function<void(int mouseMessage)>;

// The menu for hosts that draw an icon's menu themselves, and what runs when the user chooses an
// entry there.
struct HostMenu {
    MenuItem* menu = nullptr;
    std::function<void(MenuItem&)> choose;
};

// One icon in a tray.
class TrayIcon {
  public:
    virtual ~TrayIcon() = default;
    virtual void SetIcon(const QIcon& icon) = 0;
    virtual void SetToolTip(const QString& plainText) = 0;
    // Puts the icon in the tray; false when the tray does not take it.
    virtual bool Show() = 0;
};

// One kind of tray, which makes the icons it shows.
class TrayHost {
  public:
    virtual ~TrayHost() = default;
    // Whether the desktop has this tray to show icons in.
    virtual bool Present() const = 0;
    // A new icon, not shown yet. Its clicks go to `click` (when it is set); a host that asks
    // for the menu at a place leaves it in the popup place first.
    virtual std::unique_ptr<TrayIcon> NewIcon(TrayClick click, const HostMenu& menu) = 0;
};

// The desktop's tray, found once: a panel's StatusNotifierItem host; the program's own icon
// docked in the embedding tray beside a host whose items' clicks all open their menus (GNOME
// Shell's AppIndicator extension); else Qt's own tray icon, in an embedding tray.
std::unique_ptr<TrayHost> FindTrayHost(PopupPlace& place);

}  // namespace scenara
