// Shut-down by each route, and a desktop without a notification area.
#include <gtest/gtest.h>

#include <vector>

#include "support/AppHarness.h"
#include "tray/TrayMessage.h"

namespace scenara {
namespace {

// Reduces the recorded calls to their message codes, in call order. Refused calls are included, so
// a test that cares about success must look at the results as well.
std::vector<std::uint32_t> Messages(const RecordingNotifyIcon& tray) {
    std::vector<std::uint32_t> out;
    for (const auto& c : tray.Calls()) out.push_back(c.message);
    return out;
}

class ShutDown : public testing::Test {
  protected:
    test::AppHarness h;
    // Start needs the harness, so h must stay declared above this line: members are initialised in
    // the order of their declaration.
    FrmMain& frm = h.Start();
};

TEST_F(ShutDown, DirectUnloadRunsTwiceAndTheSecondRemovalFindsNoIcon) {
    short cancel = 0;
    // Calling the handler directly removes the icon once, and the closing of the form that follows
    // runs it again. That is why two Delete messages are expected, the first succeeding and the
    // second refused.
    frm.Form_Unload(cancel);  // as once mode calls it

    // The icon, the start-up change's tip, then the two removals.
    EXPECT_EQ(Messages(h.tray),
              (std::vector<std::uint32_t>{nim::Add, nim::Modify, nim::Delete, nim::Delete}));
    // Fatal, because the calls are indexed up to 3 below.
    ASSERT_EQ(h.tray.Calls().size(), 4u);
    EXPECT_TRUE(h.tray.Calls()[2].result);
    EXPECT_FALSE(h.tray.Calls()[3].result);
    for (std::size_t i = 2; i < 4; ++i) {
        EXPECT_EQ(h.tray.Calls()[i].data.hWnd, test::AppHarness::kHWnd);
        EXPECT_EQ(h.tray.Calls()[i].data.uID, 1u);
    }
    EXPECT_EQ(h.tray.IconCount(), 0u);
    EXPECT_TRUE(frm.form.Closed());
    EXPECT_FALSE(frm.form.Visible());
    EXPECT_EQ(cancel, 0);
}

TEST_F(ShutDown, ClosingTheShownWindowRemovesTheIcon) {
    // Start-up leaves the window hidden; this move brings it up, so the close that follows acts on
    // a visible window.
    frm.form.UserMouseMove(0, 0, 7710, 0);
    ASSERT_TRUE(frm.form.Visible());

    frm.form.UserClose();
    EXPECT_TRUE(frm.form.Closed());
    EXPECT_FALSE(frm.form.Visible());
    EXPECT_EQ(Messages(h.tray), (std::vector<std::uint32_t>{nim::Add, nim::Modify, nim::Delete}));
    EXPECT_TRUE(h.tray.Calls().back().result);
    EXPECT_EQ(h.tray.IconCount(), 0u);
}

TEST_F(ShutDown, AClosedWindowStaysClosed) {
    frm.form.UserClose();
    frm.form.UserClose();
    // The same move shows the window while the form is open, as the test above relies on. After
    // closing it must do nothing.
    frm.form.UserMouseMove(0, 0, 7710, 0);
    EXPECT_TRUE(frm.form.Closed());
    EXPECT_FALSE(frm.form.Visible());
    EXPECT_EQ(Messages(h.tray), (std::vector<std::uint32_t>{nim::Add, nim::Modify, nim::Delete}));
}

TEST_F(ShutDown, NothingIsWrittenAtExit) {
    // Drops the events of start-up, so that only what happens during the exit is judged.
    h.events.clear();
    h.dialogs.ChooseFromMenu("mPopExit");
    frm.form.UserMouseMove(0, 0, 7755, 0);
    ASSERT_TRUE(frm.form.Closed());
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // event begins with "write ".
    for (const std::string& e : h.events) EXPECT_NE(e.rfind("write ", 0), 0u) << e;
}

TEST_F(ShutDown, ASecondCopyHasItsOwnIconAndEndsAlone) {
    constexpr std::uint32_t kOtherHWnd = 0x00B2'0D3F;
    // The second form shares the harness's tray, settings and dialogs with the first, so any
    // mix-up between the two would show.
    FrmMain other(Platform{h.clock, h.dialogs, h.screen, *h.fileSystem, h.settings, h.tray,
                           h.foreground, h.pictureLoader, *h.pictureSaver, *h.wallpaper, h.random,
                           h.processStart, h.fileDeletion});
    // The handles must be set before Load, which adds the icon under them. With the same window
    // handle as the first form, the tray would refuse the second icon.
    other.form.SetHWnd(kOtherHWnd);
    other.form.SetHIcon(test::AppHarness::kHIcon);
    other.form.Load();
    EXPECT_EQ(h.tray.IconCount(), 2u);

    h.dialogs.ChooseFromMenu("mPopExit");
    other.form.UserMouseMove(0, 0, 7755, 0);
    EXPECT_TRUE(other.form.Closed());
    EXPECT_FALSE(frm.form.Closed());
    EXPECT_FALSE(h.tray.Icon(kOtherHWnd, 1).has_value());
    EXPECT_TRUE(h.tray.Icon(test::AppHarness::kHWnd, 1).has_value());
    // Exactly one foreground call is expected, for the window whose menu was opened.
    EXPECT_EQ(h.foreground.calls, std::vector<std::uint32_t>{kOtherHWnd});
}

TEST(NoNotificationArea, TheWindowStaysShownWithATaskbarButton) {
    test::AppHarness h;
    // Must be set before Start, because the form finds out about the missing area while it loads.
    h.tray.hostPresent = false;
    FrmMain& frm = h.Start();

    EXPECT_TRUE(frm.Trayless());
    EXPECT_TRUE(frm.form.Visible());
    EXPECT_EQ(frm.form.WindowState(), Form::Normal);
    EXPECT_TRUE(frm.form.ShowInTaskbar());

    frm.form.UserSetWindowState(Form::Minimized);
    EXPECT_TRUE(frm.form.Visible()) << "minimised to a taskbar button, not hidden";

    frm.form.UserSetWindowState(Form::Normal);
    frm.form.UserClose();
    EXPECT_TRUE(frm.form.Closed());
    EXPECT_EQ(h.tray.IconCount(), 0u);
}

TEST(NoNotificationArea, ANotificationAreaKeepsTheWindowOutOfTheTaskbar) {
    test::AppHarness h;
    FrmMain& frm = h.Start();
    EXPECT_FALSE(frm.Trayless());
    EXPECT_FALSE(frm.form.ShowInTaskbar());
    // Even when shown, the window gets no taskbar button as long as it has its icon.
    frm.form.UserMouseMove(0, 0, 7710, 0);
    EXPECT_FALSE(frm.form.ShowInTaskbar());
}

}  // namespace
}  // namespace scenara
