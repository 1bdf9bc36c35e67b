// The window as it is created: every control's name, kind, text, tooltip, place, tab index and
// initial state, the window's own properties, and the popup menu tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "support/AppHarness.h"

namespace scenara {
namespace {

using Kind = enum Control::Kind;  // "enum": the accessor Control::Kind() hides the type

// Compares the freshly created window with tables of expected values, one row for each control and
// one for each menu entry. The control rows are matched by position with the window's own list of
// controls, the menu rows by name. Each test gets a new window from the fixture, created but not
// started; only the resizing test goes on to start it. The tests also derive the keyboard order
// from the tab indices and check that no two controls share one.
struct ControlRow {
    const char* name;
    Kind kind;
    std::optional<std::string> caption;  // nothing for a control without caption or text
    const char* toolTip;
    // Left, top, width and height, in twips.
    TwipRect rect;
    int tabIndex;
    // Compared only for controls that have a caption or text; the value in other rows has no
    // effect.
    bool centered;
    bool enabled;
    bool visible;
};

// The rows stand in the order in which Controls() returns the controls, so a new control needs its
// row at the same position. The file list lies over the lower controls, from 3000 down to 4800,
// and therefore starts hidden and disabled. The caption of Label4 depends on the build: the home
// page if that string is not empty, otherwise the program's name and version.
const ControlRow kControls[] = {
    {"CmdChange",
     Kind::CommandButton,
     "Random Wallpaper Change Now",
     "Click to change wallpaper at random from any of the folders listed below",
     {120, 120, 1572, 612},
     0,
     false,
     true,
     true},
    {"cmdScreenShow",
     Kind::CommandButton,
     "Sec",
     "Change the period to from minutes to seconds",
     {1800, 120, 492, 372},
     19,
     false,
     true,
     true},
    {"CmdSelectChange",
     Kind::CommandButton,
     "   Selective  Wallpaper Change",
     "Click to display a list of files to choose from",
     {2400, 120, 1572, 612},
     9,
     false,
     true,
     true},
    {"Label3", Kind::Label, "Change only once", "", {4080, 120, 612, 612}, 18, false, true, true},
    {"Check1Change",
     Kind::CheckBox,
     "Check1",
     "When checked, this program will change the wallpaper once and then exit",
     {4560, 360, 132, 252},
     17,
     false,
     true,
     true},
    {"txtPeriod", Kind::TextBox, "20", "", {1800, 600, 492, 288}, 5, true, true, true},
    // The slider's tooltip shows its value.
    {"SliderMinutestoWait",
     Kind::Slider,
     std::nullopt,
     "20",
     {120, 840, 4572, 372},
     2,
     false,
     true,
     true},
    {"Label1", Kind::Label, "1", "", {240, 1200, 132, 252}, 3, true, true, true},
    {"Label3Slider",
     Kind::Label,
     "Period between changes (minutes approx)",
     "",
     {240, 1200, 4332, 252},
     8,
     true,
     true,
     true},
    {"Label20", Kind::Label, "100", "", {4320, 1200, 252, 252}, 4, true, true, true},
    {"lstDrive",
     Kind::DriveList,
     std::nullopt,
     "Select drive",
     {120, 1440, 4572, 288},
     6,
     false,
     true,
     true},
    {"lstDirectory",
     Kind::DirectoryList,
     std::nullopt,
     "Select folder",
     {120, 1800, 4572, 1152},
     7,
     false,
     true,
     true},
    {"CmdAdd",
     Kind::CommandButton,
     "Add",
     "Add the folder selected above to the list below",
     {120, 3000, 612, 372},
     12,
     false,
     true,
     true},
    {"Label2", Kind::Label, "Qty of folders", "", {840, 3000, 612, 372}, 20, false, true, true},
    {"txtNoOfFolders",
     Kind::TextBox,
     "Text1",
     "Number of folders in the list",
     {1440, 3000, 372, 288},
     15,
     true,
     true,
     true},
    {"lblRFList",
     Kind::Label,
     "Random folder list from which files are selected",
     "",
     {2040, 3000, 1692, 492},
     13,
     true,
     true,
     true},
    {"CmdRemove",
     Kind::CommandButton,
     "Remove",
     "Remove the selected folder from the list below",
     {3840, 3000, 852, 372},
     11,
     false,
     true,
     true},
    {"ListFolders",
     Kind::ListBox,
     std::nullopt,
     "List of folders, from which to randomly choose wallpaper",
     {120, 3480, 4572, 816},
     14,
     false,
     true,
     true},
    {"Label4",
     Kind::Label,
     SCENARA_HOMEPAGE[0] ? SCENARA_HOMEPAGE : "Scenara " SCENARA_VERSION,
     "Web site for the latest information",
     {120, 4560, 4452, 252},
     16,
     true,
     true,
     true},
    {"lstFile",
     Kind::FileList,
     std::nullopt,
     "Click on a file name",
     {120, 3000, 4572, 1800},
     1,
     false,
     false,
     false},
    {"Timer1", Kind::Timer, std::nullopt, "", {}, Control::NoTabStop, false, true, true},
    {"Timer2ScreenShow", Kind::Timer, std::nullopt, "", {}, Control::NoTabStop, false, false, true},
};

// The harness must be declared before frm, which is bound to the window that h.Create() returns.
class CreatedWindow : public testing::Test {
  protected:
    test::AppHarness h;
    FrmMain& frm = h.Create();
};

TEST_F(CreatedWindow, EveryControlHasItsTextPlaceTabIndexAndInitialState) {
    const std::vector<Control*> controls = frm.Controls();
    // A different count would make the loop read past the table or pair controls with the wrong
    // rows, so the test stops here.
    ASSERT_EQ(controls.size(), std::size(kControls));
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const ControlRow& row = kControls[i];
        const Control& c = *controls[i];
        // Puts the control's name into the message of any failure below, where the index alone
        // would say little.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(c.Name(), row.name);
        EXPECT_EQ(c.Kind(), row.kind);
        // Null for a control that is not captioned. The next check then demands that a row has a
        // caption exactly when its control can carry one, so an error in either direction is
        // found.
        const auto* captioned = dynamic_cast<const CaptionedControl*>(&c);
        EXPECT_EQ(captioned != nullptr, row.caption.has_value());
        if (captioned && row.caption) {
            EXPECT_EQ(captioned->Caption(), *row.caption);
            EXPECT_EQ(captioned->Centered(), row.centered);
        }
        EXPECT_EQ(c.ToolTipText(), row.toolTip);
        EXPECT_EQ(c.Geometry(), row.rect);
        EXPECT_EQ(c.TabIndex(), row.tabIndex);
        EXPECT_EQ(c.Enabled(), row.enabled);
        EXPECT_EQ(c.Visible(), row.visible);
    }

