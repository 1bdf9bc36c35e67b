// The real widgets of the window on Qt's offscreen platform: every text drawn whole inside its
// control and clear of the others, whatever the desktop's font; the widgets showing their
// controls' state; and the input box a dialog of normal width.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/frontend/qt/QtPlatform.h"
#include "qt/QtWindow.h"

namespace scenara {
namespace {

using test::AppHarness;

// One text as its widget draws it: the area it is drawn in, its flags, and where it lies (in the
// window's coordinates), measured with the widget's own font.
struct DrawnText {
    QWidget* widget;
    QString text;
    QRect area;
    int flags;
    QRect drawn;
    std::vector<QRect> lines;
};

// The lines of a label's word-wrapped text as QFontMetrics measures them: words joined while the
// line keeps within the width, each placed by the alignment, their heights sharing the height of
// the whole text as drawn (`drawn`).
std::vector<QRect> WrappedLines(const QFontMetrics& m, const QString& text, const QRect& area,
                                int flags, const QRect& drawn) {
    QStringList lines;
    for (const QString& word : text.split(' ', Qt::SkipEmptyParts)) {
        if (!lines.isEmpty() && m.horizontalAdvance(lines.back() + ' ' + word) <= area.width())
            lines.back() += ' ' + word;
        else
            lines.push_back(word);
    }
    std::vector<QRect> rects;
    const int n = static_cast<int>(lines.size());
    for (int i = 0; i < n; ++i) {
        const int w = m.horizontalAdvance(lines[i]);
        const int x =
            (flags & Qt::AlignHCenter) ? area.left() + (area.width() - w) / 2 : area.left();
        const int top = drawn.top() + drawn.height() * i / n;
        rects.emplace_back(x, top, w, drawn.top() + drawn.height() * (i + 1) / n - top);
    }
    return rects;
}

std::vector<DrawnText> DrawnTexts(QWidget& window) {
    std::vector<DrawnText> texts;
    for (QWidget* w : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QFontMetrics metrics(w->font());
        DrawnText t{w, {}, {}, 0, {}, {}};
        if (auto* label = qobject_cast<QLabel*>(w)) {
            t.text = label->text();
            t.area = label->contentsRect();
            t.flags = static_cast<int>(label->alignment()) | Qt::TextWordWrap;
        } else if (auto* button = qobject_cast<QPushButton*>(w)) {
            // The caption is drawn inside the button's bevel, wrapped at its words.
            t.text = button->accessibleName();
            t.area = button->rect().adjusted(3, 2, -3, -2);
            t.flags = Qt::AlignCenter | Qt::TextWordWrap;
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            QStyleOptionFrame opt;
            opt.initFrom(edit);
            opt.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit);
            // The line edit keeps a margin of 2 pixels across and 1 down inside its contents.
            t.text = edit->text();
            t.area = edit->style()
                         ->subElementRect(QStyle::SE_LineEditContents, &opt, edit)
                         .adjusted(2, 1, -2, -1);
            t.flags = Qt::AlignCenter;
        } else if (auto* box = qobject_cast<QComboBox*>(w)) {
            QStyleOptionComboBox opt;
            opt.initFrom(box);
            t.text = box->currentText();
            t.area = box->style()->subControlRect(QStyle::CC_ComboBox, &opt,
                                                  QStyle::SC_ComboBoxEditField, box);
            // A drive's name is cut at the box's width: only its height must fit.
            t.flags = Qt::AlignLeft | Qt::AlignVCenter;
        } else {
            continue;
        }
        t.drawn = metrics.boundingRect(t.area, t.flags, t.text);
        if (qobject_cast<QComboBox*>(w))
            t.drawn.setWidth(std::min(t.drawn.width(), t.area.width()));
        t.lines = qobject_cast<QLabel*>(w) ? WrappedLines(metrics, t.text, t.area, t.flags, t.drawn)
                                           : std::vector<QRect>{t.drawn};
        t.drawn.translate(w->pos());
        t.area.translate(w->pos());
        for (QRect& line : t.lines) line.translate(w->pos());
        texts.push_back(t);
    }
    return texts;
}

bool FitsAt(const QFont& font, const DrawnText& t) {
    QRect drawn = QFontMetrics(font).boundingRect(t.area, t.flags, t.text);
    if (qobject_cast<QComboBox*>(t.widget))
        drawn.setWidth(std::min(drawn.width(), t.area.width()));
    return t.area.contains(drawn);
}

// Every text lies whole inside its control, in the desktop's family at the desktop's size or,
// only where that does not fit, a smaller one, never below 6 points; no text lies over another
// text or over another control.
void ExpectEveryTextWholeAndClear(QWidget& window, const QFont& desktop, const std::string& state) {
    const int desktopPx = QFontInfo(desktop).pixelSize();
    const int smallestPx = static_cast<int>(std::lround(6 * QFontMetricsF(desktop).fontDpi() / 72));
    const std::vector<DrawnText> texts = DrawnTexts(window);
    for (const DrawnText& t : texts) {
        const std::string name = t.widget->objectName().toStdString() + " (" + state + ")";
        const QFontInfo used(t.widget->font());
        std::printf("  %-20s %-16s %2d px  \"%s\"\n", qPrintable(t.widget->objectName()),
                    qPrintable(used.family()), used.pixelSize(), qPrintable(t.text));
        EXPECT_FALSE(t.text.isEmpty()) << name;
        EXPECT_TRUE(t.area.contains(t.drawn))
            << name << ": " << t.drawn.width() << "x" << t.drawn.height() << " in "
            << t.area.width() << "x" << t.area.height() << " at " << used.pixelSize() << " px";
        EXPECT_EQ(used.family(), QFontInfo(desktop).family()) << name;
        EXPECT_LE(used.pixelSize(), desktopPx) << name;
        EXPECT_GE(used.pixelSize(), std::min(smallestPx, desktopPx)) << name;
        if (used.pixelSize() < desktopPx) {
            EXPECT_FALSE(FitsAt(desktop, t)) << name << ": made smaller, though it fits";
        }
        // The lines measured one by one make up the text as drawn whole.
        QRect whole;
        for (const QRect& line : t.lines) whole |= line;
        EXPECT_LE(std::abs(whole.width() - t.drawn.width()), 2) << name;
        for (const QRect& line : t.lines) {
            for (const DrawnText& other : texts) {
                for (const QRect& otherLine : other.lines) {
                    if (&other != &t) {
                        EXPECT_FALSE(line.intersects(otherLine))
                            << name << " over " << other.widget->objectName().toStdString();
                    }
                }
            }
            // A label's lines are clear of the controls that lie over the label (a list shown
            // over the whole line covers it, which is no text over another).
            if (!qobject_cast<QLabel*>(t.widget))
                continue;
            for (QWidget* w : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (w->isVisible() && !qobject_cast<QLabel*>(w) && !w->geometry().contains(line)) {
                    EXPECT_FALSE(line.intersects(w->geometry()))
                        << name << " under " << w->objectName().toStdString();
                }
            }
        }
    }
    // Five buttons, seven labels, two text boxes and the drive list.
    EXPECT_EQ(texts.size(), 15u) << state;
    // The check box shows only its box; the label beside it is its caption on the screen.
    for (auto* box : window.findChildren<QCheckBox*>()) {
        QStyleOptionButton opt;
        opt.initFrom(box);
        EXPECT_TRUE(box->rect().contains(
            box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, box)));
        EXPECT_TRUE(box->text().isEmpty());
    }
}

