// The real widgets of the window on Qt's offscreen platform: every caption drawn whole inside
// its control, whatever the desktop's font; and the input box a dialog of normal width.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTimer>

#include <cstdio>
#include <string>

#include "platform/frontend/qt/QtFrontEnd.h"
#include "platform/frontend/qt/QtPlatform.h"
#include "support/AppHarness.h"

namespace scenara {
namespace {

using test::AppHarness;

// Where each widget's text lies, measured on the widget with its own font: the caption as the
// widget draws it must lie inside the area it is drawn in.
void ExpectEveryCaptionWhole(QWidget& window, const std::string& state) {
    int measured = 0;
    for (QWidget* w : window.findChildren<QWidget*>()) {
        const QFontMetrics metrics(w->font());
        const std::string name = w->objectName().toStdString() + " (" + state + ")";
        if (auto* label = qobject_cast<QLabel*>(w)) {
            const QRect area = label->contentsRect();
            const QRect drawn =
                metrics.boundingRect(area, label->alignment() | Qt::TextWordWrap, label->text());
            EXPECT_TRUE(area.contains(drawn))
                << name << ": " << drawn.width() << "x" << drawn.height() << " in " << area.width()
                << "x" << area.height();
            ++measured;
        } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
            QStyleOptionButton opt;
            opt.initFrom(box);
            const QRect indicator =
                box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, box);
            EXPECT_TRUE(box->rect().contains(indicator)) << name;
            // The label beside the box is its caption on the screen.
            EXPECT_TRUE(box->text().isEmpty()) << name;
            ++measured;
        } else if (auto* button = qobject_cast<QPushButton*>(w)) {
            // The caption is drawn inside the button's bevel, wrapped at its words.
            const QRect area = button->rect().adjusted(3, 2, -3, -2);
            const QRect drawn = metrics.boundingRect(area, Qt::AlignCenter | Qt::TextWordWrap,
                                                     button->accessibleName());
            EXPECT_FALSE(button->accessibleName().isEmpty()) << name;
            EXPECT_TRUE(area.contains(drawn))
                << name << ": " << drawn.width() << "x" << drawn.height() << " in " << area.width()
                << "x" << area.height();
            ++measured;
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            if (!edit->parentWidget() || edit->parentWidget() != &window)
                continue;  // a combo box's own editor
            QStyleOptionFrame opt;
            opt.initFrom(edit);
            opt.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit);
            // The line edit keeps a margin of 2 pixels across and 1 down inside its contents.
            const QRect area = edit->style()
                                   ->subElementRect(QStyle::SE_LineEditContents, &opt, edit)
                                   .adjusted(2, 1, -2, -1);
            EXPECT_LE(metrics.horizontalAdvance(edit->text()), area.width()) << name;
            EXPECT_LE(metrics.height(), area.height()) << name;
            ++measured;
        }
    }
    // Five buttons, seven labels, two text boxes and the check box.
    EXPECT_EQ(measured, 15) << state;
}

class WindowFont : public testing::TestWithParam<int> {};

TEST_P(WindowFont, EveryCaptionLiesWholeInItsControl) {
    const QFont desktop = QApplication::font();
    if (GetParam() > 0) {
        QFont big = desktop;
        big.setPixelSize(GetParam());
        QApplication::setFont(big);
    }
    {
        AppHarness h;
        FrmMain& frm = h.Create();
        PopupPlace popupPlace;
        QtNotifyIcon tray(popupPlace);
        QtFrontEnd frontEnd(frm.Bound(), tray, h.clock);
        h.Start();
        frm.txtPeriod.SetText("100");  // the slider's widest value
        QApplication::processEvents();
        QWidget& window = *frontEnd.Window();
        std::printf("window font: %s, %d px\n", qPrintable(window.font().family()),
                    window.font().pixelSize());
        ExpectEveryCaptionWhole(window, "minutes");
        frm.cmdScreenShow_Click();  // the period in seconds, and the button's other caption
        QApplication::processEvents();
        ExpectEveryCaptionWhole(window, "seconds");
    }
    QApplication::setFont(desktop);
}

// The platform's own font, and larger ones a desktop may be set to.
INSTANTIATE_TEST_SUITE_P(DesktopFonts, WindowFont, testing::Values(0, 13, 16, 20));

// The form's window as a program that starts in the tray has it: shown for the first time only
// after its controls have changed many times.
QWidget* FormWindow(const std::string& name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName().toStdString() == name)
            return w;
    return nullptr;
}

template <class W>
W* Widget(QWidget& window, const Control& c) {
    auto* w = window.findChild<W*>(QString::fromStdString(c.Name()));
    EXPECT_NE(w, nullptr) << c.Name();
    return w;
}

