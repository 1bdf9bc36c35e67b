// The tray icon's mouse messages: their decoding from a mouse move, and what each one does to the
// window, with the popup menu's About, Restore and Exit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/AppHarness.h"
#include "tray/TrayMessage.h"

namespace scenara {
namespace {

using Unit = Form::ScaleMode;

// One row of the decoding table: a horizontal coordinate, the unit it is counted in, the screen's
// twips per pixel, and the message number expected. The ratio counts only for twips: 6168 at 12
// twips per pixel gives 514, and so does 7710 at 15.
struct DecodeCase {
    float x;
    Unit unit;
    double twipsPerPixel;
    std::int32_t message;
};

// The half-way rows tell rounding to even from its neighbours. 7717.5 / 15 is 514.5 and must give
// 514, where rounding halves up would give 515; 7732.5 / 15 is 515.5 and must give 516, where
// cutting off the fraction would give 515. These inputs are exact in a float, so the halves are
// true halves.
TEST(TrayMessageDecoding, MessageNumberComesFromTheHorizontalCoordinate) {
    const DecodeCase cases[] = {
        // Each message in twips (number times 15) and in pixels.
        {7680, Unit::Twip, 15, 512},
        {7695, Unit::Twip, 15, 513},
        {7710, Unit::Twip, 15, 514},
        {7725, Unit::Twip, 15, 515},
        {7740, Unit::Twip, 15, 516},
        {7755, Unit::Twip, 15, 517},
        {512, Unit::Pixel, 15, 512},
        {513, Unit::Pixel, 15, 513},
        {514, Unit::Pixel, 15, 514},
        {515, Unit::Pixel, 15, 515},
        {516, Unit::Pixel, 15, 516},
        {517, Unit::Pixel, 15, 517},
        // In pixels the screen's resolution plays no part.
        {514, Unit::Pixel, 12, 514},
        // Another resolution: 120 dots per inch.
        {6168, Unit::Twip, 12, 514},
        // Rounding to the nearest, halves to the even neighbour.
        {7711, Unit::Twip, 15, 514},
        {7718, Unit::Twip, 15, 515},
        {7702.5f, Unit::Twip, 15, 514},  // 513.5
        {7717.5f, Unit::Twip, 15, 514},  // 514.5
        {7732.5f, Unit::Twip, 15, 516},  // 515.5
        {7747.5f, Unit::Twip, 15, 516},  // 516.5
        {513.5f, Unit::Pixel, 15, 514},
        {514.5f, Unit::Pixel, 15, 514},
        {515.5f, Unit::Pixel, 15, 516},
        {516.5f, Unit::Pixel, 15, 516},
        {-7.5f, Unit::Twip, 15, 0},  // -0.5
        {0, Unit::Twip, 15, 0},
    };
    for (const DecodeCase& c : cases) {
        // The row's input goes into the failure text, since all rows share this one line.
        EXPECT_EQ(DecodeTrayMessage(c.x, c.unit, c.twipsPerPixel), c.message)
            << "x " << c.x << (c.unit == Unit::Twip ? " twips" : " pixels") << " at "
            << c.twipsPerPixel << " twips per pixel";
    }
}

// The largest floats, infinity and NaN have no 32-bit integer value, so a plain cast of them would
// be undefined behaviour.
TEST(TrayMessageDecoding, CoordinatesBeyondAnyMessageDoNotCrash) {
    for (float x : {std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                    std::numeric_limits<float>::infinity(), std::nanf("")}) {
        const std::int32_t m = DecodeTrayMessage(x, Unit::Pixel, 15);
        // The exact result is left open: it need only differ from the three messages that act on
        // the window.
        EXPECT_TRUE(m != wm::LButtonUp && m != wm::LButtonDblClk && m != wm::RButtonUp) << x;
    }
}

class TrayIconInput : public testing::Test {
  protected:
    test::AppHarness h;
    // Must stay declared after h: members are initialised in order, and this one calls h.Start()
    // and refers to the form it returns. Every test therefore begins with a program already
    // started.
    FrmMain& frm = h.Start();

