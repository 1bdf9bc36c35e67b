// The folder list: Add and Remove against the real settings database, their failures, and the
// drive list moving the browser.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/AppHarness.h"

namespace scenara {
namespace {

using test::AppHarness;
using Op = test::FaultySettingsStorage::Op;
using Stored = std::map<std::string, std::string>;

// Remove shows this text in more cases than its words suggest: also when a key that it has to
// delete is missing from the database.
constexpr const char* kNotSelected = "You must select a folder to remove.";

// Every key of the folder list the database holds.
Stored FolderKeys(AppHarness& h, int upTo) {
    // Keys that are not stored are left out, so comparing the result with a whole map also reveals
    // a key that should have gone. Numbered keys above upTo are not seen, so callers pass a number
    // higher than the keys they expect.
    Stored out;
    for (const std::string key : {"NoOfPaths", "Path 0"})
        if (auto v = h.Stored("WallpaperLocation", key))
            out[key] = *v;
    for (int n = 1; n <= upTo; ++n)
        if (auto v = h.Stored("WallpaperLocation", "Path " + std::to_string(n)))
            out["Path " + std::to_string(n)] = *v;
    return out;
}

// Reads what the window shows, not what is stored. Tests compare it separately from FolderKeys,
// because after a failed command the two can differ.
std::vector<std::string> Entries(const FrmMain& frm) {
    std::vector<std::string> out;
    for (int i = 0; i < frm.ListFolders.ListCount(); ++i) out.push_back(frm.ListFolders.List(i));
    return out;
}

// Keeps only the events that alter the database, in the order they happened. rfind with position 0
// can match only at the start of the text, so it serves as a test for the prefix.
std::vector<std::string> Changes(const std::vector<std::string>& events) {
    std::vector<std::string> out;
    for (const auto& e : events)
        if (e.rfind("write ", 0) == 0 || e.rfind("remove ", 0) == 0)
            out.push_back(e);
    return out;
}

// Adds or replaces the given keys and leaves the others, so a test can call it a second time to
// change the database behind a running window.
void Seed(AppHarness& h, const Stored& stored) {
    for (const auto& [key, value] : stored) h.Seed("WallpaperLocation", key, value);
}

// One click on Remove: the stored keys before and after, and what the window then shows. Keys and
// entries are listed separately because an entry whose key is missing still appears, as the
// default folder.
struct RemoveCase {
    const char* name;
    Stored before;
    // Counted from 0 while the keys count from 1, so position 1 stands for "Path 2".
    int selected;  // position in the list, -1 for none
    Stored after;
    std::vector<std::string> entries;  // "$DEFAULT" for the default folder
    std::string count;
    // The texts of the boxes in order. An empty list stands for a successful removal, after which
    // the selection must be gone as well.
    std::vector<std::string> messages;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes. It must stay in the same namespace as RemoveCase.
void PrintTo(const RemoveCase& c, std::ostream* os) {
    *os << c.name;
}

// Holds no state; each case creates its own harness in the test body, so no stored key passes from
// one case to the next.
class Remove : public testing::TestWithParam<RemoveCase> {};

TEST_P(Remove, MovesTheLaterFoldersDownAndReloads) {
    const RemoveCase& c = GetParam();
    AppHarness h;
    // Has to come before Start, which loads the folder list from these keys.
    Seed(h, c.before);
    FrmMain& frm = h.Start();
    frm.ListFolders.SetListIndex(c.selected);
    h.dialogs.ClearShown();  // start-up has told of a count it could not read

    frm.CmdRemove.UserClick();

    // The default folder belongs to the harness and is not known when the table of cases is built,
    // so the placeholder is replaced only here.
    const auto resolve = [&](std::string s) { return s == "$DEFAULT" ? h.pictures : s; };
    Stored after;
    for (const auto& [k, v] : c.after) after[k] = resolve(v);
    EXPECT_EQ(FolderKeys(h, 8), after);
    std::vector<std::string> entries;
    for (const auto& e : c.entries) entries.push_back(resolve(e));
    EXPECT_EQ(Entries(frm), entries);
    EXPECT_EQ(frm.txtNoOfFolders.Text(), c.count);
    std::vector<std::string> shown;
    for (const auto& box : h.dialogs.ShownBoxes()) {
        shown.push_back(box.text);
        if (box.text == kNotSelected) {
            EXPECT_EQ(box.title, "Error - Folder Not selected");
            EXPECT_EQ(box.style, 16);
        }
    }
    EXPECT_EQ(shown, c.messages);
    // A successful removal reloads the list and so clears the selection. When a message was shown,
    // the selection is not checked.
    if (c.messages.empty()) {
        EXPECT_EQ(frm.ListFolders.ListIndex(), -1);
    }
}

// Numbered without gaps, so the first, a middle and the last entry can each be removed. With
// position 1 selected, "/c" moves to "Path 2", "/d" to "Path 3", "Path 4" disappears and the count
// becomes 3.
const Stored kFour = {
    {"NoOfPaths", "4"}, {"Path 1", "/a"}, {"Path 2", "/b"}, {"Path 3", "/c"}, {"Path 4", "/d"}};

// After a removal each later folder moves down by one number, the highest key goes and the count
// falls by one. A selected entry without a key of its own changes nothing. The function at the end
// turns each name into a part of the test's name, so names must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, Remove,
    testing::Values(
        RemoveCase{"SecondOfFour",
                   kFour,
                   1,
                   {{"NoOfPaths", "3"}, {"Path 1", "/a"}, {"Path 2", "/c"}, {"Path 3", "/d"}},
                   {"/a", "/c", "/d"},
                   "3",
                   {}},
        RemoveCase{"FirstOfFour",
                   kFour,
                   0,
                   {{"NoOfPaths", "3"}, {"Path 1", "/b"}, {"Path 2", "/c"}, {"Path 3", "/d"}},
                   {"/b", "/c", "/d"},
                   "3",
                   {}},
        RemoveCase{"LastOfFour",
                   kFour,
                   3,
                   {{"NoOfPaths", "3"}, {"Path 1", "/a"}, {"Path 2", "/b"}, {"Path 3", "/c"}},
                   {"/a", "/b", "/c"},
                   "3",
                   {}},
        RemoveCase{"TheOnlyOne",
                   {{"NoOfPaths", "1"}, {"Path 1", "/a"}},
                   0,
                   {{"NoOfPaths", "0"}},
                   {},
                   "0",
                   {}},
        RemoveCase{
            "NothingSelected", kFour, -1, kFour, {"/a", "/b", "/c", "/d"}, "4", {kNotSelected}},
        RemoveCase{"NothingSelectedInAnEmptyList", {}, -1, {}, {}, "0", {kNotSelected}},
        // A stray "Path 0" is never moved into the list.
        RemoveCase{"NothingSelectedWithAStrayKey0",
                   {{"NoOfPaths", "2"}, {"Path 0", "/z"}, {"Path 1", "/a"}, {"Path 2", "/b"}},
                   -1,
                   {{"NoOfPaths", "2"}, {"Path 0", "/z"}, {"Path 1", "/a"}, {"Path 2", "/b"}},
                   {"/a", "/b"},
                   "2",
                   {kNotSelected}},
        RemoveCase{"ASelectedFolderWhoseKeyIsMissing",
                   {{"NoOfPaths", "3"}, {"Path 1", "/a"}, {"Path 3", "/c"}},
                   1,
                   {{"NoOfPaths", "3"}, {"Path 1", "/a"}, {"Path 3", "/c"}},
                   {"/a", "$DEFAULT", "/c"},
                   "3",
                   {kNotSelected}},
        // The loop copies the default folder into "Path 2" and then fails to delete "Path 3":
        // what it changed stays, the count and the list do not change.
        RemoveCase{"AKeyMissingInsideTheRange",
                   {{"NoOfPaths", "3"}, {"Path 1", "/a"}, {"Path 2", "/b"}},
                   0,
                   {{"NoOfPaths", "3"}, {"Path 1", "/b"}, {"Path 2", "$DEFAULT"}},
                   {"/a", "/b", "$DEFAULT"},
                   "3",
                   {kNotSelected}},
        // A count that cannot be a count was told at start-up and the list is empty: there is
        // nothing to remove, and nothing is written.
        RemoveCase{"CountNotANumber",
                   {{"NoOfPaths", "abc"}, {"Path 1", "/a"}},
                   -1,
                   {{"NoOfPaths", "abc"}, {"Path 1", "/a"}},
                   {},
                   "0",
                   {kNotSelected}}),
    [](const auto& p) { return p.param.name; });

// The failing write is reported once and then repeated with success, so the removal ends as if
// nothing had happened: "/b" and "/c" have moved down, "Path 3" is gone and the count is 2.
TEST(RemoveFailures, AStepThatFailsOnceIsShownAndRunAgain) {
    AppHarness h;
    Seed(h, {{"NoOfPaths", "3"}, {"Path 1", "/a"}, {"Path 2", "/b"}, {"Path 3", "/c"}});
    FrmMain& frm = h.Start();
    frm.ListFolders.SetListIndex(0);
    int left = 1;
    // Set after Start, so loading is not affected. The counter stands last in the condition, so
    // only a write of "Path 2" uses it up; the first such write fails and the repeated one goes
    // through.
    h.settings.failWhen = [&](Op op, const std::string&, const std::string& key) {
        return op == Op::Write && key == "Path 2" && left-- > 0;
    };

    frm.CmdRemove.UserClick();

    ASSERT_EQ(h.dialogs.ShownBoxes().size(), 1u);
    EXPECT_EQ(h.dialogs.ShownBoxes()[0].text, "57\r\nDevice I/O error");
    EXPECT_EQ(h.dialogs.ShownBoxes()[0].title, "Scenara");
    EXPECT_EQ(h.dialogs.ShownBoxes()[0].style, 0);
    EXPECT_EQ(FolderKeys(h, 4), (Stored{{"NoOfPaths", "2"}, {"Path 1", "/b"}, {"Path 2", "/c"}}));
    EXPECT_EQ(Entries(frm), (std::vector<std::string>{"/b", "/c"}));
}

TEST(RemoveFailures, AFailureThatRecursEndsTheCommandAfterItsThirdMessage) {
    AppHarness h;
    Seed(h, {{"NoOfPaths", "2"}, {"Path 1", "/a"}, {"Path 2", "/b"}});
    FrmMain& frm = h.Start();
    frm.ListFolders.SetListIndex(0);
    // True for every write of "Path 1", so repeating the step cannot help. It is tried three times
    // with a message each, and then the command ends.
    h.settings.failWhen = [](Op op, const std::string&, const std::string& key) {
        return op == Op::Write && key == "Path 1";
    };
    // Forgets what start-up recorded, so that only the changes made by Remove are compared.
    h.events.clear();

    frm.CmdRemove.UserClick();

    EXPECT_EQ(h.dialogs.ShownBoxes().size(), 3u);
    // Only the delete of the selected key went through; nothing after the failing step ran.
    EXPECT_EQ(Changes(h.events), (std::vector<std::string>{"remove WallpaperLocation/Path 1"}));
    // The selected key was deleted before the copy failed, and the count was not reached. The list
    // is not reloaded, so the window still shows "/a" although its key has gone.
    EXPECT_EQ(FolderKeys(h, 4), (Stored{{"NoOfPaths", "2"}, {"Path 2", "/b"}}));
    EXPECT_EQ(Entries(frm), (std::vector<std::string>{"/a", "/b"}));
}

TEST(RemoveFailures, RemovingTheLastFolderTouchesNoOtherKey) {
    AppHarness h;
    Seed(h, {{"NoOfPaths", "3"}, {"Path 1", "/a"}, {"Path 2", "/b"}, {"Path 3", "/c"}});
    FrmMain& frm = h.Start();
    frm.ListFolders.SetListIndex(2);
    h.events.clear();

    frm.CmdRemove.UserClick();

    // With no later folder to move, two changes are left: the key is deleted first and the count
    // is written last.
    EXPECT_EQ(Changes(h.events), (std::vector<std::string>{"remove WallpaperLocation/Path 3",
                                                           "write WallpaperLocation/NoOfPaths=2"}));
}

TEST(Add, AddsTheOpenFolderAtTheEnd) {
    AppHarness h;
    const std::string one = h.temp / "one";
    test::MakeFolder(one);
    FrmMain& frm = h.Start();
    EXPECT_EQ(frm.txtNoOfFolders.Text(), "0");

    // Opens the folder directly, without a double click; Add takes whatever path the directory
    // list has open.
    frm.lstDirectory.SetPath(one);
    frm.CmdAdd.UserClick();
    frm.CmdAdd.UserClick();  // the same folder again is a second entry

    EXPECT_EQ(FolderKeys(h, 4), (Stored{{"NoOfPaths", "2"}, {"Path 1", one}, {"Path 2", one}}));
    EXPECT_EQ(Entries(frm), (std::vector<std::string>{one, one}));
    EXPECT_EQ(frm.txtNoOfFolders.Text(), "2");
    EXPECT_TRUE(h.dialogs.ShownBoxes().empty());
}

// Start-up shows the stored text "02" unchanged, while Add reads it as 2 and writes and shows the
// plain number 3. Unlike a removal, it leaves the selected entry selected.
TEST(Add, KeepsTheSelectionAndShowsThePlainCount) {
    AppHarness h;
    Seed(h, {{"NoOfPaths", "02"}, {"Path 1", "/a"}, {"Path 2", "/b"}});
    FrmMain& frm = h.Start();
    EXPECT_EQ(frm.txtNoOfFolders.Text(), "02");
    frm.ListFolders.SetListIndex(1);

    frm.CmdAdd.UserClick();

    EXPECT_EQ(frm.txtNoOfFolders.Text(), "3");
    EXPECT_EQ(h.Stored("WallpaperLocation", "NoOfPaths"), "3");
    // No folder was opened in this test, so Add takes the pictures folder, where the directory
    // list starts.
    EXPECT_EQ(h.Stored("WallpaperLocation", "Path 3"), h.pictures);
    EXPECT_EQ(frm.ListFolders.ListIndex(), 1);
}

// A count that another copy of the program raised meanwhile: the list is shown as stored.
TEST(Add, AListBehindTheStoreIsReloaded) {
    AppHarness h;
    Seed(h, {{"NoOfPaths", "1"}, {"Path 1", "/a"}});
    FrmMain& frm = h.Start();
    // Changes the database only, so the window still lists one folder while two are stored. Add
    // must go by the stored count and write "Path 3"; going by its own list it would overwrite
    // "/b".
    Seed(h, {{"NoOfPaths", "2"}, {"Path 2", "/b"}});

    frm.CmdAdd.UserClick();

    EXPECT_EQ(Entries(frm), (std::vector<std::string>{"/a", "/b", h.pictures}));
    EXPECT_EQ(h.Stored("WallpaperLocation", "Path 3"), h.pictures);
}

// 32767 is the largest 16-bit number, so one more folder would make the count overflow. Only the
// last path is stored, and the entries without a key load as the default folder.
TEST(Add, RefusesAFullListAndWritesNothing) {
    AppHarness h;
    Seed(h, {{"NoOfPaths", "32767"}, {"Path 32767", "/the last"}});
    FrmMain& frm = h.Create();
    frm.LoadFolderList();  // a full list: its 32767 entries load
    EXPECT_EQ(frm.ListFolders.ListCount(), 32767);
    EXPECT_EQ(frm.ListFolders.List(32766), "/the last");
    EXPECT_EQ(frm.ListFolders.List(32765), h.pictures);  // not stored: the default
    h.events.clear();

    frm.CmdAdd.UserClick();

    ASSERT_EQ(h.dialogs.ShownBoxes().size(), 1u);
    EXPECT_EQ(h.dialogs.ShownBoxes()[0].text, "6\r\nOverflow");
    EXPECT_EQ(h.dialogs.ShownBoxes()[0].title, "Scenara");
    // The overflow is raised before anything is written, so no "Path 32768" is left behind and the
    // count stays as it was.
    EXPECT_TRUE(Changes(h.events).empty());
    EXPECT_EQ(h.Stored("WallpaperLocation", "NoOfPaths"), "32767");
}

// A stored count that is no whole number from 0 to 32767 can only come from outside the program.
// Start-up tells of it once, naming the setting, and the list starts empty; the next Add starts a
// new list, and nothing asks about the old count again.
TEST(Add, AfterAnUnusableCountStartsANewList) {
    // Negative, too large, not a number, a fraction and empty: each is refused as a count. "2.5"
    // is refused as well, although CInt alone would round it to 2.
    for (const char* count : {"-3", "-1", "40000", "abc", "2.5", ""}) {
        SCOPED_TRACE(count);
        AppHarness h;
        Seed(h, {{"NoOfPaths", count}, {"Path 1", "/old"}, {"Path 2", "/older"}});
        FrmMain& frm = h.Start();
        ASSERT_EQ(h.dialogs.ShownBoxes().size(), 1u);
        const std::string told = h.dialogs.ShownBoxes()[0].text;
        // The message has to name the setting and quote the stored text, so that the user can find
        // the entry in question.
        EXPECT_NE(told.find("NoOfPaths"), std::string::npos) << told;
        EXPECT_NE(told.find(std::string("\"") + count + "\""), std::string::npos) << told;
        EXPECT_EQ(frm.ListFolders.ListCount(), 0);
        EXPECT_EQ(frm.txtNoOfFolders.Text(), "0");
        h.dialogs.ClearShown();

        // The list is empty, so this gives the message for a missing selection, the only one
        // expected from these three clicks.
        frm.CmdRemove.UserClick();  // nothing to remove
        frm.CmdAdd.UserClick();
        frm.CmdAdd.UserClick();

        std::vector<std::string> shown;
        for (const auto& box : h.dialogs.ShownBoxes()) shown.push_back(box.text);
        EXPECT_EQ(shown, std::vector<std::string>{kNotSelected});
        // The new list starts at "Path 1" and replaces both old paths, so neither "/old" nor
        // "/older" can come back with the new count.
        EXPECT_EQ(FolderKeys(h, 4),
                  (Stored{{"NoOfPaths", "2"}, {"Path 1", h.pictures}, {"Path 2", h.pictures}}));
        EXPECT_EQ(Entries(frm), (std::vector<std::string>{h.pictures, h.pictures}));
        EXPECT_EQ(frm.txtNoOfFolders.Text(), "2");

        frm.ListFolders.SetListIndex(0);
        frm.CmdRemove.UserClick();
        EXPECT_EQ(h.Stored("WallpaperLocation", "NoOfPaths"), "1");
        // Still the one box from the first click on Remove; this removal succeeds without a
        // message.
        EXPECT_EQ(h.dialogs.ShownBoxes().size(), 1u);
    }
}

// Setting the drive must carry through to both other lists, so the folder list and the file list
// end at the same path without a message. A plain folder serves as the drive here.
TEST(Browser, ADriveMovesTheDirectoryListAndTheFileList) {
    AppHarness h;
    FrmMain& frm = h.Start();
    ASSERT_FALSE(frm.lstDrive.Drives().empty());

    frm.lstDrive.SetDrive(h.home);

    EXPECT_EQ(frm.lstDirectory.Path(), h.home);
    EXPECT_EQ(frm.lstFile.Path(), h.home);
    EXPECT_TRUE(h.dialogs.ShownBoxes().empty());
}

TEST(Browser, ADriveThatCannotBeOpenedLeavesTheBrowserWhereItWas) {
    AppHarness h;
    FrmMain& frm = h.Start();
    // Remembered beforehand, because the drive list has to return to this value when the new one
    // cannot be opened.
    const std::string drive = frm.lstDrive.Drive();
    // Never created, so opening it fails with error 76. One box is shown, and the drive, the
    // directory list and the file list all keep their former places.
    const std::string gone = h.temp / "gone";

    frm.lstDrive.SetDrive(gone);

    EXPECT_EQ(frm.lstDrive.Drive(), drive);
    EXPECT_EQ(frm.lstDirectory.Path(), h.pictures);
    EXPECT_EQ(frm.lstFile.Path(), h.pictures);
    ASSERT_EQ(h.dialogs.ShownBoxes().size(), 1u);
    EXPECT_EQ(h.dialogs.ShownBoxes()[0].text, "76\r\nPath not found");
}

}  // namespace
}  // namespace scenara