// Each widget shows its control's state, whatever it was changed to before the window existed.
void ExpectWidgetsShowTheirControls(QWidget& window, FrmMain& frm) {
    for (const Control* c : frm.Bound().controls) {
        if (c->Kind() == Control::Kind::Timer || c->Kind() == Control::Kind::Menu)
            continue;
        auto* w = Widget<QWidget>(window, *c);
        if (!w)
            continue;
        EXPECT_EQ(w->isEnabled(), c->Enabled()) << c->Name();
        EXPECT_EQ(w->isHidden(), !c->Visible()) << c->Name();
        EXPECT_EQ(w->toolTip().toStdString(), c->ToolTipText()) << c->Name();
    }
    EXPECT_EQ(Widget<QLineEdit>(window, frm.txtPeriod)->text().toStdString(), frm.txtPeriod.Text());
    EXPECT_EQ(Widget<QLabel>(window, frm.Label1)->text().toStdString(), frm.Label1.Caption());
    EXPECT_EQ(Widget<QPushButton>(window, frm.cmdScreenShow)->accessibleName().toStdString(),
              frm.cmdScreenShow.Caption());
    EXPECT_EQ(Widget<QCheckBox>(window, frm.Check1Change)->checkState() == Qt::Checked,
              frm.Check1Change.Value() == CheckBox::Checked);
    auto* slider = Widget<QSlider>(window, frm.SliderMinutestoWait);
    EXPECT_EQ(slider->value(), frm.SliderMinutestoWait.Value());
    EXPECT_EQ(slider->maximum(), frm.SliderMinutestoWait.Max());
    auto* folders = Widget<QListWidget>(window, frm.ListFolders);
    ASSERT_EQ(folders->count(), frm.ListFolders.ListCount());
    for (int i = 0; i < folders->count(); ++i)
        EXPECT_EQ(folders->item(i)->text().toStdString(), frm.ListFolders.List(i));
    EXPECT_EQ(folders->currentRow(), frm.ListFolders.ListIndex());
}

TEST(FirstShow, TheWindowShownLateShowsEveryStateItsControlsWereGivenBefore) {
    AppHarness h;
    FrmMain& frm = h.Create();
    PopupPlace popupPlace;
    QtNotifyIcon tray(popupPlace);
    QtFrontEnd frontEnd(frm.Bound(), tray, h.clock);
    h.Start();
    QApplication::processEvents();
    QWidget* window = FormWindow(frm.form.Name());
    ASSERT_NE(window, nullptr);
    // Hidden in the tray, the window has no widgets yet.
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->findChildren<QPushButton*>().isEmpty());

    frm.txtPeriod.SetText("37");
    frm.SliderMinutestoWait.SetValue(frm.SliderMinutestoWait.Max());
    frm.Check1Change.SetValue(frm.Check1Change.Value() == CheckBox::Checked ? CheckBox::Unchecked
                                                                            : CheckBox::Checked);
    frm.cmdScreenShow_Click();  // another caption and period
    frm.ListFolders.AddItem(h.pictures);
    frm.ListFolders.AddItem(h.home);
    frm.ListFolders.SetListIndex(1);
    frm.CmdRemove.SetEnabled(!frm.CmdRemove.Enabled());
    frm.CmdAdd.SetToolTipText("Adds the folder");
    frm.lstFile.SetVisible(!frm.lstFile.Visible());
    QApplication::processEvents();
    EXPECT_TRUE(window->findChildren<QPushButton*>().isEmpty());

    frm.mPopRestore_Click();  // the tray menu's entry that shows the window
    QApplication::processEvents();
    ASSERT_TRUE(frm.form.Visible());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(frontEnd.Window(), window);
    ExpectWidgetsShowTheirControls(*window, frm);
    ExpectEveryCaptionWhole(*window, "first shown");

    // From then on the widgets follow their controls.
    frm.txtPeriod.SetText("12");
    frm.ListFolders.Clear();
    frm.CmdRemove.SetEnabled(!frm.CmdRemove.Enabled());
    QApplication::processEvents();
    ExpectWidgetsShowTheirControls(*window, frm);
}

TEST(InputBox, WrapsItsPromptAtADialogsWidth) {
    const std::string prompt =
        "There seems to be a problem with the path, file name or graphics editor.  Please enter "
        "the full command line for your graphics editor program ie 'gimp'";
    int width = 0;
    int labelHeight = 0;
    int lineHeight = 0;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        width = dialog->width();
        auto* label = dialog->findChild<QLabel*>();
        ASSERT_NE(label, nullptr);
        labelHeight = label->height();
        lineHeight = QFontMetrics(label->font()).lineSpacing();
        dialog->setTextValue(QStringLiteral("gimp"));
        dialog->accept();
    });
    QtDialogs dialogs;
    EXPECT_EQ(dialogs.InputBox(prompt, "Graphics Editor", ""), "gimp");
    const int oneLine =
        QFontMetrics(QApplication::font()).horizontalAdvance(QString::fromStdString(prompt));
    std::printf("input box: %d px wide, prompt %d px on one line, label %d px high\n", width,
                oneLine, labelHeight);
    EXPECT_LE(width, 500);
    EXPECT_GE(labelHeight, 2 * lineHeight);
}

// The size that metafiles are drawn to fill: the screen's, in its device pixels.
TEST(LargestScreen, IsTheScreensSizeInDevicePixels) {
    const ScreenSize largest = LargestScreen();
    ASSERT_TRUE(largest.Known());
    for (const QScreen* s : QGuiApplication::screens()) {
        const QSize size = s->geometry().size() * s->devicePixelRatio();
        EXPECT_LE(static_cast<long long>(size.width()) * size.height(),
                  static_cast<long long>(largest.width) * largest.height);
    }
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (QGuiApplication::screens().size() == 1) {
        EXPECT_EQ(largest.width, primary->geometry().width() * primary->devicePixelRatio());
        EXPECT_EQ(largest.height, primary->geometry().height() * primary->devicePixelRatio());
    }
}

}  // namespace
}  // namespace scenara

int main(int argc, char** argv) {
    // No display is needed: the widgets are laid out and measured off the screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
