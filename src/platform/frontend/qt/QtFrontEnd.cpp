#include "platform/frontend/qt/QtFrontEnd.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "platform/RuntimeError.h"
#include "platform/frontend/qt/QtControls.h"
#include "platform/frontend/qt/QtPlatform.h"
#include "platform/frontend/qt/SwayWindow.h"
#include "platform/frontend/qt/X11Window.h"
#include "platform/toolkit/UnhandledFailure.h"

namespace scenara {
namespace {

QString Q(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QImage ToImage(const Picture& p) {
    if (p.Empty())
        return {};
    QImage img(p.width, p.height, QImage::Format_ARGB32);
    for (int y = 0; y < p.height; ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(img.scanLine(y));
        std::copy_n(p.pixels.begin() + static_cast<std::ptrdiff_t>(y) * p.width, p.width, line);
    }
    return img;
}

// The top left part of a picture, at most `width` x `height`.
QImage VisiblePart(const Picture& p, int width, int height) {
    const int w = std::min(p.width, std::max(width, 1));
    const int h = std::min(p.height, std::max(height, 1));
    QImage img(w, h, QImage::Format_ARGB32);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 3);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(img.scanLine(y));
        if (!p.HoldsRows()) {
            for (int x = 0; x < w; ++x) line[x] = p.At(x, y);
            continue;
        }
        // Black where rows left in their file are no longer there.
        if (!p.rows.Read(y, 0, row.data(), row.size()))
            std::fill(row.begin(), row.end(), std::uint8_t{0});
        const std::uint8_t* b = row.data();
        for (int x = 0; x < w; ++x, b += 3)
            line[x] = 0xFF000000u | std::uint32_t{b[2]} << 16 | std::uint32_t{b[1]} << 8 | b[0];
    }
    return img;
}

// The window itself: draws the form's picture as its background and reports the user's
// minimise, maximise and close.
class FormWidget final : public QWidget {
  public:
    FormWidget(Form& form, Dialogs& dialogs) : form_(form), dialogs_(dialogs) {}

    bool applying = false;  // the front-end is changing the state itself

    // Shows the form's picture at once, while the program holds it: a picture is loaded and let
    // go within one handler, so waiting for the event loop would never show it.
    void ShowPicture() {
        const Picture& p = form_.Picture_();
        const void* held = p.Empty()           ? nullptr
                           : p.RowsInItsFile() ? static_cast<const void*>(p.rows.inFile.get())
                           : p.HoldsRows()     ? static_cast<const void*>(p.rows.top)
                                               : static_cast<const void*>(p.pixels.data());
        if (held == shownData_ && p.width == shownSize_.width() && p.height == shownSize_.height())
            return;
        shownData_ = held;
        shownSize_ = QSize(p.width, p.height);
        if (held == nullptr) {
            background_ = QImage();
        } else if (p.HoldsRows()) {
            // Bitmap rows are copied, as far as the window reaches, only when it can be seen.
            background_ = isVisible() ? VisiblePart(p, width(), height()) : QImage();
        } else {
            // The image borrows the form's pixels; it is replaced here before they can go.
            background_ = QImage(static_cast<const uchar*>(held), p.width, p.height,
                                 static_cast<qsizetype>(p.width) * 4, QImage::Format_ARGB32);
        }
        if (isVisible())
            repaint();
    }

  protected:
    void paintEvent(QPaintEvent* e) override {
        if (background_.isNull())
            return;
        // Only the part that the window shows is drawn: a picture may be far larger.
        const QRect part = e->rect() & background_.rect();
        if (part.isEmpty())
            return;
        QPainter p(this);
        p.drawImage(part.topLeft(), background_, part);
    }
    void changeEvent(QEvent* e) override {
        QWidget::changeEvent(e);
        if (e->type() != QEvent::WindowStateChange || applying)
            return;
        const Qt::WindowStates s = windowState();
        const int state = s & Qt::WindowMinimized   ? Form::Minimized
                          : s & Qt::WindowMaximized ? Form::Maximized
                                                    : Form::Normal;
        Deliver(dialogs_, [&] { form_.UserSetWindowState(state); });
    }
    void closeEvent(QCloseEvent* e) override {
        e->ignore();  // the form decides; it hides the window when it closes
        Deliver(dialogs_, [&] { form_.UserClose(); });
    }

