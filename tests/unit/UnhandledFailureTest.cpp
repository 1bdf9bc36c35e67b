// A failure that no handler deals with (a store that refuses to be written behind the slider,
// the once box, Add and Remove) reaches the one place of the front-end that shows it, and the
// program goes on; a store locked by another program says so; Remove never keeps the store
// locked while one of its boxes is open.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/SettingsStorage.h"
#include "platform/toolkit/UnhandledFailure.h"
#include "support/AppHarness.h"

namespace scenara {
namespace {

using test::AppHarness;
using Op = test::FaultySettingsStorage::Op;

struct RefusedCase {
    const char* name;
    std::function<void(FrmMain&)> act;
    std::function<void(AppHarness&)> check;  // what the controls and the store show after
    int boxes;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedWrite : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedWrite, IsShownAndTheProgramGoesOn) {
    const RefusedCase& c = GetParam();
    AppHarness h;
    h.Seed("WallpaperLocation", "NoOfPaths", "1");
    h.Seed("WallpaperLocation", "Path 1", "/a");
    FrmMain& frm = h.Start();
    frm.ListFolders.SetListIndex(0);
    h.dialogs.ClearShown();
    h.settings.errorNumber = err::DiskFull;
    h.settings.FailEvery(Op::Write);

    Deliver(h.dialogs, [&] { c.act(frm); });

    ASSERT_EQ(h.dialogs.ShownBoxes().size(), static_cast<std::size_t>(c.boxes));
    for (const auto& box : h.dialogs.ShownBoxes()) {
        EXPECT_EQ(box.text, "61\r\nDisk full");
        EXPECT_EQ(box.title, "Scenara");
        EXPECT_EQ(box.style, 0);
    }
    EXPECT_FALSE(frm.form.Closed());
    EXPECT_TRUE(h.tray.Icon(AppHarness::kHWnd, 1).has_value());
    c.check(h);

    // The program still answers: the next click, with the store sound again, is kept.
    h.settings.failWhen = nullptr;
    frm.SliderMinutestoWait.UserSetValue(9, true);
    EXPECT_EQ(h.Stored("Period", "Minutes"), "9");
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, RefusedWrite,
    testing::Values(RefusedCase{"Slider",
                                [](FrmMain& f) { f.SliderMinutestoWait.UserSetValue(42, true); },
                                [](AppHarness& h) {
                                    EXPECT_EQ(h.Frm().SliderMinutestoWait.Value(), 42);
                                    EXPECT_EQ(h.Frm().txtPeriod.Text(), "42");
                                    EXPECT_EQ(h.Stored("Period", "Minutes"), std::nullopt);
                                },
                                1},
                    RefusedCase{"OnceBox", [](FrmMain& f) { f.Check1Change.UserClick(); },
                                [](AppHarness& h) {
                                    EXPECT_EQ(h.Frm().Check1Change.Value(), 1);
                                    EXPECT_EQ(h.Stored("Once", "Once"), std::nullopt);
                                },
                                1},
                    RefusedCase{"Add", [](FrmMain& f) { f.CmdAdd.UserClick(); },
                                [](AppHarness& h) {
                                    EXPECT_EQ(h.Frm().ListFolders.ListCount(), 1);
                                    EXPECT_EQ(h.Stored("WallpaperLocation", "NoOfPaths"), "1");
                                    EXPECT_EQ(h.Stored("WallpaperLocation", "Path 2"),
                                              std::nullopt);
                                },
                                1},
                    // Remove shows the failure of its step and runs it again, up to three times.
                    RefusedCase{"Remove", [](FrmMain& f) { f.CmdRemove.UserClick(); },
                                [](AppHarness& h) {
                                    EXPECT_EQ(h.Frm().ListFolders.ListCount(), 1);
                                    EXPECT_EQ(h.Stored("WallpaperLocation", "NoOfPaths"), "1");
                                },
                                3}),
    [](const testing::TestParamInfo<RefusedCase>& p) { return std::string(p.param.name); });

// Another copy of the program waits on the store while Remove's box is open in this one: the
// store is not locked then, so its write goes through at once.
TEST(RemoveBoxes, LeaveTheStoreFreeForAnotherCopy) {
    AppHarness h;
    h.Seed("WallpaperLocation", "NoOfPaths", "2");
    h.Seed("WallpaperLocation", "Path 1", "/a");
    h.Seed("WallpaperLocation", "Path 2", "/b");
    FrmMain& frm = h.Start();
    SqliteSettingsStorage::OpenOutcome other = SqliteSettingsStorage::Open(h.databasePath);
    ASSERT_TRUE(other.storage);
    int written = 0;
    h.dialogs.whileOpen = [&](const ScriptedDialogs::Shown&) {
        other.storage->Write("Scenara", "Period", "Minutes", std::to_string(++written));
    };

    // With nothing selected: the box that tells so.
    frm.CmdRemove.UserClick();
    // A step that fails once: its failure is shown, and the step runs again after the box.
    frm.ListFolders.SetListIndex(0);
    int left = 1;
    h.settings.failWhen = [&](Op op, const std::string&, const std::string& key) {
        return op == Op::Write && key == "Path 1" && left-- > 0;
    };
    frm.CmdRemove.UserClick();

    EXPECT_EQ(written, 2);
    EXPECT_EQ(h.Stored("Period", "Minutes"), "2");
    EXPECT_EQ(h.Stored("WallpaperLocation", "NoOfPaths"), "1");
    EXPECT_EQ(h.Stored("WallpaperLocation", "Path 1"), "/b");
}

// A store that another program holds for longer than the wait says so.
TEST(LockedStore, SaysThatAnotherProgramHasIt) {
    AppHarness h;
    FrmMain& frm = h.Start();
    h.dialogs.ClearShown();
    SqliteSettingsStorage::OpenOutcome other = SqliteSettingsStorage::Open(h.databasePath);
    ASSERT_TRUE(other.storage);
    SettingsBatch holding(*other.storage);

    Deliver(h.dialogs, [&] { frm.SliderMinutestoWait.UserSetValue(7, true); });

    ASSERT_EQ(h.dialogs.ShownBoxes().size(), 1u);
    EXPECT_EQ(h.dialogs.ShownBoxes()[0].text, "70\r\nThe settings are in use by another program");
    EXPECT_EQ(frm.SliderMinutestoWait.Value(), 7);
}

}  // namespace
}  // namespace scenara
