#include "platform/frontend/qt/QtControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/frontend/qt/FileListWidget.h"
#include "platform/toolkit/Controls.h"
#include "platform/toolkit/Menu.h"
#include "platform/toolkit/TimerDriver.h"

namespace scenara {
namespace {

QString Q(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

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

// Where a drive list shows its current drive.
QRect ComboTextArea(const QComboBox& box) {
    QStyleOptionComboBox opt;
    opt.initFrom(&box);
    return box.style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField,
                                       &box);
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

// Binds one control of each kind: the widget and its render.
class Binder final : public ControlVisitor {
  public:
    explicit Binder(const QtBindContext& context)
        : parent_(context.parent), c_(context), dialogs_(*context.dialogs) {}

    QtBoundControl bound;

  private:
    // The slot for a widget's signal that raises an event of the control.
    template <class F>
    auto Slot(F f) {
        return Delivered(dialogs_, std::move(f));
    }

  public:
    void Visit(CommandButton& button) override {
        auto* b = new WrapButton(parent_);
        QObject::connect(b, &QPushButton::clicked, b, Slot([&button] { button.UserClick(); }));
        bound.render = [b, &button, desktop = c_.desktop, smallest = c_.smallestPx] {
            b->caption = Q(button.Caption());
            b->setFont(FittingFont(desktop, {b->caption}, ButtonTextArea(b->rect()),
                                   Qt::AlignCenter | Qt::TextWordWrap, smallest));
            b->update();
        };
        bound.widget = b;
    }

    void Visit(Label& label) override {
        auto* l = new QLabel(parent_);
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);
        l->setFocusPolicy(Qt::NoFocus);
        l->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        // The text keeps clear of the controls that lie over the label.
        l->setContentsMargins(c_.clearance.margins);
        bound.render = [l, &label, desktop = c_.desktop, smallest = c_.smallestPx,
                        clear = c_.clearance] {
            const Qt::Alignment align =
                (label.Centered() ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop;
            l->setText(Q(label.Caption()));
            l->setAlignment(align);
            l->setFont(FittingFont(desktop, {l->text()}, l->contentsRect(),
                                   static_cast<int>(align) | Qt::TextWordWrap, smallest,
                                   clear.around));
            QPalette pal = l->palette();
            pal.setColor(QPalette::WindowText, QColor::fromRgb(label.ForeColor()));
            l->setPalette(pal);
        };
        bound.widget = l;
        bound.below = true;
    }

    void Visit(TextBox& box) override {
        auto* e = new QLineEdit(parent_);
        QObject::connect(e, &QLineEdit::textEdited, e,
                         Slot([&box](const QString& t) { box.SetText(t.toStdString()); }));
        bound.render = [e, &box, desktop = c_.desktop, smallest = c_.smallestPx] {
            const QString t = Q(box.Text());
            if (e->text() != t)
                e->setText(t);
            e->setAlignment(box.Centered() ? Qt::AlignCenter : Qt::AlignLeft);
            e->setFont(FittingFont(desktop, {t}, TextBoxTextArea(e->rect(), *e->style()),
                                   Qt::AlignCenter, smallest));
        };
        bound.widget = e;
    }

    void Visit(CheckBox& check) override {
        auto* b = new QCheckBox(parent_);
        const int side = std::max(7, c_.px(check.Geometry().width) - 1);
        b->setStyleSheet(
            QStringLiteral("QCheckBox::indicator { width: %1px; height: %1px; }").arg(side));
        QObject::connect(b, &QCheckBox::clicked, b, Slot([&check] { check.UserClick(); }));
        bound.render = [b, &check] {
            // The control is only as wide as its box: the label beside it is what the user
            // reads, and what names it for assistive tools.
            const QSignalBlocker block(b);
            b->setCheckState(check.Value() == CheckBox::Checked  ? Qt::Checked
                             : check.Value() == CheckBox::Grayed ? Qt::PartiallyChecked
                                                                 : Qt::Unchecked);
        };
        bound.widget = b;
    }

    void Visit(Slider& slider) override {
        auto* s = new ClickSlider(parent_);
        s->setTickPosition(QSlider::TicksBelow);
        s->setTickInterval(5);
        s->setPageStep(5);
        QObject::connect(s, &QSlider::valueChanged, s,
                         Slot([&slider](int v) { slider.UserSetValue(v, false); }));
        s->released = Slot([&slider] {
            if (slider.onClick)
                slider.onClick();
        });
        bound.render = [s, &slider] {
            const QSignalBlocker block(s);
            s->setRange(slider.Min(), slider.Max());
            s->setValue(slider.Value());
        };
        bound.widget = s;
    }

    void Visit(ListBox& list) override {
        auto* l = new QListWidget(parent_);
        QObject::connect(l, &QListWidget::currentRowChanged, l, Slot([&list](int row) {
                             if (row < list.ListCount())
                                 list.SetListIndex(row);
                         }));
        bound.render = [l, &list] { ShowItems(*l, list); };
        bound.widget = l;
    }

    void Visit(DriveList& drives) override {
        auto* box = new QComboBox(parent_);
        QObject::connect(box, &QComboBox::activated, box, Slot([box, &drives](int i) {
                             drives.SetDrive(box->itemText(i).toStdString());
                         }));
        bound.render = [box, &drives, desktop = c_.desktop, smallest = c_.smallestPx] {
            const QSignalBlocker block(box);
            box->clear();
            for (const auto& d : drives.Drives()) box->addItem(Q(d));
            box->setCurrentText(Q(drives.Drive()));
            // A drive's name is cut at the box's width; its height must fit.
            QRect area = ComboTextArea(*box);
            area.setWidth(1 << 16);
            box->setFont(FittingFont(desktop, {box->currentText()}, area,
                                     Qt::AlignLeft | Qt::AlignVCenter, smallest));
        };
        bound.widget = box;
    }

    void Visit(DirectoryList& dirs) override {
        auto* l = new DirectoryWidget(parent_);
        const QIcon open = l->style()->standardIcon(QStyle::SP_DirOpenIcon);
        const QIcon closed = l->style()->standardIcon(QStyle::SP_DirClosedIcon);
        QObject::connect(l, &QListWidget::itemClicked, l, Slot([l, &dirs](QListWidgetItem* item) {
                             dirs.UserHighlight(l->row(item));
                         }));
        QObject::connect(l, &QListWidget::itemDoubleClicked, l,
                         Slot([l, &dirs](QListWidgetItem* item) { dirs.UserOpen(l->row(item)); }));
        l->onEnter = Slot([l, &dirs] { dirs.UserOpen(l->currentRow()); });
        l->onMove = Slot([&dirs](int row) { dirs.UserHighlight(row); });
        auto shown = std::make_shared<std::vector<std::string>>();
        bound.render = [l, &dirs, open, closed, shown] {
            const QSignalBlocker block(l);
            // A new highlight alone keeps the items: rebuilding them between the two clicks of
            // a double click would lose it.
            std::vector<std::string> paths;
            for (const DirectoryList::Entry& e : dirs.Entries())
                paths.push_back(std::to_string(e.depth) + (e.onChain ? "+" : "-") + e.path);
            if (paths != *shown) {
                l->clear();
                for (const DirectoryList::Entry& e : dirs.Entries())
                    new QListWidgetItem(e.onChain ? open : closed,
                                        QString(e.depth * 2, ' ') + Q(e.name), l);
                *shown = std::move(paths);
            }
            l->setCurrentRow(dirs.Highlighted());
        };
        bound.widget = l;
    }

    void Visit(FileList& files) override {
        auto* l = new FileListWidget(files, dialogs_, parent_);
        bound.render = [l] { l->Render(); };
        bound.widget = l;
        bound.onTop = true;
    }

    void Visit(Timer&) override {}
    void Visit(MenuItem&) override {}

  private:
    QWidget* parent_;
    const QtBindContext& c_;
    Dialogs& dialogs_;
};

// The label a control is.
class LabelFinder final : public SomeKindsVisitor {
  public:
    using SomeKindsVisitor::Visit;
    Label* label = nullptr;
    void Visit(Label& l) override { label = &l; }
};

// Whether a control's widget may lie over a label's text.
class CoverFinder final : public SomeKindsVisitor {
  public:
    using SomeKindsVisitor::Visit;
    bool covers = true;
    void Visit(FileList&) override { covers = false; }
    void Visit(Timer&) override { covers = false; }
    void Visit(MenuItem&) override { covers = false; }
};

// The caption a control shows, when it names the control.
class ShownCaption final : public SomeKindsVisitor {
  public:
    using SomeKindsVisitor::Visit;
    const CaptionedControl* captioned = nullptr;
    void Visit(CommandButton& b) override { captioned = &b; }
    void Visit(Label& l) override { captioned = &l; }
};

// Drives one Timer control with a real timer whose ticks stay on a fixed grid from the moment
// it was enabled.
class QtTimerDriver final : public QObject {
  public:
    QtTimerDriver(Timer& timer, const Clock& clock, Dialogs& dialogs) {
        qt_.setSingleShot(true);
        qt_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&qt_, &QTimer::timeout, this,
                         [this, &dialogs] { Deliver(dialogs, [this] { driver_->Fire(); }); });
        driver_ = std::make_unique<TimerDriver>(
            timer, clock, [this](std::int64_t wait) { qt_.start(static_cast<int>(wait)); },
            [this] { qt_.stop(); });
    }

  private:
    QTimer qt_;
    std::unique_ptr<TimerDriver> driver_;
};

}  // namespace

QtBoundControl BindQtControl(Control& control, const QtBindContext& context) {
    Binder binder(context);
    control.Accept(binder);
    return std::move(binder.bound);
}

Label* LabelOf(Control& control) {
    LabelFinder finder;
    control.Accept(finder);
    return finder.label;
}

bool MayCoverLabels(Control& control) {
    CoverFinder finder;
    control.Accept(finder);
    return finder.covers;
}

QString AccessibleName(Control& control) {
    if (const CaptionedControl* label = control.LabelledBy())
        return Q(label->Caption());
    ShownCaption shown;
    control.Accept(shown);
    if (shown.captioned)
        return Q(shown.captioned->Caption());
    return Q(control.ToolTipText());
}

std::unique_ptr<QObject> DriveQtTimer(Control& control, const Clock& clock, Dialogs& dialogs) {
    Timer* timer = TimerOf(control);
    return timer ? std::make_unique<QtTimerDriver>(*timer, clock, dialogs) : nullptr;
}

}  // namespace scenara