  private:
    Form& form_;
    Dialogs& dialogs_;
    const void* shownData_ = nullptr;
    QSize shownSize_;
    QImage background_;
};

// Assistive tools meet the form's window as a frame, named by its caption (a plain widget would
// be a nameless filler).
QAccessibleInterface* FormAccessible(const QString&, QObject* object) {
    if (auto* form = dynamic_cast<FormWidget*>(object))
        return new QAccessibleWidget(form, QAccessible::Window);
    return nullptr;
}

}  // namespace

QtFrontEnd::QtFrontEnd(scenara::Window window, QtNotifyIcon& tray, Dialogs& dialogs,
                       const Clock& clock)
    : bound_(std::move(window)),
      tray_(tray),
      dialogs_(dialogs),
      twipsPerPixel_(QtScreen().TwipsPerPixelX()) {
    static const bool factory = (QAccessible::installFactory(FormAccessible), true);
    (void)factory;
    BindForm();
    for (Control* c : bound_.controls)
        if (std::unique_ptr<QObject> timer = DriveQtTimer(*c, clock, dialogs_))
            timers_.push_back(std::move(timer));
}

QtFrontEnd::~QtFrontEnd() {
    delete window_.data();
}

QWidget* QtFrontEnd::Window() {
    BuildContents();
    return window_;
}

void QtFrontEnd::BuildContents() {
    if (contentsBuilt_ || !window_)
        return;
    contentsBuilt_ = true;
    BindControls();
    SetTabOrder();
}

int QtFrontEnd::Px(int twips) const {
    return static_cast<int>(std::lround(twips / twipsPerPixel_));
}

QRect QtFrontEnd::PxRect(const TwipRect& r) const {
    return {Px(r.left), Px(r.top), Px(r.width), Px(r.height)};
}

void QtFrontEnd::BindForm() {
    Form& form = bound_.form;
    auto* w = new FormWidget(form, dialogs_);
    window_ = w;
    w->setObjectName(Q(form.Name()));
    // The caption names the current picture; the role names the window itself (for window
    // managers' rules and session restore).
    w->setWindowRole(Q(form.Name()));
    w->setGeometry(Px(form.Left()), Px(form.Top()), Px(form.ScaleWidth()), Px(form.ScaleHeight()));
    // The window's handle is the program's own, so that the tray icon need not wait for the
    // native window: that is made, hidden, once the event loop runs (or when the window is
    // shown before).
    static std::uint32_t handles = 0;
    const std::uint32_t handle = ++handles;
    w->setProperty(kWindowHandleProperty, QVariant::fromValue(handle));

    const QIcon icon(QPixmap::fromImage(ToImage(form.Icon())));
    w->setWindowIcon(icon);
    QApplication::setWindowIcon(icon);
    constexpr std::uint32_t kIconHandle = 1;
    tray_.RegisterIcon(kIconHandle, icon);
    form.SetHIcon(kIconHandle);
    form.SetHWnd(handle);

    // Tray hosts that draw an icon's menu themselves get the same menu tree. An entry's handler
    // may open a modal box: it runs once the host's click has been answered.
    tray_.SetHostMenu(&bound_.popupMenu,
                      Delivered(dialogs_, [](MenuItem& item) { item.UserClick(); }));

    // The system turns the icon's mouse messages into mouse moves over the window, with the
    // message number as the horizontal pixel coordinate.
    tray_.SetDeliver(Delivered(
        dialogs_, [this](std::uint32_t hWnd, std::uint32_t callbackMessage, int mouseMessage) {
            if (hWnd != bound_.form.HWnd() || callbackMessage != 512)
                return;
            const double x = mouseMessage * QtScreen().TwipsPerPixelX();
            bound_.form.UserMouseMove(0, 0, static_cast<float>(x), 0.0f);
        }));

    QTimer::singleShot(0, this, [this] { MakeNative(); });

    form.Observe([this] {
        if (window_)
            static_cast<FormWidget*>(window_.data())->ShowPicture();
        ScheduleWindowSync();
    });
    form.ObserveRepaint([this] {
        RenderPending();
        if (window_ && window_->isVisible())
            window_->repaint();
    });
    SyncWindow();
}

