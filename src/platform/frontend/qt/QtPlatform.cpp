#include "platform/frontend/qt/QtPlatform.h"

#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDeadlineTimer>
#include <QFile>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>

#include "platform/frontend/tray/StatusNotifierItem.h"
#include "platform/frontend/tray/XEmbedTrayIcon.h"
#include "platform/toolkit/Menu.h"

namespace scenara {
namespace {

QString FromUtf8(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QString PlainText(const std::string& s) {
    QString t = FromUtf8(s);
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t;
}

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
            return 514;  // left button up
        case QSystemTrayIcon::DoubleClick:
            return 515;  // left button double click
        case QSystemTrayIcon::Context:
            return 517;  // right button up
        case QSystemTrayIcon::MiddleClick:
            return 520;  // middle button up
        default:
            return 512;
    }
}

std::optional<QPoint>& NextPopup() {
    static std::optional<QPoint> place;
    return place;
}

bool& FocusBeforeNextPopup() {
    static bool focus = false;
    return focus;
}

// A popup takes the keyboard with a grab, which works while the program has the focus or on a
// plain X server. A compositor that runs X clients in Xwayland (mutter) gives the keyboard only
// to a window it manages and refuses X grabs: a popup opened from a tray icon while every
// window of the program is hidden would get no keys, and a keyboard user could not choose from
// it. A managed window the size of a point, under the popup, asks for the focus (with the time
// of the last event, the click, which the window manager takes as the user's own request); the
// keys then come to the program, which hands them to its open popup. Nothing when a window of
// the program is active already.
std::unique_ptr<QWidget> HoldKeyboardFor(QPoint at) {
    if (QApplication::activeWindow())
        return nullptr;
    auto holder = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    holder->setAttribute(Qt::WA_QuitOnClose, false);
    holder->setGeometry(at.x(), at.y(), 1, 1);
    holder->show();
    holder->activateWindow();
    return holder;
}

}  // namespace

void PlaceNextPopup(QPoint global, bool focusFirst) {
    NextPopup() = global;
    FocusBeforeNextPopup() = focusFirst;
}

int QtDialogs::MsgBox(const std::string& text, int style, const std::string& title) {
    QMessageBox box;
    box.setTextFormat(Qt::PlainText);
    box.setText(PlainText(text));
    box.setWindowTitle(FromUtf8(title));
    box.setWindowIcon(QApplication::windowIcon());
    switch (style & 0xF0) {
        case mb::IconError:
            box.setIcon(QMessageBox::Critical);
            break;
        case mb::IconQuestion:
            box.setIcon(QMessageBox::Question);
            break;
        case mb::IconExclamation:
            box.setIcon(QMessageBox::Warning);
            break;
        case mb::IconInformation:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            box.setIcon(QMessageBox::NoIcon);
            break;
    }
    const bool yesNo = (style & 0xF) == mb::YesNo;
    if (yesNo) {
        QPushButton* yes = box.addButton(QMessageBox::Yes);
        QPushButton* no = box.addButton(QMessageBox::No);
        box.setDefaultButton((style & mb::DefButton2) ? no : yes);
    } else {
        box.setDefaultButton(box.addButton(QMessageBox::Ok));
    }
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
    if (!yesNo)
        return mb::IdOK;
    return box.clickedButton() == box.button(QMessageBox::Yes) ? mb::IdYes : mb::IdNo;
}

std::string QtDialogs::InputBox(const std::string& prompt, const std::string& title,
                                const std::string& defaultText) {
    QInputDialog dialog;
    dialog.setWindowTitle(FromUtf8(title));
    dialog.setLabelText(PlainText(prompt));
    // A long prompt wraps at the width of an ordinary dialog instead of widening the box.
    if (auto* label = dialog.findChild<QLabel*>()) {
        label->setWordWrap(true);
        label->setMinimumWidth(QFontMetrics(label->font()).averageCharWidth() * 50);
    }
    dialog.setTextValue(FromUtf8(defaultText));
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.textValue().toStdString();
}

