#include "platform/qt/QtFrontEnd.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/RuntimeError.h"
#include "platform/qt/QtPlatform.h"
#include "platform/qt/SwayWindow.h"
#include "platform/qt/X11Window.h"
#include "platform/toolkit/TimerGrid.h"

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

// A directory list: Enter opens the highlighted folder, as a double click does; moving with the
// arrow keys highlights.
class DirectoryWidget final : public QListWidget {
  public:
    using QListWidget::QListWidget;
    std::function<void()> onEnter;
    std::function<void(int)> onMove;

  protected:
    void keyPressEvent(QKeyEvent* e) override {
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && onEnter) {
            onEnter();
            return;
        }
        QListWidget::keyPressEvent(e);
        if (onMove && currentRow() >= 0)
            onMove(currentRow());
    }
};

// Where a command button draws its caption: inside its bevel.
QRect ButtonTextArea(const QRect& button) {
    return button.adjusted(3, 2, -3, -2);
}

// Where a text box shows its text: inside its frame and the box's own margins.
QRect TextBoxTextArea(const QRect& box, const QStyle& style) {
    const int frame = style.pixelMetric(QStyle::PM_DefaultFrameWidth);
    return box.adjusted(frame + 2, frame + 1, -frame - 2, -frame - 1);
}

// One text of the layout and the area it is drawn in.
struct PlacedText {
    QString text;
    QRect area;
    int flags;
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

// A command button whose caption wraps onto several lines, as the window's buttons need.
class WrapButton final : public QPushButton {
  public:
    using QPushButton::QPushButton;
    QString caption;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QStyleOptionButton opt;
        initStyleOption(&opt);
        opt.text.clear();
        style()->drawControl(QStyle::CE_PushButton, &opt, &p, this);
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                 QPalette::ButtonText));
        p.drawText(ButtonTextArea(rect()), Qt::AlignCenter | Qt::TextWordWrap, caption);
    }
};

// A slider that tells a finished mouse click or drag apart from a change of its value.
class ClickSlider final : public QSlider {
  public:
    explicit ClickSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}
    std::function<void()> released;

  protected:
    // A click: the button released over the slider, on the track or at the end of a drag.
    void mouseReleaseEvent(QMouseEvent* e) override {
        QSlider::mouseReleaseEvent(e);
        if (released && rect().contains(e->position().toPoint()))
            released();
    }
};

// Shows the entries of a list control and its selection.
template <class List>
void ShowItems(QListWidget& widget, const List& list) {
    const QSignalBlocker block(&widget);
    widget.setUpdatesEnabled(false);
    widget.clear();
    QStringList items;
    items.reserve(list.ListCount());
    for (int i = 0; i < list.ListCount(); ++i) items.push_back(Q(list.List(i)));
    widget.addItems(items);
    widget.setCurrentRow(list.ListIndex());
    widget.setUpdatesEnabled(true);
}

}  // namespace

// Drives one Timer control with a real timer whose ticks stay on a fixed grid from the moment
// it was enabled.
class QtTimerDriver final : public QObject {
  public:
    QtTimerDriver(Timer& timer, const Clock& clock) : timer_(timer), clock_(clock) {
        qt_.setSingleShot(true);
        qt_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&qt_, &QTimer::timeout, this, [this] { Fire(); });
        timer_.Observe([this] { Sync(); });
        Sync();
    }

  private:
    void Sync() {
        const bool on = timer_.Enabled() && timer_.Interval() > 0;
        if (on == running_ && timer_.Interval() == interval_)
            return;
        running_ = on;
        interval_ = timer_.Interval();
        qt_.stop();
        if (!running_)
            return;
        grid_.Start(clock_.MonotonicMs(), interval_);
        Arm();
    }
    void Arm() { qt_.start(static_cast<int>(grid_.Wait(clock_.MonotonicMs()))); }
    void Fire() {
        const bool due = grid_.Due(clock_.MonotonicMs());
        Arm();
        if (due)
            timer_.Tick();
    }

    Timer& timer_;
    const Clock& clock_;
    QTimer qt_;
    bool running_ = false;
    int interval_ = 0;
    TimerGrid grid_;
};

