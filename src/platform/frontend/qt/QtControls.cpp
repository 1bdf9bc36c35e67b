#include "platform/frontend/qt/QtControls.h"

#include <QApplication>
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
#include <QTimer>

#include <algorithm>
#include <memory>
#include <string>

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
    Binder(QWidget* parent, const std::function<int(int)>& px) : parent_(parent), px_(px) {}

    QtBoundControl bound;

    void Visit(CommandButton& button) override {
        auto* b = new WrapButton(parent_);
        QObject::connect(b, &QPushButton::clicked, b, [&button] { button.UserClick(); });
        bound.render = [b, &button] {
            b->caption = Q(button.Caption());
            b->setAccessibleName(b->caption);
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
        bound.render = [l, &label] {
            l->setText(Q(label.Caption()));
            l->setAlignment((label.Centered() ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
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
                         [&box](const QString& t) { box.SetText(t.toStdString()); });
        bound.render = [e, &box] {
            const QString t = Q(box.Text());
            if (e->text() != t)
                e->setText(t);
            e->setAlignment(box.Centered() ? Qt::AlignCenter : Qt::AlignLeft);
        };
        bound.widget = e;
    }

    void Visit(CheckBox& check) override {
        auto* b = new QCheckBox(parent_);
        const int side = std::max(7, px_(check.Geometry().width) - 1);
        b->setStyleSheet(
            QStringLiteral("QCheckBox::indicator { width: %1px; height: %1px; }").arg(side));
        QObject::connect(b, &QCheckBox::clicked, b, [&check] { check.UserClick(); });
        bound.render = [b, &check] {
            // The control is only as wide as its box: the label beside it is what the user
            // reads, the caption names the box for assistive tools.
            b->setAccessibleName(Q(check.Caption()));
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
                         [&slider](int v) { slider.UserSetValue(v, false); });
        s->released = [&slider] {
            if (slider.onClick)
                slider.onClick();
        };
        bound.render = [s, &slider] {
            const QSignalBlocker block(s);
            s->setRange(slider.Min(), slider.Max());
            s->setValue(slider.Value());
        };
        bound.widget = s;
    }

    void Visit(ListBox& list) override {
        auto* l = new QListWidget(parent_);
        QObject::connect(l, &QListWidget::currentRowChanged, l, [&list](int row) {
            if (row < list.ListCount())
                list.SetListIndex(row);
        });
        bound.render = [l, &list] { ShowItems(*l, list); };
        bound.widget = l;
    }

    void Visit(DriveList& drives) override {
        auto* box = new QComboBox(parent_);
        QObject::connect(box, &QComboBox::activated, box, [box, &drives](int i) {
            drives.SetDrive(box->itemText(i).toStdString());
        });
        bound.render = [box, &drives] {
            const QSignalBlocker block(box);
            box->clear();
            for (const auto& d : drives.Drives()) box->addItem(Q(d));
            box->setCurrentText(Q(drives.Drive()));
        };
        bound.widget = box;
    }

    void Visit(DirectoryList& dirs) override {
        auto* l = new DirectoryWidget(parent_);
        const QIcon open = l->style()->standardIcon(QStyle::SP_DirOpenIcon);
        const QIcon closed = l->style()->standardIcon(QStyle::SP_DirClosedIcon);
        QObject::connect(l, &QListWidget::itemClicked, l,
                         [l, &dirs](QListWidgetItem* item) { dirs.UserHighlight(l->row(item)); });
        QObject::connect(l, &QListWidget::itemDoubleClicked, l,
                         [l, &dirs](QListWidgetItem* item) { dirs.UserOpen(l->row(item)); });
        l->onEnter = [l, &dirs] { dirs.UserOpen(l->currentRow()); };
        l->onMove = [&dirs](int row) { dirs.UserHighlight(row); };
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
        auto* l = new QListWidget(parent_);
        QObject::connect(l, &QListWidget::itemClicked, l,
                         [l, &files](QListWidgetItem* item) { files.UserClick(l->row(item)); });
        bound.render = [l, &files] { ShowItems(*l, files); };
        bound.widget = l;
        bound.onTop = true;
    }

    void Visit(Timer&) override {}
    void Visit(MenuItem&) override {}

  private:
    QWidget* parent_;
    const std::function<int(int)>& px_;
};

// The texts of a control that must fit its widget at the layout's font.
class TextsOf final : public SomeKindsVisitor {
  public:
    using SomeKindsVisitor::Visit;
    explicit TextsOf(QRect area) : area_(area) {}

    std::vector<PlacedText> texts;

    void Visit(CommandButton& button) override {
        texts.push_back(
            {Q(button.Caption()), ButtonTextArea(area_), Qt::AlignCenter | Qt::TextWordWrap});
    }
    void Visit(Label& label) override {
        texts.push_back(
            {Q(label.Caption()), area_, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap});
    }
    void Visit(TextBox&) override {
        // The boxes show numbers once loaded; the slider's largest, three digits, is the widest.
        texts.push_back({QStringLiteral("100"), TextBoxTextArea(area_, *QApplication::style()),
                         Qt::AlignCenter});
    }

  private:
    QRect area_;
};

// Drives one Timer control with a real timer whose ticks stay on a fixed grid from the moment
// it was enabled.
class QtTimerDriver final : public QObject {
  public:
    QtTimerDriver(Timer& timer, const Clock& clock) {
        qt_.setSingleShot(true);
        qt_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&qt_, &QTimer::timeout, this, [this] { driver_->Fire(); });
        driver_ = std::make_unique<TimerDriver>(
            timer, clock, [this](std::int64_t wait) { qt_.start(static_cast<int>(wait)); },
            [this] { qt_.stop(); });
    }

  private:
    QTimer qt_;
    std::unique_ptr<TimerDriver> driver_;
};

}  // namespace

QtBoundControl BindQtControl(Control& control, QWidget* parent,
                             const std::function<int(int twips)>& px) {
    Binder binder(parent, px);
    control.Accept(binder);
    return std::move(binder.bound);
}

std::vector<PlacedText> LayoutTexts(Control& control, QRect area) {
    TextsOf texts(area);
    control.Accept(texts);
    return std::move(texts.texts);
}

std::unique_ptr<QObject> DriveQtTimer(Control& control, const Clock& clock) {
    Timer* timer = TimerOf(control);
    return timer ? std::make_unique<QtTimerDriver>(*timer, clock) : nullptr;
}

}  // namespace scenara