struct DesktopFont {
    const char* family;
    int px;  // 0: the platform's own size
};

class WindowFont : public testing::TestWithParam<DesktopFont> {};

TEST_P(WindowFont, EveryTextLiesWholeInItsControlClearOfTheOthers) {
    const QFont platform = QApplication::font();
    QFont desktop = platform;
    desktop.setFamily(QString::fromUtf8(GetParam().family));
    if (GetParam().px > 0)
        desktop.setPixelSize(GetParam().px);
    ASSERT_EQ(QFontInfo(desktop).family(), desktop.family()) << "the font is not installed";
    QApplication::setFont(desktop);
    {
        AppHarness h;
        test::QtWindow w(h);
        FrmMain& frm = w.frm;
        h.Start();
        frm.txtPeriod.SetText("100");  // the slider's widest value
        QApplication::processEvents();
        QWidget& window = *w.frontEnd.Window();
        std::printf("desktop font: %s, %d px\n", qPrintable(QFontInfo(desktop).family()),
                    QFontInfo(desktop).pixelSize());
        ExpectEveryTextWholeAndClear(window, desktop, "minutes");
        frm.cmdScreenShow_Click();  // the period in seconds, and the button's other caption
        QApplication::processEvents();
        ExpectEveryTextWholeAndClear(window, desktop, "seconds");
    }
    QApplication::setFont(platform);
}

// The fonts a Debian desktop has (DejaVu by default, Liberation for the Windows metrics), at the
// platform's own size and at larger ones a desktop may be set to.
INSTANTIATE_TEST_SUITE_P(
    DesktopFonts, WindowFont,
    testing::Values(DesktopFont{"DejaVu Sans", 0}, DesktopFont{"DejaVu Sans", 13},
                    DesktopFont{"DejaVu Sans", 16}, DesktopFont{"DejaVu Sans", 20},
                    DesktopFont{"Liberation Sans", 0}, DesktopFont{"Liberation Sans", 16},
                    DesktopFont{"Liberation Sans", 20}),
    [](const auto& p) {
        std::string name = p.param.family;
        name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
        return name + (p.param.px ? std::to_string(p.param.px) : "Own");
    });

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
    test::QtWindow w(h);
    FrmMain& frm = w.frm;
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
    EXPECT_EQ(w.frontEnd.Window(), window);
    ExpectWidgetsShowTheirControls(*window, frm);
    ExpectEveryTextWholeAndClear(*window, QApplication::font(), "first shown");

    // From then on the widgets follow their controls.
    frm.txtPeriod.SetText("12");
    frm.ListFolders.Clear();
    frm.CmdRemove.SetEnabled(!frm.CmdRemove.Enabled());
    QApplication::processEvents();
    ExpectWidgetsShowTheirControls(*window, frm);
}