    // The tray's notification of `message`, as it reaches the window in twips.
    void Notify(int message) { frm.form.UserMouseMove(0, 0, static_cast<float>(message * 15), 0); }
    // Hidden and Restored are not opposites: a maximised, visible window is neither, so a test
    // states which one it expects.
    bool Hidden() const { return !frm.form.Visible() && frm.form.WindowState() == Form::Minimized; }
    bool Restored() const { return frm.form.Visible() && frm.form.WindowState() == Form::Normal; }
    // ShownBoxes holds message boxes as well as popup menus; this keeps the menus only, in the
    // order they were shown.
    std::vector<ScriptedDialogs::Shown> Popups() const {
        std::vector<ScriptedDialogs::Shown> out;
        for (const auto& s : h.dialogs.ShownBoxes())
            if (s.kind == ScriptedDialogs::Kind::PopupMenu)
                out.push_back(s);
        return out;
    }
    bool IconShown() const { return h.tray.Icon(test::AppHarness::kHWnd, 1).has_value(); }
};

TEST_F(TrayIconInput, StartsHiddenWithItsIcon) {
    EXPECT_TRUE(Hidden());
    EXPECT_TRUE(IconShown());
}

TEST_F(TrayIconInput, LeftReleaseAndDoubleClickRestoreTheWindowAndBringItToTheFront) {
    for (int message : {wm::LButtonUp, wm::LButtonDblClk}) {
        SCOPED_TRACE(message);
        // The first pass begins hidden anyway; the second begins with the window that the first
        // one restored, so it has to be minimised again.
        frm.form.UserSetWindowState(Form::Minimized);
        ASSERT_TRUE(Hidden());
        // Emptied for each pass, so that the comparison below sees exactly the one call of this
        // message.
        h.foreground.calls.clear();

        Notify(message);
        EXPECT_TRUE(Restored());
        EXPECT_EQ(h.foreground.calls, std::vector<std::uint32_t>{test::AppHarness::kHWnd});
        EXPECT_TRUE(Popups().empty());
        EXPECT_TRUE(IconShown());
    }
}

TEST_F(TrayIconInput, RestoreSetsTheStateThenCallsForTheFrontThenShows) {
    std::vector<std::string> steps;
    // The order is read from snapshots taken at each notification of the form. The front call is
    // placed by its count, which goes from 0 to 1 between the two expected lines.
    frm.form.Observe([&] {
        const std::string now = std::string(frm.form.Visible() ? "shown" : "hidden") + " state " +
                                std::to_string(frm.form.WindowState()) + " after " +
                                std::to_string(h.foreground.calls.size()) + " front calls";
        // A notification that changes nothing in the snapshot adds no line, so the expected list
        // does not depend on how often the form notifies.
        if (steps.empty() || steps.back() != now)
            steps.push_back(now);
    });
    Notify(wm::LButtonUp);
    EXPECT_EQ(steps, (std::vector<std::string>{"hidden state 0 after 0 front calls",
                                               "shown state 0 after 1 front calls"}));
}

TEST_F(TrayIconInput, LeftClickOnAShownWindowBringsItToTheFrontAgain) {
    Notify(wm::LButtonUp);
    // The window is already visible and normal here, so only the second front call shows that this
    // click did something.
    Notify(wm::LButtonUp);
    EXPECT_TRUE(Restored());
    EXPECT_EQ(h.foreground.calls.size(), 2u);
}

TEST_F(TrayIconInput, PointerMovesAndButtonPressesDoNothing) {
    // 518 is one past the highest message in the decoding table, and 0 is what a pointer at the
    // left edge gives.
    for (int message : {wm::MouseMove, wm::LButtonDown, wm::RButtonDown, 518, 0}) {
        Notify(message);
        EXPECT_TRUE(Hidden()) << message;
    }
    EXPECT_TRUE(h.foreground.calls.empty());
    EXPECT_TRUE(h.dialogs.ShownBoxes().empty());
    EXPECT_TRUE(IconShown());
}

TEST_F(TrayIconInput, MessagesInPixelsWhenTheWindowCountsInPixels) {
    frm.form.SetScale(Unit::Pixel);
    // Read as twips this would be 7710 / 15 = 514, a left release, and the window would show;
    // staying hidden proves that the form's own scale is used.
    frm.form.UserMouseMove(0, 0, 7710, 0);  // 7710 pixels is no message at all
    EXPECT_TRUE(Hidden());
    frm.form.UserMouseMove(0, 0, 514, 0);
    EXPECT_TRUE(Restored());
}

TEST_F(TrayIconInput, CoordinatesRoundHalvesToEven) {
    // Rounded down, 515.5 would be 515, the double click, and the window would show.
    frm.form.UserMouseMove(0, 0, 7732.5f, 0);  // 515.5 -> 516: a press, nothing
    EXPECT_TRUE(Hidden());
    frm.form.UserMouseMove(0, 0, 7717.5f, 0);  // 514.5 -> 514: a release
    EXPECT_TRUE(Restored());
}

TEST_F(TrayIconInput, RightReleaseBringsTheWindowForwardThenPopsUpTheMenu) {
    std::size_t foregroundCallsWhileOpen = 0;
    // The count is taken while the menu is open; after Notify returns, it could no longer tell
    // whether the front call came before the menu or after it.
    h.dialogs.whileOpen = [&](const ScriptedDialogs::Shown&) {
        foregroundCallsWhileOpen = h.foreground.calls.size();
    };
    Notify(wm::RButtonUp);

    ASSERT_EQ(Popups().size(), 1u);
    EXPECT_EQ(Popups()[0].text, "mPopupSys");
    EXPECT_EQ(foregroundCallsWhileOpen, 1u);
    EXPECT_EQ(h.foreground.calls, std::vector<std::uint32_t>{test::AppHarness::kHWnd});
    // Dismissed (nothing scripted): nothing runs.
    EXPECT_TRUE(Hidden());
    // The menu is the only entry, so no message box followed it.
    EXPECT_EQ(h.dialogs.ShownBoxes().size(), 1u);
    EXPECT_TRUE(IconShown());
}

TEST_F(TrayIconInput, RightReleaseOnAShownWindowStillPopsUpTheMenu) {
    Notify(wm::LButtonUp);
    Notify(wm::RButtonUp);
    EXPECT_EQ(Popups().size(), 1u);
    EXPECT_TRUE(Restored());
}

TEST_F(TrayIconInput, DismissingOrChoosingTheSubmenuRunsNothing) {
    for (const char* choice : {"", "mPopScreenShow", "mPopupSys"}) {
        // One choice is scripted ahead of each opening, as the menu is answered within Notify.
        h.dialogs.ChooseFromMenu(choice);
        Notify(wm::RButtonUp);
        EXPECT_TRUE(Hidden()) << choice;
    }
    EXPECT_EQ(Popups().size(), 3u);
    // As many boxes as popups: none of the three choices opened a message box.
    EXPECT_EQ(h.dialogs.ShownBoxes().size(), 3u);
    EXPECT_TRUE(IconShown());
    EXPECT_FALSE(frm.form.Closed());
}

TEST_F(TrayIconInput, AboutShowsItsInformationBox) {
    h.dialogs.ChooseFromMenu("mPopAbout");
    Notify(wm::RButtonUp);

    // Entry 0 is the menu and entry 1 the box its choice opened; the assertion guards the index
    // below.
    ASSERT_EQ(h.dialogs.ShownBoxes().size(), 2u);
    const auto& box = h.dialogs.ShownBoxes()[1];
    EXPECT_EQ(box.kind, ScriptedDialogs::Kind::MsgBox);
    EXPECT_EQ(box.title, "About Scenara");
    EXPECT_EQ(box.style, 64);
    EXPECT_FALSE(box.text.empty());
    EXPECT_TRUE(Hidden());
    EXPECT_TRUE(IconShown());
}

TEST_F(TrayIconInput, RestoreFromTheMenuActsAsALeftClick) {
    h.dialogs.ChooseFromMenu("mPopRestore");
    Notify(wm::RButtonUp);
    EXPECT_TRUE(Restored());
    // Once before the menu, once by the restore.
    EXPECT_EQ(h.foreground.calls,
              (std::vector<std::uint32_t>{test::AppHarness::kHWnd, test::AppHarness::kHWnd}));
}

TEST_F(TrayIconInput, ExitRemovesTheIconAndClosesTheWindow) {
    h.dialogs.ChooseFromMenu("mPopExit");
    Notify(wm::RButtonUp);

    EXPECT_TRUE(frm.form.Closed());
    EXPECT_FALSE(frm.form.Visible());
    EXPECT_FALSE(IconShown());
    // IconShown looks up id 1 only; the count shows that no icon is left under another id either.
    EXPECT_EQ(h.tray.IconCount(), 0u);
    const auto& calls = h.tray.Calls();
    ASSERT_EQ(calls.size(), 3u);  // the icon, the start-up change's tip, the removal
    EXPECT_EQ(calls[2].message, nim::Delete);
    EXPECT_TRUE(calls[2].result);
}

TEST_F(TrayIconInput, MinimisingTheShownWindowHidesItAndKeepsTheIcon) {
    Notify(wm::LButtonUp);
    frm.form.UserSetWindowState(Form::Minimized);
    EXPECT_TRUE(Hidden());
    EXPECT_TRUE(IconShown());
    // Still the two calls of the start-up: neither restoring nor minimising touches the tray.
    EXPECT_EQ(h.tray.Calls().size(), 2u);
}

TEST_F(TrayIconInput, MaximisingTheShownWindowHidesNothing) {
    Notify(wm::LButtonUp);
    frm.form.UserSetWindowState(Form::Maximized);
    EXPECT_TRUE(frm.form.Visible());
    EXPECT_EQ(frm.form.WindowState(), Form::Maximized);
    // Going back from maximised to normal must leave the window visible too; only minimising hides
    // it.
    frm.form.UserSetWindowState(Form::Normal);
    EXPECT_TRUE(Restored());
    EXPECT_TRUE(IconShown());
}

}  // namespace
}  // namespace scenara
