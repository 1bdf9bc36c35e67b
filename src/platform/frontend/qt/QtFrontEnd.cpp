#include "platform/frontend/qt/QtFrontEnd.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/RuntimeError.h"
#include "platform/frontend/qt/QtControls.h"
#include "platform/frontend/qt/QtPlatform.h"
#include "platform/frontend/qt/SwayWindow.h"
#include "platform/frontend/qt/X11Window.h"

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

// The window itself: draws the form's picture as its background and reports the user's
// minimise, maximise and close.
class FormWidget final : public QWidget {
  public:
    explicit FormWidget(Form& form) : form_(form) {}

    bool applying = false;  // the front-end is changing the state itself

    // Shows the form's picture at once, while the program holds it: a picture is loaded and let
    // go within one handler, so waiting for the event loop would never show it.
    void ShowPicture() {
        const Picture& p = form_.Picture_();
        const std::uint32_t* pixels = p.Empty() ? nullptr : p.pixels.data();
        if (pixels == shownData_ && p.width == background_.width() &&
            p.height == background_.height())
            return;
        shownData_ = pixels;
        // The image borrows the form's pixels; it is replaced here before they can go.
        background_ = pixels ? QImage(reinterpret_cast<const uchar*>(pixels), p.width, p.height,
                                      static_cast<qsizetype>(p.width) * 4, QImage::Format_ARGB32)
                             : QImage();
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
        form_.UserSetWindowState(s & Qt::WindowMinimized   ? Form::Minimized
                                 : s & Qt::WindowMaximized ? Form::Maximized
                                                           : Form::Normal);
    }
    void closeEvent(QCloseEvent* e) override {
        e->ignore();  // the form decides; it hides the window when it closes
        form_.UserClose();
    }

  private:
    Form& form_;
    const std::uint32_t* shownData_ = nullptr;
    QImage background_;
};

bool Fits(const QFontMetrics& metrics, const PlacedText& t) {
    const QRect drawn = metrics.boundingRect(t.area, t.flags, t.text);
    return drawn.width() <= t.area.width() && drawn.height() <= t.area.height();
}

// The largest size, from the desktop font's own size down to the smallest, at which every text
// fits its area, in the desktop's family or else in one with the narrower metrics of the fonts
// the layout was made for; the smallest size of the desktop's family when none fits.
QFont FittingFont(const QFont& desktop, const std::vector<PlacedText>& texts, int smallestPx) {
    const int largestPx =
        desktop.pixelSize() > 0
            ? desktop.pixelSize()
            : static_cast<int>(
                  std::lround(desktop.pointSizeF() * QFontMetricsF(desktop).fontDpi() / 72.0));
    const QStringList families{desktop.family(), QStringLiteral("Liberation Sans"),
                               QStringLiteral("Arial")};
    for (int px = largestPx; px > smallestPx; --px) {
        for (const QString& family : families) {
            QFont font = desktop;
            font.setFamily(family);
            font.setPixelSize(px);
            const QFontMetrics metrics(font);
            if (std::all_of(texts.begin(), texts.end(),
                            [&](const PlacedText& t) { return Fits(metrics, t); }))
                return font;
        }
    }
    QFont font = desktop;
    font.setPixelSize(smallestPx);
    return font;
}

}  // namespace

QtFrontEnd::QtFrontEnd(scenara::Window window, QtNotifyIcon& tray, const Clock& clock)
    : bound_(std::move(window)), tray_(tray), twipsPerPixel_(QtScreen().TwipsPerPixelX()) {
    BindForm();
    for (Control* c : bound_.controls)
        if (std::unique_ptr<QObject> timer = DriveQtTimer(*c, clock))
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
    // The layout is fixed in twips, made for a smaller font than most desktops use: the
    // desktop's font, at the size at which every caption fits its control.
    window_->setFont(LayoutFont(window_->font()));
    BindControls();
    SetTabOrder();
}

