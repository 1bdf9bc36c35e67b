// Start-up: the order of its steps, the tray icon it adds, a first start, and stored values or a
// store that cannot be used.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/TrayIconRecord.h"
#include "support/AppHarness.h"

namespace scenara {
namespace {

using test::AppHarness;
using test::MovedFolders;

// Keeps the events that change the store, saves and deletions, in their order. Reads and control
// changes are dropped, so an empty result means that the store was left alone.
std::vector<std::string> Writes(const std::vector<std::string>& events) {
    std::vector<std::string> out;
    for (const auto& e : events)
        if (e.rfind("write ", 0) == 0 || e.rfind("remove ", 0) == 0)
            out.push_back(e);
    return out;
}

// Compares the complete event list, so a step that is missing, added or out of place fails the
// test. All values are seeded before Start, because start-up reads them only once.
TEST(StartUp, StepsRunInOrder) {
    AppHarness h;
    // This folder is really made, unlike the two listed ones, so the stored browse path can be
    // opened and shows up in both the directory and the file list.
    const std::string browse = h.temp / "browse";
    test::MakeFolder(browse);
    h.Seed("WallpaperLocation", "NoOfPaths", "2");
    h.Seed("WallpaperLocation", "Path 1", "/pictures/one");
    h.Seed("WallpaperLocation", "Path 2", "/pictures/two");
    h.Seed("Period", "Minutes", "35");
    h.Seed("WallpaperLocation", "Path", browse);
    h.Seed("Once", "Once", "1");

    // Seeding leaves no event of its own; otherwise the list compared below would begin with the
    // seeded values.
    h.Start();

    // Some events follow from others: setting the slider to 35 also sets its tip and the period
    // text, and ticking the check box writes the flag back. Each folder is read and added before
    // the next is read, so the list grows one entry at a time. The caption is empty because no
    // file was selected.
    EXPECT_EQ(h.events, (std::vector<std::string>{
                            "FrmMain.Visible=true",
                            "FrmMain.Visible=false",  // minimised, so hidden at once
                            "FrmMain.Refresh",
                            "tray add",
                            "read WallpaperLocation/NoOfPaths",
                            "txtNoOfFolders.Text=2",
                            "read WallpaperLocation/Path 1",
                            "ListFolders.Items=/pictures/one",
                            "read WallpaperLocation/Path 2",
                            "ListFolders.Items=/pictures/one|/pictures/two",
                            "read Period/Minutes",
                            "SliderMinutestoWait.Value=35",
                            "SliderMinutestoWait.ToolTipText=35",
                            "txtPeriod.Text=35",
                            "read WallpaperLocation/Path",
                            "lstDirectory.Path=" + browse,
                            "lstFile.Path=" + browse,
                            "read Once/Once",
                            "Check1Change.Value=1",
                            "write Once/Once=1",
                            // The random change: neither listed folder is there, so nothing is
                            // counted and nothing selected in the browse folder.
                            "wallpaper " + browse + test::Native("/Scenara.bmp"),
                            "FrmMain.Caption=",
                            "tray modify",
                        }));
}

TEST(StartUp, AddsTheTrayIconWithItsRecord) {
    AppHarness h;
    FrmMain& frm = h.Start();

    // Fatal, because both calls are indexed below.
    ASSERT_EQ(h.tray.Calls().size(), 2u);  // the icon, then the start-up change's tip
    const RecordingNotifyIcon::Call& add = h.tray.Calls()[0];
    EXPECT_EQ(add.message, nim::Add);
    EXPECT_TRUE(add.result);
    const NOTIFYICONDATA& r = add.data;
    // Six fields of four bytes and a tip of 64 one-byte characters give 24 + 64 = 88. The tip is
    // held here in wider characters, so the size of this C++ struct would not be the right number.
    EXPECT_EQ(r.cbSize, 88u);
    EXPECT_EQ(r.hWnd, AppHarness::kHWnd);
    EXPECT_EQ(r.uID, 1u);
    // 7 is 1 + 2 + 4, the Win32 flags which say that the callback message, the icon and the tip
    // are all filled in.
    EXPECT_EQ(r.uFlags, 7u);
    EXPECT_EQ(r.uCallbackMessage, 512u);
    EXPECT_EQ(r.hIcon, AppHarness::kHIcon);
    const std::u32string tip = U"Change Wallpaper";
    // The tip is 16 characters long, so it fills indexes 0 to 15, the terminator stands at 16, and
    // blanks fill 17 to 63.
    EXPECT_EQ(std::u32string(r.szTip.begin(), r.szTip.begin() + 16), tip);
    EXPECT_EQ(r.szTip[16], U'\0');
    for (std::size_t i = 17; i < 64; ++i) EXPECT_EQ(r.szTip[i], U' ') << i;

    // The window keeps the same record, and the tray shows it with the change's tip.
    const RecordingNotifyIcon::Call& modify = h.tray.Calls()[1];
    EXPECT_EQ(modify.message, nim::Modify);
    // The browse folder holds no pictures, so no file name follows the separator.
    EXPECT_EQ(TipText(modify.data), h.pictures + test::kSeparator);
    // A later change sends this same record again, so the form's copy has to match what the tray
    // was last given.
    EXPECT_EQ(frm.TrayIconRecord.szTip, modify.data.szTip);
    EXPECT_EQ(frm.TrayIconRecord.hWnd, AppHarness::kHWnd);
    EXPECT_EQ(modify.data.hIcon, AppHarness::kHIcon);
    const auto shown = h.tray.Icon(AppHarness::kHWnd, 1);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->hIcon, AppHarness::kHIcon);
}

TEST(StartUp, ARefusedTrayIconDoesNotStopIt) {
    AppHarness h;
    NOTIFYICONDATA taken;
    // An icon is identified by its window and its id together. Using the same pair as the form
    // makes the form's own add fail.
    taken.hWnd = AppHarness::kHWnd;
    taken.uID = 1;
    ASSERT_TRUE(h.tray.Shell_NotifyIconA(nim::Add, taken));  // the place is taken: the add fails
    h.Seed("Period", "Minutes", "42");

    ASSERT_NO_THROW(h.Start());
    // The test's own add is call 0, the refused one is call 1, and the tip of the start-up change
    // is call 2. The change is therefore still sent after the refusal.
    ASSERT_EQ(h.tray.Calls().size(), 3u);
    EXPECT_FALSE(h.tray.Calls()[1].result);
    EXPECT_FALSE(h.Frm().form.Visible());
    // The period and the browse folder are set after the icon is added, so these values show that
    // the later steps ran.
    EXPECT_EQ(h.Frm().SliderMinutestoWait.Value(), 42);
    EXPECT_EQ(h.Frm().lstDirectory.Path(), h.pictures);
}

TEST(StartUp, FirstStartWithAnEmptyStoreUsesEveryDefaultAndWritesNothing) {
    AppHarness h;
    // The files must be there before Start, which lists the folder and makes its first change.
    // Their one-letter contents are not pictures, so that change must fail in a known way.
    test::WriteFile(h.pictures + test::Native("/b.jpg"), "b");
    test::WriteFile(h.pictures + test::Native("/a.png"), "a");
    test::WriteFile(h.pictures + test::Native("/.hidden.jpg"), "h");
    test::MakeFolder(h.pictures + test::Native("/Holidays"));
    FrmMain& frm = h.Start();

    EXPECT_FALSE(frm.form.Visible());
    EXPECT_EQ(frm.form.WindowState(), Form::Minimized);
    EXPECT_EQ(frm.SliderMinutestoWait.Value(), 10);
    EXPECT_EQ(frm.SliderMinutestoWait.ToolTipText(), "10");
    EXPECT_EQ(frm.txtPeriod.Text(), "10");
    EXPECT_EQ(frm.Check1Change.Value(), 0);
    EXPECT_EQ(frm.txtNoOfFolders.Text(), "0");
    EXPECT_EQ(frm.ListFolders.ListCount(), 0);
    EXPECT_EQ(frm.lstDirectory.Path(), h.pictures);
    // The folder goes to the directory list and not to the file list below, where the hidden file
    // is left out as well and the names are in sorted order.
    EXPECT_EQ(frm.lstDirectory.Subfolders(), std::vector<std::string>{"Holidays"});
    EXPECT_EQ(frm.lstFile.Path(), h.pictures);
    ASSERT_EQ(frm.lstFile.ListCount(), 2);
    EXPECT_EQ(frm.lstFile.List(0), "a.png");
    EXPECT_EQ(frm.lstFile.List(1), "b.jpg");
    // The start-up change drew from the browse folder's files; its first is no picture.
    EXPECT_EQ(frm.lstFile.ListIndex(), 0);
    ASSERT_EQ(h.dialogs.ShownBoxes().size(), 1u);
    EXPECT_EQ(h.dialogs.ShownBoxes()[0].text,
              FrmMain::UnsupportedPictureMessage(h.pictures + test::Native("/a.png")));
    // The caption names the chosen file even though it could not be used as a picture.
    EXPECT_EQ(frm.form.Caption(), "a.png");
    // The folder holds just what the test put there, so the failed change left no bitmap behind.
    EXPECT_EQ(test::FolderNames(h.pictures),
              (std::vector<std::string>{".hidden.jpg", "Holidays", "a.png", "b.jpg"}));
    EXPECT_FALSE(frm.lstFile.Visible());
    EXPECT_FALSE(frm.lstFile.Enabled());
    EXPECT_TRUE(frm.Timer1.Enabled());
    EXPECT_FALSE(frm.Timer2ScreenShow.Enabled());
    EXPECT_EQ(frm.intMinutes, 0);
    EXPECT_EQ(frm.intSeconds, 0);

    EXPECT_TRUE(Writes(h.events).empty());
    // A default that had been saved would look the same in the controls, so the store itself is
    // asked whether the keys exist.
    for (const char* key : {"NoOfPaths", "Path", "Path 1"})
        EXPECT_FALSE(h.Stored("WallpaperLocation", key).has_value()) << key;
    EXPECT_FALSE(h.Stored("Period", "Minutes").has_value());
    // The check box stays at 0, so there was no change to write, and the flag must still be
    // absent.
    EXPECT_FALSE(h.Stored("Once", "Once").has_value());
}

// What start-up makes of each stored value. "$TEMP" in a stored value stands for the test's
// temporary folder, which holds a folder "browse" and a file "file".
struct StoredCase {
    // The fields with initial values are the results expected when start-up rejects the stored
    // text. A row for a bad value therefore needs only its name, section, key and text.
    const char* name;
    const char* section;
    const char* key;
    const char* stored;
    int period = 10;
    int once = 0;
    // The folder expected in the lists: the default pictures folder, the home folder, or the
    // stored path itself.
    enum Browse { Pictures, Home, Stored } browse = Pictures;
    // False starts the harness without a pictures folder, which forces the second fallback, to
    // home.
    bool picturesFolder = true;
};
void PrintTo(const StoredCase& c, std::ostream* os) {
    *os << c.name;
}

// Three groups of rows use this fixture, for the period, the once flag and the browse folder. Each
// test seeds a single key, so the other settings must show their defaults.
class StoredValues : public testing::TestWithParam<StoredCase> {};

// Seeds one value, starts the application and checks all the controls that could depend on it. It
// also checks that the icon is there and the window hidden, since a bad value must not cut
// start-up short.
TEST_P(StoredValues, UnusableValuesGiveDefaultsAndAreNotWrittenBack) {
    const StoredCase& c = GetParam();
    AppHarness h(AppHarness::Options{c.picturesFolder});
    test::MakeFolder(h.temp / "browse");
    test::WriteFile(h.temp / "file", "not a folder");
    std::string stored = c.stored;
    // Replaces the five characters of "$TEMP" with the real folder and adapts the path to the
    // platform. A text without the mark is seeded exactly as the row spells it.
    if (const auto at = stored.find("$TEMP"); at != std::string::npos)
        stored = test::Native(stored.replace(at, 5, h.temp.Path()));
    h.Seed(c.section, c.key, stored);

    ASSERT_NO_THROW(h.Start());
    FrmMain& frm = h.Frm();

    // The slider, its tip and the text box must agree, also when the value fell back: "101" must
    // show 10 in all three.
    EXPECT_EQ(frm.SliderMinutestoWait.Value(), c.period);
    EXPECT_EQ(frm.SliderMinutestoWait.ToolTipText(), std::to_string(c.period));
    EXPECT_EQ(frm.txtPeriod.Text(), std::to_string(c.period));
    EXPECT_EQ(frm.Check1Change.Value(), c.once);
    // A usable path has to appear exactly as stored; otherwise the expected folder comes from the
    // harness.
    const std::string folder = c.browse == StoredCase::Stored ? stored
                               : c.browse == StoredCase::Home ? h.home
                                                              : h.pictures;
    EXPECT_EQ(frm.lstDirectory.Path(), folder);
    EXPECT_EQ(frm.lstFile.Path(), folder);

    // Only a once flag that changes the check box is written, with the same value.
    EXPECT_EQ(Writes(h.events), c.once == 1 ? std::vector<std::string>{"write Once/Once=1"}
                                            : std::vector<std::string>{});
    // A rejected value stays in the store: with "abc" the controls show 10, but the key still
    // holds "abc".
    EXPECT_EQ(h.Stored(c.section, c.key), stored);
    EXPECT_TRUE(h.tray.Icon(AppHarness::kHWnd, 1).has_value());
    EXPECT_FALSE(frm.form.Visible());
}

// Whole numbers from 1 to 100 are accepted: "1" and "100" are kept, while "0" and "101" give 10.
// Nothing is rounded or trimmed, so "2.5" does not become 2, and " 30" with its leading blank
// gives 10 as well. The last row checks that 20 reaches the tip and the text box too.
INSTANTIATE_TEST_SUITE_P(
    Period, StoredValues,
    testing::Values(StoredCase{"NotANumber", "Period", "Minutes", "abc"},
                    StoredCase{"Zero", "Period", "Minutes", "0"},
                    StoredCase{"AboveTheRange", "Period", "Minutes", "101"},
                    StoredCase{"Fraction", "Period", "Minutes", "2.5"},
                    StoredCase{"Negative", "Period", "Minutes", "-5"},
                    StoredCase{"WithBlanks", "Period", "Minutes", " 30"},
                    StoredCase{"Empty", "Period", "Minutes", ""},
                    StoredCase{"BeyondAnyWidth", "Period", "Minutes", "99999999999"},
                    StoredCase{"Lowest", "Period", "Minutes", "1", 1},
                    StoredCase{"Highest", "Period", "Minutes", "100", 100},
                    StoredCase{"SameAsTheInitialValue", "Period", "Minutes", "20", 20}),
    [](const auto& p) { return p.param.name; });

// Only "1" ticks the box. "2" and "-1" do not count as true, and "0.4" is refused rather than
// rounded. The last row must give the period 10 explicitly to reach the once field after it.
INSTANTIATE_TEST_SUITE_P(Once, StoredValues,
                         testing::Values(StoredCase{"Two", "Once", "Once", "2"},
                                         StoredCase{"Letter", "Once", "Once", "x"},
                                         StoredCase{"Negative", "Once", "Once", "-1"},
                                         StoredCase{"Fraction", "Once", "Once", "0.4"},
                                         StoredCase{"Empty", "Once", "Once", ""},
                                         StoredCase{"Unchecked", "Once", "Once", "0"},
                                         StoredCase{"Checked", "Once", "Once", "1", 10, 1}),
                         [](const auto& p) { return p.param.name; });

// A folder on Windows, and no folder elsewhere.
#ifdef _WIN32
constexpr auto kWindowsFolder = StoredCase::Stored;
#else
constexpr auto kWindowsFolder = StoredCase::Pictures;
#endif

// The stored path is used only if it names an existing folder; a missing path, a file and empty
// text all lead to the pictures folder. The last row takes that away too and expects home.
INSTANTIATE_TEST_SUITE_P(BrowseFolder, StoredValues,
                         testing::Values(StoredCase{"Existing", "WallpaperLocation", "Path",
                                                    "$TEMP/browse", 10, 0, StoredCase::Stored},
                                         StoredCase{"Missing", "WallpaperLocation", "Path",
                                                    "$TEMP/gone", 10, 0, StoredCase::Pictures},
                                         StoredCase{"AFile", "WallpaperLocation", "Path",
                                                    "$TEMP/file", 10, 0, StoredCase::Pictures},
                                         StoredCase{"Empty", "WallpaperLocation", "Path", "", 10, 0,
                                                    StoredCase::Pictures},
                                         StoredCase{"WindowsDefault", "WallpaperLocation", "Path",
                                                    "C:\\Windows\\temp", 10, 0, kWindowsFolder},
                                         StoredCase{"MissingWithoutPicturesFolder",
                                                    "WallpaperLocation", "Path", "$TEMP/gone", 10,
                                                    0, StoredCase::Home, false}),
                         [](const auto& p) { return p.param.name; });

TEST(StartUp, BrowseFolderFallsBackToHomeWhenTheDefaultFolderIsMissing) {
    AppHarness h;
    // Here the file system reports a pictures folder that does not exist, so the fallback has to
    // notice that opening it fails and go on to home.
    MovedFolders fs(h.temp / "no-pictures", h.home);
    // Has to be replaced before Start, because the form is given its file system there.
    h.fileSystem = &fs;
    h.Seed("WallpaperLocation", "Path", h.temp / "gone");
    FrmMain& frm = h.Start();
    EXPECT_EQ(frm.lstDirectory.Path(), h.home);
    EXPECT_EQ(frm.lstFile.Path(), h.home);
}

TEST(StartUp, GoesOnWhenNoBrowseFolderCanBeOpened) {
    AppHarness h;
    // The stored path is absent and neither of the reported folders exists, so every choice for
    // the browse folder fails.
    MovedFolders fs(h.temp / "no-pictures", h.temp / "no-home");
    h.fileSystem = &fs;
    // The flag is read after the browse folder, so a ticked box proves that start-up went past the
    // failure.
    h.Seed("Once", "Once", "1");
    ASSERT_NO_THROW(h.Start());
    FrmMain& frm = h.Frm();
    // With nothing to open, the path stays empty.
    EXPECT_EQ(frm.lstDirectory.Path(), "");
    EXPECT_EQ(frm.Check1Change.Value(), 1) << "the steps after the browse folder still run";
    EXPECT_EQ(frm.SliderMinutestoWait.Value(), 10);
}

// A stored folder list and what the window must make of it. The keys are seeded as given, so a row
// can leave gaps or make the count disagree with the paths.
struct FolderListCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> stored;  // key, value
    // Kept as text because the count is shown as it was stored: "03" must not turn into "3".
    std::string countShown;
    std::vector<std::string> entries;  // "$PICTURES" for the default folder
};
void PrintTo(const FolderListCase& c, std::ostream* os) {
    *os << c.name;
}