void FillMenu(QMenu& menu, MenuItem& tree) {
    for (MenuItem* item : tree.Children()) {
        if (!item->Children().empty()) {
            QMenu* sub = menu.addMenu(FromUtf8(item->Caption()));
            sub->setObjectName(QString::fromStdString(item->Name()));
            FillMenu(*sub, *item);
            continue;
        }
        QAction* action = menu.addAction(FromUtf8(item->Caption()));
        action->setObjectName(QString::fromStdString(item->Name()));
        action->setData(QVariant::fromValue(static_cast<void*>(item)));
    }
}

MenuItem* MenuItemOf(const QAction* action) {
    return action ? static_cast<MenuItem*>(action->data().value<void*>()) : nullptr;
}

MenuItem* QtDialogs::PopupMenu(MenuItem& tree) {
    QMenu menu;
    menu.setObjectName(QString::fromStdString(tree.Name()));
    FillMenu(menu, tree);
    const QPoint at = NextPopup().value_or(QCursor::pos());
    NextPopup().reset();
    const std::unique_ptr<QWidget> holder =
        std::exchange(FocusBeforeNextPopup(), false) ? HoldKeyboardFor(at) : nullptr;
    // Polished and sized before it is shown, so that its window is made where it opens: made
    // first with the style's and fonts' first use, it would show at the screen's corner before
    // it moved.
    menu.ensurePolished();
    menu.adjustSize();
    menu.move(at);
    return MenuItemOf(menu.exec(at));
}

double QtScreen::TwipsPerPixelX() const {
    const QScreen* s = QGuiApplication::primaryScreen();
    return s && s->logicalDotsPerInchX() > 0 ? 1440.0 / s->logicalDotsPerInchX() : 15.0;
}

ScreenSize LargestScreen() {
    ScreenSize largest;
    for (const QScreen* s : QGuiApplication::screens()) {
        const QSize size = s->geometry().size() * s->devicePixelRatio();
        if (static_cast<long long>(size.width()) * size.height() >
            static_cast<long long>(largest.width) * largest.height)
            largest = {size.width(), size.height()};
    }
    return largest;
}

double QtScreen::TwipsPerPixelY() const {
    const QScreen* s = QGuiApplication::primaryScreen();
    return s && s->logicalDotsPerInchY() > 0 ? 1440.0 / s->logicalDotsPerInchY() : 15.0;
}

bool QtForeground::SetForegroundWindow(std::uint32_t hWnd) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->testAttribute(Qt::WA_WState_Created))
            continue;
        if (static_cast<std::uint32_t>(w->winId()) != hWnd)
            continue;
        if (!w->isVisible())
            return false;
        w->raise();
        w->activateWindow();
        return true;
    }
    return false;
}

QtNotifyIcon::QtNotifyIcon() {
    if (!StatusNotifierHostRegistered())
        return;
    host_ = Host::StatusNotifier;
    // GNOME Shell's AppIndicator extension shows an item only with a menu, opens that menu on
    // every single click, left or right, and leaves only a double click to the program. Its
    // embedding tray passes each click on as it is: the icon goes there.
    // The extension makes that tray a moment after it has registered its watcher: a program
    // started with the session waits a little for it.
    if (WatcherProgram() == QStringLiteral("gnome-shell")) {
        const QDeadlineTimer deadline(2000);
        while (!XEmbedTrayIcon::TrayPresent() && !deadline.hasExpired()) QThread::msleep(50);
        if (XEmbedTrayIcon::TrayPresent())
            host_ = Host::EmbeddingBesideSni;
    }
}
QtNotifyIcon::~QtNotifyIcon() = default;

bool QtNotifyIcon::HostPresent() const {
    return host_ != Host::Embedding || QSystemTrayIcon::isSystemTrayAvailable();
}

void QtNotifyIcon::Apply(Shown& shown, const NOTIFYICONDATA& data) {
    QIcon icon;
    if (data.uFlags & NIF_ICON) {
        auto it = icons_.find(data.hIcon);
        if (it != icons_.end())
            icon = it->second;
        if (shown.tray)
            shown.tray->setIcon(icon);
        if (shown.docked)
            shown.docked->SetIcon(icon);
        if (shown.item)
            shown.item->SetIcon(icon);
    }
    if (data.uFlags & NIF_TIP) {
        const QString tip = FromUtf8(TipText(data));
        if (shown.tray)
            shown.tray->setToolTip(PlainToolTip(tip));
        if (shown.docked)
            shown.docked->setToolTip(PlainToolTip(tip));
        if (shown.item)
            shown.item->SetToolTip(tip);
    }
}