// The form's handle names its window for the foreground call once the window is shown; neither
// the hidden window nor another handle is brought forward. The native window is there, hidden,
// once the event loop has run.
TEST(FormHandle, NamesTheWindowForTheForegroundCall) {
    AppHarness h;
    test::QtWindow w(h);
    FrmMain& frm = w.frm;
    QtForeground foreground;
    h.Start();
    QApplication::processEvents();
    QWidget* window = FormWindow(frm.form.Name());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->testAttribute(Qt::WA_WState_Created));
    EXPECT_FALSE(window->isVisible());
    EXPECT_NE(frm.form.HWnd(), 0u);
    EXPECT_FALSE(foreground.SetForegroundWindow(frm.form.HWnd()));

    frm.mPopRestore_Click();
    QApplication::processEvents();
    ASSERT_TRUE(window->isVisible());
    EXPECT_TRUE(foreground.SetForegroundWindow(frm.form.HWnd()));
    EXPECT_FALSE(foreground.SetForegroundWindow(frm.form.HWnd() + 1));
}

// What assistive tools are told of the window and its controls: the window a frame named by its
// caption; each control named by its caption, else by the label that names it, else by its
// tooltip, and the name follows the label.
TEST(Accessible, TheWindowAndItsControlsCarryTheirNames) {
    AppHarness h;
    test::QtWindow w(h);
    FrmMain& frm = w.frm;
    h.Start();
    QWidget& window = w.Restore();
    QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(&window);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->role(), QAccessible::Window);
    EXPECT_EQ(frame->text(QAccessible::Name).toStdString(), frm.form.Caption());

    auto name = [&](const Control& c) {
        QAccessibleInterface* a =
            QAccessible::queryAccessibleInterface(window.findChild<QWidget*>(c.Name().c_str()));
        return a ? a->text(QAccessible::Name).toStdString() : std::string("(none)");
    };
    EXPECT_EQ(name(frm.CmdChange), "Random Wallpaper Change Now");
    EXPECT_EQ(name(frm.Check1Change), "Change only once");
    EXPECT_EQ(name(frm.SliderMinutestoWait), "Period between changes (minutes approx)");
    EXPECT_EQ(name(frm.txtPeriod), "Period between changes (minutes approx)");
    EXPECT_EQ(name(frm.txtNoOfFolders), "Number of folders in the list");
    EXPECT_EQ(name(frm.ListFolders), "List of folders, from which to randomly choose wallpaper");
    EXPECT_EQ(name(frm.lstFile), "Click on a file name");
    frm.cmdScreenShow_Click();
    QApplication::processEvents();
    EXPECT_EQ(name(frm.SliderMinutestoWait), "Period between changes (seconds approx)");
    EXPECT_EQ(name(frm.cmdScreenShow), "Min");
}

// A store that refuses every write, behind the slider, the once box, Add and Remove used on
// their widgets: each failure is shown in its box, and the program goes on with its window.
TEST(RefusedWrites, AreShownAndTheWindowStays) {
    AppHarness h;
    h.Seed("WallpaperLocation", "NoOfPaths", "1");
    h.Seed("WallpaperLocation", "Path 1", "/a");
    test::QtWindow w(h);
    FrmMain& frm = w.frm;
    h.Start();
    QWidget& window = w.Restore();
    frm.ListFolders.SetListIndex(0);
    h.dialogs.ClearShown();
    h.settings.errorNumber = err::DiskFull;
    h.settings.FailEvery(test::FaultySettingsStorage::Op::Write);

    auto* slider = Widget<QSlider>(window, frm.SliderMinutestoWait);
    const QPointF at = QRectF(slider->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, slider->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, slider->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(slider, &press);
    QApplication::sendEvent(slider, &release);
    Widget<QCheckBox>(window, frm.Check1Change)->click();
    Widget<QPushButton>(window, frm.CmdAdd)->click();
    Widget<QPushButton>(window, frm.CmdRemove)->click();
    QApplication::processEvents();

    // The slider, the box and Add once each; Remove's step three times.
    ASSERT_EQ(h.dialogs.ShownBoxes().size(), 6u);
    for (const auto& box : h.dialogs.ShownBoxes()) {
        EXPECT_EQ(box.text, "61\r\nDisk full");
        EXPECT_EQ(box.title, "Scenara");
        EXPECT_EQ(box.style, 0);
    }
    EXPECT_TRUE(frm.form.Visible());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(slider->value(), frm.SliderMinutestoWait.Value());
    EXPECT_EQ(frm.txtPeriod.Text(), std::to_string(frm.SliderMinutestoWait.Value()));
    EXPECT_EQ(frm.Check1Change.Value(), CheckBox::Checked);
    EXPECT_EQ(frm.ListFolders.ListCount(), 1);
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
