#include "platform/frontend/qt/QtPlatform.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/frontend/qt/X11Window.h"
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

namespace {

// Once the menu has gone, and with it what the event loop deletes after it, the pages its first
// opening took for the style's and the fonts' caches and freed go back to the system, as after a
// change: glibc keeps them otherwise.
struct GiveBackAfterMenu {
    ~GiveBackAfterMenu() {
#if defined(__GLIBC__)
        QTimer::singleShot(0, [] { ::malloc_trim(0); });
#endif
    }
};

}  // namespace

MenuItem* QtDialogs::PopupMenu(MenuItem& tree) {
    const GiveBackAfterMenu giveBack;
    QMenu menu;
    menu.setObjectName(QString::fromStdString(tree.Name()));
    FillMenu(menu, tree);
    const auto [at, focusFirst] = nextPopup_.Take(QCursor::pos());
    const std::unique_ptr<QWidget> holder = focusFirst ? HoldKeyboardFor(at) : nullptr;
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
        const QVariant handle = w->property(kWindowHandleProperty);
        if (!handle.isValid() || handle.value<std::uint32_t>() != hWnd)
            continue;
        if (!w->isVisible())
            return false;
        w->raise();
        w->activateWindow();
        return true;
    }
    return false;
}

QtNotifyIcon::QtNotifyIcon(PopupPlace& popupPlace) : host_(FindTrayHost(popupPlace)) {}
QtNotifyIcon::~QtNotifyIcon() = default;

bool QtNotifyIcon::HostPresent() const {
    return host_->Present();
}

void QtNotifyIcon::Apply(TrayIcon& shown, const NOTIFYICONDATA& data) {
    if (data.uFlags & nif::Icon) {
        auto it = icons_.find(data.hIcon);
        shown.SetIcon(it != icons_.end() ? it->second : QIcon());
    }
    if (data.uFlags & nif::Tip)
        shown.SetToolTip(FromUtf8(TipText(data)));
}

TrayClick QtNotifyIcon::Sender(const NOTIFYICONDATA& data) {
    if (!(data.uFlags & nif::Message))
        return {};
    const std::uint32_t hWnd = data.hWnd, message = data.uCallbackMessage;
    return [this, hWnd, message](int mouseMessage) {
        if (deliver_)
            deliver_(hWnd, message, mouseMessage);
    };
}

bool QtNotifyIcon::Shell_NotifyIconA(std::uint32_t dwMessage, const NOTIFYICONDATA& data) {
    const auto id = std::make_pair(data.hWnd, data.uID);
    auto it = shown_.find(id);
    switch (dwMessage) {
        case nim::Add: {
            if (it != shown_.end())
                return false;
            std::unique_ptr<TrayIcon> shown = host_->NewIcon(Sender(data), hostMenu_);
            Apply(*shown, data);
            if (!shown->Show())
                return false;
            shown_.emplace(id, std::move(shown));
            // The tray gets the icon now rather than when the event loop next runs: start-up
            // has more to do before it gets there.
            if (xcb_connection_t* c = XcbConnection())
                xcb_flush(c);
            return true;
        }
        case nim::Modify:
            if (it == shown_.end())
                return false;
            Apply(*it->second, data);
            return true;
        case nim::Delete: {
            if (it == shown_.end())
                return false;
            // The removal may come from a handler of this very icon's click, and hiding the
            // icon destroys the widget that is handling it: the icon goes once control is back
            // in the event loop.
            TrayIcon* icon = it->second.release();
            shown_.erase(it);
            QTimer::singleShot(0, this, [icon] { delete icon; });
            return true;
        }
        default:
            return false;
    }
}

}  // namespace scenara
