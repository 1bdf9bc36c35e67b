// The three tray hosts behind TrayHost, and the choice among them.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDeadlineTimer>
#include <QFile>
#include <QSystemTrayIcon>
#include <QTextDocument>
#include <QThread>

#include "platform/frontend/tray/StatusNotifierItem.h"
#include "platform/frontend/tray/TrayHost.h"
#include "platform/frontend/tray/XEmbedTrayIcon.h"

namespace scenara {
namespace {

constexpr int kLeftClick = 514, kDoubleClick = 515, kRightClick = 517, kMiddleClick = 520;

// A tooltip is taken as rich text when it looks like markup; a path such as "a<b>.jpg" must
// show as written.
QString PlainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

bool StatusNotifierHostRegistered() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QString service = QStringLiteral("org.kde.StatusNotifierWatcher");
    if (!bus.interface()->isServiceRegistered(service))
        return false;
    QDBusInterface watcher(service, QStringLiteral("/StatusNotifierWatcher"), service, bus);
    return watcher.isValid() && watcher.property("IsStatusNotifierHostRegistered").toBool();
}

// The name of the program that runs the StatusNotifierItem watcher, as the system knows it.
QString WatcherProgram() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return {};
    const uint pid =
        bus.interface()->servicePid(QStringLiteral("org.kde.StatusNotifierWatcher")).value();
    if (pid == 0)
        return {};
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(comm.readAll()).trimmed();
}

int MouseMessage(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
        case QSystemTrayIcon::Trigger:
            return kLeftClick;
        case QSystemTrayIcon::DoubleClick:
            return kDoubleClick;
        case QSystemTrayIcon::Context:
            return kRightClick;
        case QSystemTrayIcon::MiddleClick:
            return kMiddleClick;
        default:
            return 512;
    }
}

// A host's clicks as the window's mouse messages: the left and middle ones as they are, the
// right one by `context`, which leaves the place of the menu first.
template <class Clicks, class Context>
Clicks ClicksTo(const TrayClick& click, Context context) {
    Clicks clicks;
    if (click) {
        clicks.primary = [click] { click(kLeftClick); };
        clicks.secondary = [click] { click(kMiddleClick); };
        clicks.context = std::move(context);
    }
    return clicks;
}

// Qt's own icon, in an embedding tray (or none).
class QtTrayIcon final : public TrayIcon {
  public:
    explicit QtTrayIcon(TrayClick click) {
        if (click)
            QObject::connect(
                &icon_, &QSystemTrayIcon::activated, &icon_,
                [click](QSystemTrayIcon::ActivationReason r) { click(MouseMessage(r)); });
    }
    ~QtTrayIcon() override { icon_.hide(); }

    void SetIcon(const QIcon& icon) override { icon_.setIcon(icon); }
    void SetToolTip(const QString& tip) override { icon_.setToolTip(PlainToolTip(tip)); }
    bool Show() override {
        icon_.show();
        return true;
    }

  private:
    QSystemTrayIcon icon_;
};

class QtTrayHost final : public TrayHost {
  public:
    bool Present() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }
    std::unique_ptr<TrayIcon> NewIcon(TrayClick click, const HostMenu&) override {
        return std::make_unique<QtTrayIcon>(std::move(click));
    }
};

// The program's own icon, docked in the embedding tray.
class DockedTrayIcon final : public TrayIcon {
  public:
    explicit DockedTrayIcon(XEmbedTrayIcon::Clicks clicks) : icon_(std::move(clicks)) {}
    void SetIcon(const QIcon& icon) override { icon_.SetIcon(icon); }
    void SetToolTip(const QString& tip) override { icon_.setToolTip(PlainToolTip(tip)); }
    bool Show() override { return icon_.Dock(); }

  private:
    XEmbedTrayIcon icon_;
};

class DockedTrayHost final : public TrayHost {
  public:
    explicit DockedTrayHost(PopupPlace& place) : place_(place) {}
    bool Present() const override { return true; }
    std::unique_ptr<TrayIcon> NewIcon(TrayClick click, const HostMenu&) override {
        // Where the click was: the pointer that the program sees may lie elsewhere.
        return std::make_unique<DockedTrayIcon>(
            ClicksTo<XEmbedTrayIcon::Clicks>(click, [this, click](QPoint at) {
                place_.Set(at, true);
                click(kRightClick);
            }));
    }

  private:
    PopupPlace& place_;
};

// A StatusNotifierItem in a panel's host.
class ItemTrayIcon final : public TrayIcon {
  public:
    ItemTrayIcon(const HostMenu& menu, StatusNotifierItem::Clicks clicks)
        : item_(menu.menu, menu.choose, std::move(clicks)) {}
    void SetIcon(const QIcon& icon) override { item_.SetIcon(icon); }
    void SetToolTip(const QString& tip) override { item_.SetToolTip(tip); }
    bool Show() override { return item_.Show(); }

  private:
    StatusNotifierItem item_;
};

class ItemTrayHost final : public TrayHost {
  public:
    explicit ItemTrayHost(PopupPlace& place) : place_(place) {}
    bool Present() const override { return true; }
    std::unique_ptr<TrayIcon> NewIcon(TrayClick click, const HostMenu& menu) override {
        // The host asks for the menu at its place: the program's own popup opens there.
        return std::make_unique<ItemTrayIcon>(
            menu, ClicksTo<StatusNotifierItem::Clicks>(click, [this, click](int x, int y) {
                place_.Set(QPoint(x, y));
                click(kRightClick);
            }));
    }

  private:
    PopupPlace& place_;
};

}  // namespace

std::unique_ptr<TrayHost> FindTrayHost(PopupPlace& place) {
    if (!StatusNotifierHostRegistered())
        return std::make_unique<QtTrayHost>();
    // GNOME Shell's AppIndicator extension shows an item only with a menu, opens that menu on
    // every single click, left or right, and leaves only a double click to the program. Its
    // embedding tray passes each click on as it is: the icon goes there.
    // The extension makes that tray a moment after it has registered its watcher: a program
    // started with the session waits a little for it.
    if (WatcherProgram() == QStringLiteral("gnome-shell")) {
        const QDeadlineTimer deadline(2000);
        while (!XEmbedTrayIcon::TrayPresent() && !deadline.hasExpired()) QThread::msleep(50);
        if (XEmbedTrayIcon::TrayPresent())
            return std::make_unique<DockedTrayHost>(place);
    }
    return std::make_unique<ItemTrayHost>(place);
}

}  // namespace scenara