int QtFrontEnd::Px(int twips) const {
    return static_cast<int>(std::lround(twips / twipsPerPixel_));
}

QRect QtFrontEnd::PxRect(const TwipRect& r) const {
    return {Px(r.left), Px(r.top), Px(r.width), Px(r.height)};
}

QFont QtFrontEnd::LayoutFont(const QFont& desktop) const {
    std::vector<PlacedText> texts;
    for (Control* c : bound_.controls)
        for (PlacedText& t : LayoutTexts(*c, PxRect(c->Geometry()))) texts.push_back(std::move(t));
    // Below about 5 points text is no longer legible.
    return FittingFont(desktop, texts, std::max(6, Px(100)));
}

void QtFrontEnd::BindForm() {
    Form& form = bound_.form;
    auto* w = new FormWidget(form);
    window_ = w;
    w->setObjectName(Q(form.Name()));
    // The caption names the current picture; the role names the window itself (for window
    // managers' rules and session restore).
    w->setWindowRole(Q(form.Name()));
    w->setGeometry(Px(form.Left()), Px(form.Top()), Px(form.ScaleWidth()), Px(form.ScaleHeight()));
    w->winId();  // the native window exists from now on, so it has a handle

    const QIcon icon(QPixmap::fromImage(ToImage(form.Icon())));
    w->setWindowIcon(icon);
    QApplication::setWindowIcon(icon);
    constexpr std::uint32_t kIconHandle = 1;
    tray_.RegisterIcon(kIconHandle, icon);
    form.SetHIcon(kIconHandle);
    form.SetHWnd(static_cast<std::uint32_t>(w->winId()));

    // Tray hosts that draw an icon's menu themselves get the same menu tree. An entry's handler
    // may open a modal box: it runs once the host's click has been answered.
    tray_.SetHostMenu(&bound_.popupMenu, [](MenuItem& item) { item.UserClick(); });

    // The system turns the icon's mouse messages into mouse moves over the window, with the
    // message number as the horizontal pixel coordinate.
    tray_.SetDeliver([this](std::uint32_t hWnd, std::uint32_t callbackMessage, int mouseMessage) {
        if (hWnd != bound_.form.HWnd() || callbackMessage != 512)
            return;
        const double x = mouseMessage * QtScreen().TwipsPerPixelX();
        bound_.form.UserMouseMove(0, 0, static_cast<float>(x), 0.0f);
    });

    actionsWatch_ = WatchAllowedActions(*w, [this] { KeepMinimizable(); });
    scratchpadWatch_ = WatchSwayScratchpad(*w, [this] { PutAway(); });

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

void QtFrontEnd::KeepMinimizable() {
    // Some window managers (mutter, muffin) take minimise away from a window that skips the
    // taskbar, since no taskbar entry could bring it back; ours comes back from the tray, and
    // minimising is how the user hides it there. Being minimisable comes first.
    QWidget* w = window_.data();
    if (!w || !w->isVisible() || bound_.form.ShowInTaskbar())
        return;
    if (AllowsMinimize(*w) != false || !SkipsTaskbar(*w))
        return;
    taskbarForMinimize_ = true;
    RequestSkipTaskbar(*w, false);
}

void QtFrontEnd::PutAway() {
    // The window manager's way to put a window away stands for minimising: the form hides the
    // window as it does when minimised, and the tray brings it back.
    if (window_ && window_->isVisible() && bound_.form.WindowState() != Form::Minimized)
        bound_.form.UserSetWindowState(Form::Minimized);
}

void QtFrontEnd::BindControls() {
    std::vector<QWidget*> raised;
    QWidget* onTop = nullptr;  // the file list, which lies above what it overlaps
    for (Control* c : bound_.controls) {
        QtBoundControl b = BindQtControl(*c, window_, [this](int twips) { return Px(twips); });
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
    // Labels lie below the other controls, so that a check box beside its label takes clicks.
    for (QWidget* w : raised) w->raise();
    if (onTop)
        onTop->raise();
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
