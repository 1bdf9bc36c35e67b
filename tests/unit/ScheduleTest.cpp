// When the wallpaper changes by itself: the minute and seconds timers on the manual clock, screen
// show started and stopped from the button and the menu, the slider and the once flag.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/frontend/headless/MemoryPictureSaver.h"
#include "support/AppHarness.h"

namespace scenara {
namespace {

using test::AppHarness;

constexpr std::int64_t kMinute = 60000;
constexpr std::int64_t kSecond = 1000;

// The program over one folder with one photo; each change reseeds the random source once, so
// the reseeds count the changes.
struct Scheduled {
    AppHarness h;
    MemoryPictureSaver memory;
    const std::string folder = h.temp / "photos";

    explicit Scheduled(const char* period = nullptr, const char* once = nullptr) {
        h.pictureSaver = &memory;
        test::MakeFolder(folder);
        std::filesystem::copy_file(
            std::string(SCENARA_TESTDATA) + test::Native("/jpeg/testorig.jpg"),
            folder + test::Native("/photo.jpg"));
        h.Seed("WallpaperLocation", "NoOfPaths", "1");
        h.Seed("WallpaperLocation", "Path 1", folder);
        if (period)
            h.Seed("Period", "Minutes", period);
        if (once)
            h.Seed("Once", "Once", once);
        h.Start();
    }
    FrmMain& Frm() { return h.Frm(); }
    int Changes() const { return h.random.reseeds; }