QtFrontEnd::QtFrontEnd(scenara::Window window, QtNotifyIcon& tray, const Clock& clock)
    : bound_(std::move(window)), tray_(tray), twipsPerPixel_(QtScreen().TwipsPerPixelX()) {
    BindForm();
    for (Control* c : bound_.controls)
        if (auto* t = dynamic_cast<Timer*>(c))
            timers_.push_back(std::make_unique<QtTimerDriver>(*t, clock));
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
    for (const Control* c : bound_.controls) {
        const QRect r = PxRect(c->Geometry());
        switch (c->Kind()) {
            case Control::Kind::CommandButton:
                texts.push_back({Q(static_cast<const CommandButton*>(c)->Caption()),
                                 ButtonTextArea(r), Qt::AlignCenter | Qt::TextWordWrap});
                break;
            case Control::Kind::Label:
                texts.push_back({Q(static_cast<const Label*>(c)->Caption()), r,
                                 Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap});
                break;
            case Control::Kind::TextBox:
                // The boxes show numbers once loaded; the slider's largest, three digits, is
                // the widest.
                texts.push_back({QStringLiteral("100"), TextBoxTextArea(r, *QApplication::style()),
                                 Qt::AlignCenter});
                break;
            default:
                break;
        }
    }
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
        bound_.form.UserSetWindowState(Form::Minimized);
}