void QtFrontEnd::ScheduleWindowSync() {
    // Start-up shows the minimised window and hides it again at once; applying only the state
    // that results keeps the window from flashing up.
    if (syncPending_)
        return;
    syncPending_ = true;
    QTimer::singleShot(0, this, [this] {
        syncPending_ = false;
        SyncWindow();
    });
}

void QtFrontEnd::SyncWindow() {
    auto* w = static_cast<FormWidget*>(window_.data());
    if (!w)
        return;
    Form& form = bound_.form;
    w->setWindowTitle(Q(form.Caption()));
    w->setAccessibleName(w->windowTitle());
    if (form.Closed()) {
        w->hide();
        // exit(), not quit(): quit() would first ask every window to close.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        return;
    }
    const Qt::WindowState wanted = form.WindowState() == Form::Minimized   ? Qt::WindowMinimized
                                   : form.WindowState() == Form::Maximized ? Qt::WindowMaximized
                                                                           : Qt::WindowNoState;
    w->applying = true;
    if (!form.Visible()) {
        w->hide();
    } else if (!w->isVisible()) {
        BuildContents();
        MakeNative();
        SetSkipTaskbar(*w, !form.ShowInTaskbar() && !taskbarForMinimize_);
        w->setWindowState(wanted);
        w->show();
        if (wanted != Qt::WindowMinimized) {
            w->raise();
            w->activateWindow();
        }
    } else {
        if (w->windowState() != wanted)
            w->setWindowState(wanted);
        if (fronted_ != form.FrontRequests()) {
            w->raise();
            w->activateWindow();
        }
    }
    fronted_ = form.FrontRequests();
    w->applying = false;
}

void QtFrontEnd::MakeNative() {
    if (native_ || !window_)
        return;
    native_ = true;
    window_->winId();
    actionsWatch_ = WatchAllowedActions(*window_, [this] { KeepMinimizable(); });
    scratchpadWatch_ = WatchSwayScratchpad(*window_, [this] { PutAway(); });
}

void QtFrontEnd::KeepMinimizable() {
    // Some window managers (mutter, muffin) take minimise away from a window that skips the
    // taskbar, since no taskbar entry could bring it back; ours comes back from the tray, and
    // minimising is how the user hides it there. Being minimisable comes first.
    ++actionsListed_;
    QWidget* w = window_.data();
    if (!w || !w->isVisible() || bound_.form.ShowInTaskbar())
        return;
    if (AllowsMinimize(*w) != false || !SkipsTaskbar(*w))
        return;
    taskbarForMinimize_ = true;
    RequestSkipTaskbar(*w, false);
    // Others (xfwm4) settle the actions when the window is mapped and keep them: if they list
    // none anew and minimise is still not offered once the window is back in the taskbar, it is
    // mapped again, once.
    const int listed = actionsListed_;
    QTimer::singleShot(1500, this, [this, listed] {
        auto* shown = static_cast<FormWidget*>(window_.data());
        if (!shown || !shown->isVisible() || remapped_ || actionsListed_ != listed ||
            AllowsMinimize(*shown) != false || SkipsTaskbar(*shown))
            return;
        remapped_ = true;
        shown->applying = true;
        shown->hide();
        shown->show();
        shown->raise();
        shown->activateWindow();
        shown->applying = false;
    });
}

void QtFrontEnd::PutAway() {
    // The window manager's way to put a window away stands for minimising: the form hides the
    // window as it does when minimised, and the tray brings it back.
    if (window_ && window_->isVisible() && bound_.form.WindowState() != Form::Minimized)
        Deliver(dialogs_, [this] { bound_.form.UserSetWindowState(Form::Minimized); });
}