    EXPECT_EQ(frm.Check1Change.Value(), CheckBox::Unchecked);
    EXPECT_EQ(frm.SliderMinutestoWait.Min(), 1);
    EXPECT_EQ(frm.SliderMinutestoWait.Max(), 100);
    EXPECT_EQ(frm.Label3Slider.ForeColor(), 0x000000u);
    EXPECT_EQ(frm.Timer1.Interval(), 60000);
    EXPECT_EQ(frm.Timer2ScreenShow.Interval(), 1000);
    EXPECT_EQ(frm.ListFolders.ListCount(), 0);
    // -1 stands for no selected row, the only possible state while the list is empty.
    EXPECT_EQ(frm.ListFolders.ListIndex(), -1);
}

TEST_F(CreatedWindow, KeyboardFocusFollowsTabIndexAndSkipsLabelsAndTheHiddenFileList) {
    std::vector<Control*> focusable;
    // TakesFocus() leaves out the labels, the timers and the hidden file list, although labels and
    // the file list have tab indices of their own.
    for (Control* c : frm.Controls())
        if (c->TakesFocus())
            focusable.push_back(c);
    // Controls() is not in tab order, so the sort makes it: the names expected below have the
    // indices 0, 2, 5, 6, 7, 9, 11, 12, 14, 15, 17 and 19. The file list would come second, with
    // 1, if it took the focus.
    std::sort(focusable.begin(), focusable.end(),
              [](Control* a, Control* b) { return a->TabIndex() < b->TabIndex(); });
    std::vector<std::string> order;
    for (Control* c : focusable) order.push_back(c->Name());
    EXPECT_EQ(order, (std::vector<std::string>{"CmdChange", "SliderMinutestoWait", "txtPeriod",
                                               "lstDrive", "lstDirectory", "CmdSelectChange",
                                               "CmdRemove", "CmdAdd", "ListFolders",
                                               "txtNoOfFolders", "Check1Change", "cmdScreenShow"}));

    std::vector<int> indices;
    // Both timers carry NoTabStop and would count as a duplicate. Labels and the hidden file list
    // stay in, because their indices must be unique too.
    for (Control* c : frm.Controls())
        if (c->TabIndex() != Control::NoTabStop)
            indices.push_back(c->TabIndex());
    std::sort(indices.begin(), indices.end());
    // Finds equal neighbours only, which is why the indices are sorted first. Gaps are allowed: no
    // row uses 10.
    EXPECT_EQ(std::adjacent_find(indices.begin(), indices.end()), indices.end())
        << "two controls share a tab index";
}

TEST_F(CreatedWindow, TheWindowStartsMinimisedWithoutTaskbarButtonAtItsPlace) {
    const Form& w = frm.form;
    EXPECT_EQ(w.Caption(), "Change Wallpaper");
    EXPECT_EQ(w.WindowState(), Form::Minimized);
    EXPECT_FALSE(w.ShowInTaskbar());
    EXPECT_FALSE(w.Visible());
    // The inner size leaves room for the table's geometry: the widest controls end at 120 + 4572 =
    // 4692, and the lowest, Label4, at 4560 + 252 = 4812.
    EXPECT_EQ(w.ScaleWidth(), 4740);
    EXPECT_EQ(w.ScaleHeight(), 4860);
    EXPECT_EQ(w.Left(), 4776);
    EXPECT_EQ(w.Top(), 3684);
    EXPECT_EQ(w.Scale(), Form::ScaleMode::Twip);
    EXPECT_EQ(w.Icon().width, 32);
    EXPECT_EQ(w.Icon().height, 32);
    EXPECT_TRUE(w.Picture_().Empty());
}

TEST_F(CreatedWindow, ResizingMovesNoControl) {
    // Taken before the start, so a move made while starting up would be noticed as well as one
    // made by resizing.
    std::vector<TwipRect> before;
    for (Control* c : frm.Controls()) before.push_back(c->Geometry());
    h.Start();
    // The window starts minimised, so it is restored first and then taken through maximised and
    // back to normal.
    frm.mPopRestore_Click();
    frm.form.UserSetWindowState(Form::Maximized);
    frm.form.UserSetWindowState(Form::Normal);
    std::vector<TwipRect> after;
    for (Control* c : frm.Controls()) after.push_back(c->Geometry());
    // Compares position by position, which relies on Controls() keeping its order between the two
    // calls.
    EXPECT_EQ(after, before);
}

// One expected menu entry; children holds the names of its direct children in order and is empty
// for an entry without a submenu.
struct MenuRow {
    const char* name;
    const char* caption;
    char accessKey;  // 0 for none
    std::vector<std::string> children;
};

TEST_F(CreatedWindow, PopupMenuTreeHasItsEntriesInOrderWithoutSeparators) {
    // A flat list of the whole tree, the top entry included. Nesting is expressed only by the
    // children names, so a new entry needs its own row and a place in its parent's list.
    const MenuRow rows[] = {
        {"mPopupSys",
         "&File",
         'F',
         {"mPopRestore", "mPopChange", "mPopEdit", "mPopDelete", "mPopScreenShow", "mPopAbout",
          "mPopExit"}},
        {"mPopRestore", "&Restore", 'R', {}},
        {"mPopChange", "&Change", 'C', {}},
        {"mPopEdit", "E&dit", 'D', {}},
        {"mPopDelete", "&Delete", 'D', {}},
        {"mPopScreenShow", "Screen Show", 0, {"mPopStart", "mPopStop"}},
        {"mPopStart", "&Start", 'S', {}},
        {"mPopStop", "Sto&p", 'P', {}},
        {"mPopAbout", "&About", 'A', {}},
        {"mPopExit", "&Exit", 'E', {}},
    };
    for (const MenuRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The search starts at the top entry and has to find that entry itself as well as nested
        // ones such as "mPopStart".
        const MenuItem* m = frm.mPopupSys.Find(row.name);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->Caption(), row.caption);
        // The key is the letter after the "&", so "E&dit" gives D and "Sto&p" gives P. Upper case
        // makes the check independent of how the key is stored, and 0 stays 0. The cast is needed
        // because toupper is undefined for negative char values.
        EXPECT_EQ(std::toupper(static_cast<unsigned char>(m->AccessKey())), row.accessKey);
        EXPECT_TRUE(m->Enabled());
        EXPECT_TRUE(m->Visible());
        std::vector<std::string> children;
        for (const MenuItem* c : m->Children()) {
            children.push_back(c->Name());
            EXPECT_NE(c->Caption(), "-") << "a separator in the menu";
        }
        // The order counts as well as the names, and an extra child fails here too.
        EXPECT_EQ(children, row.children);
    }
}

}  // namespace
}  // namespace scenara