void QtFrontEnd::BindControls() {
    QWidget* parent = window_;
    std::vector<QWidget*> raised;
    QWidget* onTop = nullptr;  // the file list, which lies above what it overlaps

    for (Control* c : bound_.controls) {
        QWidget* widget = nullptr;
        std::function<void()> render;

        switch (c->Kind()) {
            case Control::Kind::CommandButton: {
                auto* button = static_cast<CommandButton*>(c);
                auto* b = new WrapButton(parent);
                QObject::connect(b, &QPushButton::clicked, b, [button] { button->UserClick(); });
                render = [b, button] {
                    b->caption = Q(button->Caption());
                    b->setAccessibleName(b->caption);
                    b->update();
                };
                widget = b;
                break;
            }
            case Control::Kind::Label: {
                auto* label = static_cast<Label*>(c);
                auto* l = new QLabel(parent);
                l->setTextFormat(Qt::PlainText);
                l->setWordWrap(true);
                l->setFocusPolicy(Qt::NoFocus);
                l->setAttribute(Qt::WA_TransparentForMouseEvents, false);
                render = [l, label] {
                    l->setText(Q(label->Caption()));
                    l->setAlignment((label->Centered() ? Qt::AlignHCenter : Qt::AlignLeft) |
                                    Qt::AlignTop);
                    QPalette pal = l->palette();
                    pal.setColor(QPalette::WindowText, QColor::fromRgb(label->ForeColor()));
                    l->setPalette(pal);
                };
                widget = l;
                break;
            }
            case Control::Kind::TextBox: {
                auto* box = static_cast<TextBox*>(c);
                auto* e = new QLineEdit(parent);
                QObject::connect(e, &QLineEdit::textEdited, e,
                                 [box](const QString& t) { box->SetText(t.toStdString()); });
                render = [e, box] {
                    const QString t = Q(box->Text());
                    if (e->text() != t)
                        e->setText(t);
                    e->setAlignment(box->Centered() ? Qt::AlignCenter : Qt::AlignLeft);
                };
                widget = e;
                break;
            }
            case Control::Kind::CheckBox: {
                auto* check = static_cast<CheckBox*>(c);
                auto* b = new QCheckBox(parent);
                const int side = std::max(7, Px(c->Geometry().width) - 1);
                b->setStyleSheet(
                    QStringLiteral("QCheckBox::indicator { width: %1px; height: %1px; }")
                        .arg(side));
                QObject::connect(b, &QCheckBox::clicked, b, [check] { check->UserClick(); });
                render = [b, check] {
                    // The control is only as wide as its box: the label beside it is what the
                    // user reads, the caption names the box for assistive tools.
                    b->setAccessibleName(Q(check->Caption()));
                    const QSignalBlocker block(b);
                    b->setCheckState(check->Value() == CheckBox::Checked  ? Qt::Checked
                                     : check->Value() == CheckBox::Grayed ? Qt::PartiallyChecked
                                                                          : Qt::Unchecked);
                };
                widget = b;
                break;
            }
            case Control::Kind::Slider: {
                auto* slider = static_cast<Slider*>(c);
                auto* s = new ClickSlider(parent);
                s->setTickPosition(QSlider::TicksBelow);
                s->setTickInterval(5);
                s->setPageStep(5);
                QObject::connect(s, &QSlider::valueChanged, s,
                                 [slider](int v) { slider->UserSetValue(v, false); });
                s->released = [slider] {
                    if (slider->onClick)
                        slider->onClick();
                };
                render = [s, slider] {
                    const QSignalBlocker block(s);
                    s->setRange(slider->Min(), slider->Max());
                    s->setValue(slider->Value());
                };
                widget = s;
                break;
            }
            case Control::Kind::ListBox: {
                auto* list = static_cast<ListBox*>(c);
                auto* l = new QListWidget(parent);
                QObject::connect(l, &QListWidget::currentRowChanged, l, [list](int row) {
                    if (row < list->ListCount())
                        list->SetListIndex(row);
                });
                render = [l, list] { ShowItems(*l, *list); };
                widget = l;
                break;
            }
            case Control::Kind::DriveList: {
                auto* drives = static_cast<DriveList*>(c);
                auto* box = new QComboBox(parent);
                QObject::connect(box, &QComboBox::activated, box, [box, drives](int i) {
                    drives->SetDrive(box->itemText(i).toStdString());
                });
                render = [box, drives] {
                    const QSignalBlocker block(box);
                    box->clear();
                    for (const auto& d : drives->Drives()) box->addItem(Q(d));
                    box->setCurrentText(Q(drives->Drive()));
                };
                widget = box;
                break;
            }
            case Control::Kind::DirectoryList: {
                auto* dirs = static_cast<DirectoryList*>(c);
                auto* l = new DirectoryWidget(parent);
                const QIcon open = l->style()->standardIcon(QStyle::SP_DirOpenIcon);
                const QIcon closed = l->style()->standardIcon(QStyle::SP_DirClosedIcon);
                QObject::connect(l, &QListWidget::itemClicked, l, [l, dirs](QListWidgetItem* item) {
                    dirs->UserHighlight(l->row(item));
                });
                QObject::connect(
                    l, &QListWidget::itemDoubleClicked, l,
                    [l, dirs](QListWidgetItem* item) { dirs->UserOpen(l->row(item)); });
                l->onEnter = [l, dirs] { dirs->UserOpen(l->currentRow()); };
                l->onMove = [dirs](int row) { dirs->UserHighlight(row); };
                auto shown = std::make_shared<std::vector<std::string>>();
                render = [l, dirs, open, closed, shown] {
                    const QSignalBlocker block(l);
                    // A new highlight alone keeps the items: rebuilding them between the two
                    // clicks of a double click would lose it.
                    std::vector<std::string> paths;
                    for (const DirectoryList::Entry& e : dirs->Entries())
                        paths.push_back(std::to_string(e.depth) + (e.onChain ? "+" : "-") + e.path);
                    if (paths != *shown) {
                        l->clear();
                        for (const DirectoryList::Entry& e : dirs->Entries())
                            new QListWidgetItem(e.onChain ? open : closed,
                                                QString(e.depth * 2, ' ') + Q(e.name), l);
                        *shown = std::move(paths);
                    }
                    l->setCurrentRow(dirs->Highlighted());
                };
                widget = l;
                break;
            }
            case Control::Kind::FileList: {
                auto* files = static_cast<FileList*>(c);
                auto* l = new QListWidget(parent);
                QObject::connect(
                    l, &QListWidget::itemClicked, l,
                    [l, files](QListWidgetItem* item) { files->UserClick(l->row(item)); });
                render = [l, files] { ShowItems(*l, *files); };
                widget = l;
                onTop = l;
                break;
            }
            case Control::Kind::Timer:
            case Control::Kind::Menu:
                continue;
        }

        widget->setObjectName(Q(c->Name()));
        widget->setGeometry(PxRect(c->Geometry()));
        if (c->Kind() != Control::Kind::Label && widget != onTop)
            raised.push_back(widget);
        auto renderAll = [widget, c, render] {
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
    for (Control* c : bound_.controls) {
        // The toolkit itself passes over disabled and hidden widgets.
        if (c->Kind() == Control::Kind::Label || c->TabIndex() == Control::NoTabStop)
            continue;
        if (auto* w = window_->findChild<QWidget*>(Q(c->Name())))
            order.emplace_back(c->TabIndex(), w);
    }
    std::sort(order.begin(), order.end(), [](auto& a, auto& b) { return a.first < b.first; });
    for (std::size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1].second, order[i].second);
}

}  // namespace scenara