void QtFrontEnd::BindControls() {
    std::vector<QWidget*> raised;
    QWidget* onTop = nullptr;  // the file list, which lies above what it overlaps
    QtBindContext context;
    context.parent = window_;
    context.px = [this](int twips) { return Px(twips); };
    context.dialogs = &dialogs_;
    context.desktop = window_->font();
    context.smallestPx = SmallestReadablePx(context.desktop);
    const std::map<const Control*, Clearance> clearances = LabelClearances();
    for (Control* c : bound_.controls) {
        const auto found = clearances.find(c);
        context.clearance = found != clearances.end() ? found->second : Clearance();
        QtBoundControl b = BindQtControl(*c, context);
        if (!b.widget)
            continue;
        QWidget* widget = b.widget;
        widget->setObjectName(Q(c->Name()));
        widget->setGeometry(PxRect(c->Geometry()));
        if (b.onTop)
            onTop = widget;
        else if (!b.below)
            raised.push_back(widget);
        if (!b.below)
            tabbed_.emplace_back(c, widget);
        auto renderAll = [widget, c, render = std::move(b.render)] {
            render();
            widget->setToolTip(Q(c->ToolTipText()));
            const QString name = AccessibleName(*c);
            widget->setAccessibleName(name);
            widget->setAccessibleDescription(Q(c->ToolTipText()) == name ? QString()
                                                                         : Q(c->ToolTipText()));
            widget->setEnabled(c->Enabled());
            const bool becameVisible = c->Visible() && widget->isHidden();
            widget->setVisible(c->Visible());
            if (becameVisible)
                widget->raise();  // a list that is shown lies above the rest
        };
        const std::size_t index = renders_.size();
        renders_.push_back(renderAll);
        dirty_.push_back(false);
        c->Observe([this, index] { ScheduleRender(index); });
        renderAll();
    }
    // A control named by a label is named anew when the label's caption changes, and the label
    // tells assistive tools what it names.
    for (Control* c : bound_.controls) {
        CaptionedControl* label = c->LabelledBy();
        if (!label)
            continue;
        auto* named = window_->findChild<QWidget*>(Q(c->Name()));
        if (!named)
            continue;
        label->Observe([named = QPointer<QWidget>(named), c] {
            if (named)
                named->setAccessibleName(AccessibleName(*c));
        });
        if (auto* l = window_->findChild<QLabel*>(Q(label->Name())); l && !l->buddy())
            l->setBuddy(named);
    }
    // Labels lie below the other controls, so that a check box beside its label takes clicks.
    for (QWidget* w : raised) w->raise();
    if (onTop)
        onTop->raise();
}

std::map<const Control*, Clearance> QtFrontEnd::LabelClearances() const {
    // What lies over a label: every control that may cover a label's text, and the smaller
    // labels placed on it.
    std::map<const Control*, Clearance> clearances;
    for (Control* label : bound_.controls) {
        const Label* own = LabelOf(*label);
        if (!own)
            continue;
        const QRect area = PxRect(label->Geometry());
        std::vector<QRect> over;
        for (Control* c : bound_.controls) {
            const QRect r = PxRect(c->Geometry());
            if (c == label || !MayCoverLabels(*c) ||
                (LabelOf(*c) && !(area.contains(r) && area != r)))
                continue;
            over.push_back(r);
        }
        clearances.emplace(label, LabelClearance(area, over, own->Centered()));
    }
    return clearances;
}

void QtFrontEnd::ScheduleRender(std::size_t index) {
    // A handler may change a control many times in a row (a folder list loading thousands of
    // entries); the widget is drawn once, from the state it ends with.
    dirty_[index] = true;
    if (renderPending_)
        return;
    renderPending_ = true;
    QTimer::singleShot(0, this, [this] { RenderPending(); });
}

void QtFrontEnd::RenderPending() {
    renderPending_ = false;
    for (std::size_t i = 0; i < renders_.size(); ++i) {
        if (!dirty_[i])
            continue;
        dirty_[i] = false;
        renders_[i]();
    }
}

void QtFrontEnd::SetTabOrder() {
    std::vector<std::pair<int, QWidget*>> order;
    for (const auto& [c, w] : tabbed_) {
        // The toolkit itself passes over disabled and hidden widgets.
        if (c->TabIndex() != Control::NoTabStop)
            order.emplace_back(c->TabIndex(), w);
    }
    std::sort(order.begin(), order.end(), [](auto& a, auto& b) { return a.first < b.first; });
    for (std::size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1].second, order[i].second);
}

}  // namespace scenara