class FolderListAtStartUp : public testing::TestWithParam<FolderListCase> {};

// Starts with the stored list and compares the count text and the entries separately, since the
// two can differ in form. Loading must not write anything, even when an entry had to be filled
// with the default.
TEST_P(FolderListAtStartUp, LoadsTheStoredFolders) {
    const FolderListCase& c = GetParam();
    AppHarness h;
    for (const auto& [key, value] : c.stored) h.Seed("WallpaperLocation", key, value);
    ASSERT_NO_THROW(h.Start());
    EXPECT_EQ(h.Frm().txtNoOfFolders.Text(), c.countShown);
    std::vector<std::string> entries;
    for (int i = 0; i < h.Frm().ListFolders.ListCount(); ++i)
        entries.push_back(h.Frm().ListFolders.List(i));
    std::vector<std::string> expected = c.entries;
    // The pictures folder is known only once the harness exists, so the table holds a mark that is
    // replaced here.
    for (auto& e : expected)
        if (e == "$PICTURES")
            e = h.pictures;
    EXPECT_EQ(entries, expected);
    // Loading the list must not leave an entry selected.
    EXPECT_EQ(h.Frm().ListFolders.ListIndex(), -1);
    EXPECT_TRUE(Writes(h.events).empty());
}

// The count decides how many keys are read, from "Path 1" upwards. With a count of 3 and no "Path
// 2", the default folder takes the second place, so "/c" stays third. With a count of 1, a stored
// "Path 2" is ignored. A count of "abc" is shown as "0" and loads nothing, although "Path 1"
// exists.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolderListAtStartUp,
    testing::Values(
        FolderListCase{"None", {}, "0", {}},
        FolderListCase{"Three",
                       {{"NoOfPaths", "3"}, {"Path 1", "/a"}, {"Path 2", "/b"}, {"Path 3", "/c"}},
                       "3",
                       {"/a", "/b", "/c"}},
        FolderListCase{"MissingKeyGivesTheDefaultFolder",
                       {{"NoOfPaths", "3"}, {"Path 1", "/a"}, {"Path 3", "/c"}},
                       "3",
                       {"/a", "$PICTURES", "/c"}},
        FolderListCase{"CountShownAsStored",
                       {{"NoOfPaths", "03"}, {"Path 1", "/a"}, {"Path 2", "/b"}, {"Path 3", "/c"}},
                       "03",
                       {"/a", "/b", "/c"}},
        FolderListCase{"KeysBeyondTheCountAreNotLoaded",
                       {{"NoOfPaths", "1"}, {"Path 1", "/a"}, {"Path 2", "/b"}},
                       "1",
                       {"/a"}},
        FolderListCase{"CountNotANumber", {{"NoOfPaths", "abc"}, {"Path 1", "/a"}}, "0", {}}),
    [](const auto& p) { return p.param.name; });

