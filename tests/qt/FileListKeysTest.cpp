// The file list of the selective change taken by the keyboard alone: shown, it has the focus; the
// arrows, Home and End move the selection, which is what the program holds as selected (the
// Delete command names it) and which applies nothing; Enter chooses it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <string>

#include "qt/QtWindow.h"

namespace scenara {
namespace {

using test::AppHarness;

// Presses a key where the keyboard's focus is, as the window system delivers it.
void Press(QWidget& window, Qt::Key key) {
    QWidget* to = window.focusWidget() ? window.focusWidget() : &window;
    QTest::keyClick(to, key);
    QApplication::processEvents();
}

TEST(FileListKeys, ArrowsHomeAndEndSelectAndEnterChooses) {
    AppHarness h;
    const std::string folder = h.temp / "photos";
    test::MakeFolder(folder);
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp", "d.bmp"})
        std::filesystem::copy_file(std::string(SCENARA_TESTDATA) + "/bmp/g/pal8.bmp",
                                   folder + "/" + name);
    h.Seed("WallpaperLocation", "NoOfPaths", "1");
    h.Seed("WallpaperLocation", "Path 1", folder);
    h.Seed("WallpaperLocation", "Path", folder);
    test::QtWindow w(h);
    FrmMain& frm = w.frm;
    h.Start();
    QWidget& window = w.Restore();
    auto* list = window.findChild<QListWidget*>("lstFile");
    auto* select = window.findChild<QPushButton*>("CmdSelectChange");
    ASSERT_TRUE(list && select);
    ASSERT_FALSE(list->isVisible());

    // The button, reached with the keyboard, shows the list, which takes the focus.
    select->setFocus();
    Press(window, Qt::Key_Space);
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(window.focusWidget(), list);
    ASSERT_EQ(list->count(), 4);
    const std::string applied = frm.form.Caption();
    const std::size_t wallpapers = h.desktop.calls.size();

    struct Step {
        Qt::Key key;
        const char* selected;
    };
    for (const Step& step : {Step{Qt::Key_Home, "a.bmp"}, Step{Qt::Key_Down, "b.bmp"},
                             Step{Qt::Key_End, "d.bmp"}, Step{Qt::Key_Up, "c.bmp"}}) {
        Press(window, step.key);
        SCOPED_TRACE(step.selected);
        EXPECT_EQ(frm.lstFile.FileName(), step.selected);
        ASSERT_NE(list->currentItem(), nullptr);
        EXPECT_EQ(list->currentItem()->text().toStdString(), step.selected);
        EXPECT_TRUE(list->currentItem()->isSelected());
        // Moving chooses nothing: the list stays, nothing is applied.
        EXPECT_TRUE(list->isVisible());
        EXPECT_EQ(frm.form.Caption(), applied);
        EXPECT_EQ(h.desktop.calls.size(), wallpapers);
    }

    // The commands act on the highlighted file.
    h.dialogs.AnswerMsgBox(7);  // No
    frm.mPopDelete_Click();
    ASSERT_FALSE(h.dialogs.ShownBoxes().empty());
    EXPECT_NE(h.dialogs.ShownBoxes().back().text.find(folder + "/c.bmp ?"), std::string::npos);

    Press(window, Qt::Key_Return);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(frm.form.Caption(), "c.bmp");
    EXPECT_EQ(h.desktop.calls.size(), wallpapers + 1);
    // The focus goes back to the button that showed the list.
    EXPECT_EQ(window.focusWidget(), select);
}

}  // namespace
}  // namespace scenara