std::function<void(int)> QtNotifyIcon::Sender(const NOTIFYICONDATA& data) {
    const std::uint32_t hWnd = data.hWnd, message = data.uCallbackMessage;
    return [this, hWnd, message](int mouseMessage) {
        if (deliver_)
            deliver_(hWnd, message, mouseMessage);
    };
}

std::unique_ptr<XEmbedTrayIcon> QtNotifyIcon::NewDocked(const NOTIFYICONDATA& data) {
    XEmbedTrayIcon::Clicks clicks;
    if (data.uFlags & NIF_MESSAGE) {
        auto send = Sender(data);
        clicks.primary = [send] { send(MouseMessage(QSystemTrayIcon::Trigger)); };
        clicks.secondary = [send] { send(MouseMessage(QSystemTrayIcon::MiddleClick)); };
        // Where the click was: the pointer that the program sees may lie elsewhere.
        clicks.context = [send](QPoint at) {
            PlaceNextPopup(at, true);
            send(MouseMessage(QSystemTrayIcon::Context));
        };
    }
    return std::make_unique<XEmbedTrayIcon>(std::move(clicks));
}

std::unique_ptr<StatusNotifierItem> QtNotifyIcon::NewItem(const NOTIFYICONDATA& data) {
    StatusNotifierItem::Clicks clicks;
    if (data.uFlags & NIF_MESSAGE) {
        auto send = Sender(data);
        clicks.primary = [send] { send(MouseMessage(QSystemTrayIcon::Trigger)); };
        clicks.secondary = [send] { send(MouseMessage(QSystemTrayIcon::MiddleClick)); };
        // The host asks for the menu at its place: the program's own popup opens there.
        clicks.context = [send](int x, int y) {
            PlaceNextPopup(QPoint(x, y));
            send(MouseMessage(QSystemTrayIcon::Context));
        };
    }
    auto item = std::make_unique<StatusNotifierItem>(hostMenu_, choose_, std::move(clicks));
    return item;
}

bool QtNotifyIcon::Shell_NotifyIconA(std::uint32_t dwMessage, const NOTIFYICONDATA& data) {
    const auto id = std::make_pair(data.hWnd, data.uID);
    auto it = shown_.find(id);
    switch (dwMessage) {
        case NIM_ADD: {
            if (it != shown_.end())
                return false;
            Shown shown;
            if (host_ == Host::StatusNotifier) {
                shown.item = NewItem(data);
                Apply(shown, data);
                if (!shown.item->Show())
                    return false;
            } else if (host_ == Host::EmbeddingBesideSni) {
                shown.docked = NewDocked(data);
                Apply(shown, data);
                if (!shown.docked->Dock())
                    return false;
            } else {
                shown.tray = std::make_unique<QSystemTrayIcon>();
                Apply(shown, data);
                if (data.uFlags & NIF_MESSAGE) {
                    const std::uint32_t hWnd = data.hWnd, message = data.uCallbackMessage;
                    QObject::connect(shown.tray.get(), &QSystemTrayIcon::activated, this,
                                     [this, hWnd, message](QSystemTrayIcon::ActivationReason r) {
                                         if (deliver_)
                                             deliver_(hWnd, message, MouseMessage(r));
                                     });
                }
                shown.tray->show();
            }
            shown_.emplace(id, std::move(shown));
            return true;
        }
        case NIM_MODIFY:
            if (it == shown_.end())
                return false;
            Apply(it->second, data);
            return true;
        case NIM_DELETE: {
            if (it == shown_.end())
                return false;
            // The removal may come from a handler of this very icon's click, and hiding the
            // icon destroys the widget that is handling it: the icon goes once control is back
            // in the event loop.
            QSystemTrayIcon* icon = it->second.tray.release();
            XEmbedTrayIcon* docked = it->second.docked.release();
            StatusNotifierItem* item = it->second.item.release();
            shown_.erase(it);
            QTimer::singleShot(0, this, [icon, docked, item] {
                if (icon) {
                    icon->hide();
                    delete icon;
                }
                delete docked;
                delete item;
            });
            return true;
        }
        default:
            return false;
    }
}

}  // namespace scenara