// A store that fails under start-up: start-up still ends with the icon added and the window
// hidden, each failed step giving way to its default.
struct StoreFaultCase {
    // Each row names the calls that fail, by operation and section, and then the period, once flag
    // and number of folders expected in the window.
    const char* name;
    test::FaultySettingsStorage::Op op;
    const char* section;  // the section whose calls fail; nullptr for every call of `op`
    int period;
    int once;
    int folders;
};
void PrintTo(const StoreFaultCase& c, std::ostream* os) {
    *os << c.name;
}

class FailingStore : public testing::TestWithParam<StoreFaultCase> {};

// All rows start from the same good values, 35, 1 and one folder, so any default seen in the
// controls comes from the failing calls and not from bad data.
TEST_P(FailingStore, StartUpGoesOn) {
    const StoreFaultCase& c = GetParam();
    AppHarness h;
    h.Seed("WallpaperLocation", "NoOfPaths", "1");
    h.Seed("WallpaperLocation", "Path 1", "/a");
    h.Seed("Period", "Minutes", "35");
    h.Seed("Once", "Once", "1");
    // Set after seeding, so the values are in place before anything fails, and before Start, so
    // that start-up meets the fault. The null test on the section comes first because a string
    // must not be compared with a null pointer.
    h.settings.failWhen = [&c](test::FaultySettingsStorage::Op op, const std::string& section,
                               const std::string&) {
        return op == c.op && (!c.section || section == c.section);
    };

    ASSERT_NO_THROW(h.Start());
    FrmMain& frm = h.Frm();
    // Makes sure that the fault was really met; without it a row whose calls never happen would
    // pass for nothing.
    EXPECT_GT(h.settings.Failures(), 0);
    EXPECT_EQ(frm.SliderMinutestoWait.Value(), c.period);
    EXPECT_EQ(frm.txtPeriod.Text(), std::to_string(c.period));
    EXPECT_EQ(frm.Check1Change.Value(), c.once);
    EXPECT_EQ(frm.ListFolders.ListCount(), c.folders);
    // The pictures folder is right in every row: the browse path is either not stored or cannot be
    // read, and both lead to the default.
    EXPECT_EQ(frm.lstDirectory.Path(), h.pictures);
    EXPECT_TRUE(h.tray.Icon(AppHarness::kHWnd, 1).has_value());
    EXPECT_FALSE(frm.form.Visible());
    // Nothing of the store was lost.
    EXPECT_EQ(h.Stored("Period", "Minutes"), "35");
    // The fault is still set at this point, so the row that fails every read relies on Stored not
    // being subject to it.
    EXPECT_EQ(h.Stored("Once", "Once"), "1");
}

using Op = test::FaultySettingsStorage::Op;
// A failure stays within its own section: without the folder list the period is still 35 and the
// box still ticked. In the row for writes, ticking the box from the seeded "1" causes the write
// that fails, and the box must stay ticked all the same.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailingStore,
    testing::Values(StoreFaultCase{"EveryRead", Op::Read, nullptr, 10, 0, 0},
                    StoreFaultCase{"EveryWrite", Op::Write, nullptr, 35, 1, 1},
                    StoreFaultCase{"ReadsOfTheFolderList", Op::Read, "WallpaperLocation", 35, 1, 0},
                    StoreFaultCase{"ReadsOfThePeriod", Op::Read, "Period", 10, 1, 1},
                    StoreFaultCase{"ReadsOfTheOnceFlag", Op::Read, "Once", 35, 0, 1}),
    [](const auto& p) { return p.param.name; });

}  // namespace
}  // namespace scenara