    // The numbers (from 1) of the ticks of `step` ms, out of `ticks`, after which a change had
    // been made.
    std::vector<int> ChangesOver(int ticks, std::int64_t step) {
        std::vector<int> at;
        for (int t = 1; t <= ticks; ++t) {
            const int before = Changes();
            h.clock.Advance(step);
            if (Changes() != before)
                at.push_back(t);
        }
        return at;
    }
};

struct TimingCase {
    int n;
    int ticks;
    std::vector<int> changes;
};

class MinutesMode : public testing::TestWithParam<TimingCase> {};

TEST_P(MinutesMode, ChangesAtStartUpThenAtTickNPlus1ThenEveryN) {
    const TimingCase& c = GetParam();
    Scheduled s(std::to_string(c.n).c_str());
    EXPECT_EQ(s.Changes(), 1);  // start-up's
    EXPECT_EQ(s.ChangesOver(c.ticks, kMinute), c.changes);
    EXPECT_FALSE(s.Frm().Timer2ScreenShow.Enabled());
}

INSTANTIATE_TEST_SUITE_P(Periods, MinutesMode,
                         testing::Values(TimingCase{1, 5, {2, 3, 4, 5}},
                                         TimingCase{10, 32, {11, 21, 31}},
                                         TimingCase{100, 302, {101, 201, 301}}),
                         [](const auto& p) {
                             return std::string("N").append(std::to_string(p.param.n));
                         });

class ScreenShowMode : public testing::TestWithParam<TimingCase> {};

TEST_P(ScreenShowMode, ChangesAtTheStartThenEveryNPlus1Seconds) {
    const TimingCase& c = GetParam();
    Scheduled s(std::to_string(c.n).c_str());
    s.Frm().cmdScreenShow.UserClick();
    EXPECT_EQ(s.Changes(), 2);  // start-up's, and the start's at once
    EXPECT_EQ(s.ChangesOver(c.ticks, kSecond), c.changes);
}

INSTANTIATE_TEST_SUITE_P(Periods, ScreenShowMode,
                         testing::Values(TimingCase{1, 8, {2, 4, 6, 8}},
                                         TimingCase{10, 33, {11, 22, 33}}),
                         [](const auto& p) {
                             return std::string("N").append(std::to_string(p.param.n));
                         });

TEST(ScreenShow, TheMinuteTimerGoesOnCountingBesideIt) {
    Scheduled s("1");
    s.Frm().mPopStart_Click();
    // Over two minutes at N = 1: 60 seconds ticks (a change every 2nd) and 2 minute ticks (the
    // second one changes).
    s.ChangesOver(120, kSecond);
    EXPECT_EQ(s.Changes(), 2 + 60 + 1);
}

TEST(ScreenShow, StopAndStartAgainKeepsTheSecondsCount) {
    Scheduled s("10");
    s.Frm().mPopStart_Click();
    s.h.clock.Advance(5 * kSecond);
    EXPECT_EQ(s.Frm().intSeconds, 5);
    s.Frm().mPopStop_Click();
    EXPECT_EQ(s.ChangesOver(30, kSecond), std::vector<int>{});  // no seconds ticks now
    EXPECT_EQ(s.Frm().intSeconds, 5);

    const int before = s.Changes();
    s.Frm().mPopStart_Click();
    EXPECT_EQ(s.Changes(), before + 1);                         // at once
    EXPECT_EQ(s.ChangesOver(6, kSecond), std::vector<int>{6});  // 11 - 5
}

// The mode and the button's caption: what the button and the two menu entries do.
TEST(ScreenShow, TheButtonToggleItsCaptionAndTheMenuTheMode) {
    Scheduled s;
    FrmMain& frm = s.Frm();
    struct Step {
        const char* action;
        bool screenShow;
        const char* caption;
        int changes;  // made by the action
    };
    const Step steps[] = {
        {"menu stop", false, "Sec", 0},  // minutes mode: nothing but the label again
        {"menu start", true, "Sec", 1},
        {"button", true, "Min", 1},  // "Sec": sets "Min" and starts
                                     // again
        {"menu start", true, "Min", 1},
        {"button", false, "Sec", 0},
        {"button", true, "Min", 1},
        {"menu stop", false, "Min", 0},
        {"button", false, "Sec", 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.action);
        const int before = s.Changes();
        const std::string a = step.action;
        if (a == "button")
            frm.cmdScreenShow.UserClick();
        if (a == "menu start")
            frm.mPopStart_Click();
        if (a == "menu stop")
            frm.mPopStop_Click();
        EXPECT_EQ(frm.Timer2ScreenShow.Enabled(), step.screenShow);
        EXPECT_EQ(frm.cmdScreenShow.Caption(), step.caption);
        EXPECT_EQ(s.Changes() - before, step.changes);
        EXPECT_EQ(frm.Label3Slider.Caption(), step.screenShow
                                                  ? "Period between changes (seconds approx)"
                                                  : "Period between changes (minutes approx)");
        EXPECT_EQ(frm.Label3Slider.ForeColor(), step.screenShow ? 0xFF0000u : 0x000000u);
        EXPECT_TRUE(frm.Timer1.Enabled());
    }
}

TEST(Slider, LoweringItBelowTheCountChangesAtTheNextTick) {
    Scheduled s("50");
    s.ChangesOver(20, kMinute);
    ASSERT_EQ(s.Frm().intMinutes, 20);
    s.Frm().SliderMinutestoWait.UserSetValue(5, true);
    EXPECT_EQ(s.ChangesOver(1, kMinute), std::vector<int>{1});
    EXPECT_EQ(s.Frm().intMinutes, 1);
}

TEST(Slider, AValueChangeWithoutAClickIsNeitherShownNorStored) {
    Scheduled s("10");
    FrmMain& frm = s.Frm();
    s.h.events.clear();

    frm.SliderMinutestoWait.UserSetValue(3, false);  // the keyboard, say
    EXPECT_EQ(frm.SliderMinutestoWait.ToolTipText(), "3");
    EXPECT_EQ(frm.txtPeriod.Text(), "10");
    EXPECT_EQ(s.h.Stored("Period", "Minutes"), "10");
    EXPECT_EQ(s.ChangesOver(4, kMinute), std::vector<int>{4});  // the timing follows at once

    frm.SliderMinutestoWait.UserSetValue(7, true);  // a click
    EXPECT_EQ(frm.txtPeriod.Text(), "7");
    EXPECT_EQ(s.h.Stored("Period", "Minutes"), "7");
    EXPECT_EQ(frm.SliderMinutestoWait.ToolTipText(), "7");
}

TEST(OnceMode, SetAtStartUpItChangesOnceAndEndsAtTheFirstMinuteTick) {
    Scheduled s(nullptr, "1");
    EXPECT_EQ(s.Changes(), 1);
    s.h.clock.Advance(kMinute - 1);
    EXPECT_FALSE(s.Frm().form.Closed());
    s.h.clock.Advance(1);
    EXPECT_TRUE(s.Frm().form.Closed());
    EXPECT_EQ(s.Changes(), 1);
    EXPECT_EQ(s.h.tray.IconCount(), 0u);
    s.h.clock.Advance(10 * kMinute);  // nothing ticks on a closed window
    EXPECT_EQ(s.Changes(), 1);
}

TEST(OnceMode, ScreenShowChangesGoOnUntilTheMinuteTick) {
    Scheduled s("1", "1");
    s.h.clock.Advance(30 * kSecond);
    s.Frm().mPopStart_Click();
    const std::vector<int> at = s.ChangesOver(40, kSecond);
    // The minute tick at 60 s comes first and ends it; that moment's seconds tick never runs.
    EXPECT_EQ(at, (std::vector<int>{2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28}));
    EXPECT_TRUE(s.Frm().form.Closed());
}

TEST(OnceMode, SetWhileRunningEndsAtTheNextMinuteTickAfterItsCount) {
    Scheduled s("2");
    s.Frm().Check1Change.UserClick();
    EXPECT_EQ(s.h.Stored("Once", "Once"), "1");
    s.h.clock.Advance(kMinute);
    EXPECT_TRUE(s.Frm().form.Closed());
    EXPECT_EQ(s.Frm().intMinutes, 1);
}

// The stored once flag read as a 16-bit number (blanks, a sign, leading zeros, a fraction
// rounded half to even): the box's state it gives, the text stored after start-up (the box's click
// writes its new state back), and whether the first minute tick ends the program. A number other
// than 0 and 1 (a greyed box's 2 too), or a text that is no number, leaves the box unchecked and
// the stored text as it was.
struct OnceCase {
    const char* stored;
    int state;
    const char* storedAfter;
};

class OnceFlagRestore : public testing::TestWithParam<OnceCase> {};

TEST_P(OnceFlagRestore, TheStoredTextAsASixteenBitNumberIsTheBoxsState) {
    const OnceCase& c = GetParam();
    Scheduled s(nullptr, c.stored);
    EXPECT_EQ(s.Frm().Check1Change.Value(), c.state);
    EXPECT_EQ(s.h.Stored("Once", "Once"), c.storedAfter);
    s.h.clock.Advance(kMinute);
    EXPECT_EQ(s.Frm().form.Closed(), c.state == CheckBox::Checked);
}

INSTANTIATE_TEST_SUITE_P(
    StoredTexts, OnceFlagRestore,
    testing::Values(OnceCase{"1", 1, "1"}, OnceCase{"01", 1, "1"}, OnceCase{" 1", 1, "1"},
                    OnceCase{"+1", 1, "1"}, OnceCase{"  001 ", 1, "1"}, OnceCase{"0.6", 1, "1"},
                    OnceCase{"0", 0, "0"}, OnceCase{"-0", 0, "-0"}, OnceCase{"00", 0, "00"},
                    OnceCase{"0.5", 0, "0.5"}, OnceCase{"2", 0, "2"}, OnceCase{"1.5", 0, "1.5"},
                    OnceCase{"3", 0, "3"}, OnceCase{"-1", 0, "-1"}, OnceCase{"40000", 0, "40000"},
                    OnceCase{"yes", 0, "yes"}, OnceCase{"", 0, ""}, OnceCase{"1 1", 0, "1 1"}));

// A tick while a change waits at its message box: no second box, no change inside the first.
TEST(TicksDuringAMessage, AreDroppedAndTheTimersGoOnAfterwards) {
    Scheduled s("1");
    test::WriteFile(s.folder + test::Native("/notes.txt"), "no picture");
    std::filesystem::remove(s.folder + test::Native("/photo.jpg"));
    int open = 0;
    int deepest = 0;
    int countDuringTheBox = -1;
    s.h.dialogs.whileOpen = [&](const ScriptedDialogs::Shown&) {
        ++open;
        deepest = std::max(deepest, open);
        s.h.clock.Advance(5 * kSecond);  // the user takes five seconds to answer
        countDuringTheBox = s.Frm().intSeconds;
        --open;
    };
    s.h.dialogs.ClearShown();  // start-up's own change found the note too
    s.Frm().mPopStart_Click();
    ASSERT_EQ(s.h.dialogs.ShownBoxes().size(), 1u);
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(countDuringTheBox, 0);  // the five ticks in the box did not count
    EXPECT_EQ(s.Changes(), 2);

    // Afterwards the seconds timer goes on: a change, with its box, every 2nd tick again.
    s.h.dialogs.ClearShown();
    s.h.dialogs.whileOpen = nullptr;
    s.ChangesOver(4, kSecond);
    EXPECT_EQ(s.h.dialogs.ShownBoxes().size(), 2u);
}

}  // namespace
}  // namespace scenara
