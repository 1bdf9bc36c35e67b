// Edit and Delete from the tray menu: the editor prompts and their store, the starts they make,
// and the confirmed deletion of the one file on the disk.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/AppHarness.h"

namespace scenara {
namespace {

using test::AppHarness;

// The example of an editor's command line is one of the running system.
#ifdef _WIN32
const std::string kFirst =
    "Please enter the full command line for your graphics editor program ie 'C:\\Program "
    "Files\\Paint Shop Pro 6\\Psp.exe'";
const std::string kSecond =
    "There seems to be a problem with the path, file name or graphics editor.  Please enter the "
    "full command line for your graphics editor program ie 'C:\\Program Files\\Paint Shop Pro "
    "6\\Psp.exe'";
#else
const std::string kFirst =
    "Please enter the full command line for your graphics editor program ie 'gimp'";
const std::string kSecond =
    "There seems to be a problem with the path, file name or graphics editor.  Please enter the "
    "full command line for your graphics editor program ie 'gimp'";
#endif
const std::string kRefusal =
    "You can not use the edit function unless you specify the path and filename for your editor";

// The program with one selected picture, "a b.jpg", in a folder of its own.
struct Selected {
    // The harness is declared before the folder because members are initialised in declaration
    // order and the folder's path is built from the harness's temporary folder. Swapping them
    // would read an unconstructed object.
    AppHarness h;
    const std::string folder = h.temp / "my pictures";
    std::string picture;

    // Both files are written before the file list is pointed at the folder, so the list has them
    // when index 0 is chosen. That index is "a b.jpg"; the space in the name is wanted, since it
    // would show a path that gets split on its way to the editor. Pass false to leave the list on
    // the folder with no file chosen.
    explicit Selected(bool select = true) {
        test::MakeFolder(folder);
        test::WriteFile(folder + test::Native("/a b.jpg"), "a");
        test::WriteFile(folder + test::Native("/other.jpg"), "o");
        h.Start();
        h.Frm().lstFile.SetPath(folder);
        if (select)
            h.Frm().lstFile.SetListIndex(0);
        picture = folder + test::kSeparator + h.Frm().lstFile.FileName();
        // Boxes from the start-up and from the selection are dropped here, so that the tests can
        // count and index just those their own command shows.
        h.dialogs.ClearShown();
    }
    // What the boxes showed, in order: "input: <prompt>" or "message <style>: <text>".
    std::vector<std::string> Shown() const {
        std::vector<std::string> out;
        for (const auto& s : h.dialogs.ShownBoxes()) {
            if (s.kind == ScriptedDialogs::Kind::InputBox) {
                // The title of a prompt is checked here because it is left out of the returned
                // text. A test that never calls this method does not check it.
                EXPECT_EQ(s.title, "Graphics Editor");
                out.push_back("input: " + s.text);
            } else {
                // The title stands between the style and the text, as in "message 64 No Graphics
                // Editor: You can not use...". The expected strings in the Edit test are built in
                // the same form and must change along with this one.
                out.push_back("message " + std::to_string(s.style) + " " + s.title + ": " + s.text);
            }
        }
        return out;
    }
};

// One row of the Edit table. Answers and starts are scripted before the click; the boxes, commands
// and stored value are compared after it.
struct EditCase {
    const char* name;
    // Absent and empty are different states: an absent entry leads to the first prompt, while a
    // stored "" is tried as a command and leads to the second prompt once that start fails.
    std::optional<std::string> stored;  // "Edit"/"Editor" before; nothing: absent
    // Each row gives one answer per prompt it expects, so a new prompt in "shown" needs a new
    // answer here. An empty string is a cancelled prompt or one with nothing typed.
    std::vector<std::string> answers;   // typed into the prompts, in order
    // -53 makes a start fail with error 53, and 0 makes it return without a task. A row may list
    // fewer results than it makes starts: the first row lists none and still expects its one start
    // to succeed.
    std::vector<std::int64_t> starts;   // what each start gives: a task, or -number
    std::vector<std::string> shown;     // "first", "second", "refusal", or a message's text
    std::vector<std::string> commands;  // the editor commands started, each with the picture
    std::string storedAfter;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// EditCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const EditCase& c, std::ostream* os) {
    *os << c.name;
}

class Edit : public testing::TestWithParam<EditCase> {};

// The boxes, the starts and the stored value are compared as whole lists, so an extra prompt or a
// repeated start fails a case just as a missing one does.
TEST_P(Edit, AsksStoresAndStartsAsItShould) {
    const EditCase& c = GetParam();
    Selected s;
    // The program has already been started by the fixture, so a case passes only if the command
    // looks the setting up when it is clicked.
    if (c.stored)
        s.h.Seed("Edit", "Editor", *c.stored);
    for (const auto& a : c.answers) s.h.dialogs.AnswerInputBox(a);
    for (const auto t : c.starts) s.h.processStart.answers.push_back(t);

    s.h.Frm().mPopEdit_Click();

    std::vector<std::string> shown;
    // The three keywords stand for the long texts above; anything else is taken as the text of an
    // error message. "7\r\nOut of memory" thus becomes "message 0 Scenara: 7\r\nOut of memory".
    for (const auto& e : c.shown)
        shown.push_back(e == "first"     ? "input: " + kFirst
                        : e == "second"  ? "input: " + kSecond
                        : e == "refusal" ? "message 64 No Graphics Editor: " + kRefusal
                                         : "message 0 Scenara: " + e);
    EXPECT_EQ(s.Shown(), shown);
    std::vector<std::string> commands;
    // The picture travels apart from the command, as an argument of its own, so the expected path
    // holds its space without any quotes. Retries must hand over the same path as the first try.
    for (const auto& start : s.h.processStart.starts) {
        commands.push_back(start.command);
        EXPECT_EQ(start.argument, s.picture);
        EXPECT_EQ(start.windowStyle, ProcessStart::vbNormalFocus);
    }
    EXPECT_EQ(commands, c.commands);
    EXPECT_EQ(s.h.Stored("Edit", "Editor"), c.storedAfter);
}

// What is typed after a failure is not always started. With "ghost" stored and a start giving -53,
// typing "gimp" starts it at once, so two commands are expected. Typing nothing brings the refusal
// and one more prompt, whose answer "later" is stored but not started. A start giving 0 likewise
// stores "krita" without starting it. The last row scripts four failures but expects three starts,
// so the end comes from the program's own limit and not from the script running out.
INSTANTIATE_TEST_SUITE_P(
    Cases, Edit,
    testing::Values(
        EditCase{"FirstUseAsksThenStartsAtOnce",
                 std::nullopt,
                 {"gimp --new-instance"},
                 {},
                 {"first"},
                 {"gimp --new-instance"},
                 "gimp --new-instance"},
        EditCase{"AStoredCommandStartsWithoutAsking", "gimp", {}, {}, {}, {"gimp"}, "gimp"},
        EditCase{"ATypedNoneCountsAsNotSet", "None", {"krita"}, {}, {"first"}, {"krita"}, "krita"},
        // Cancelling the first prompt stores the empty text; the start of " " and the path
        // finds no program, and the user is asked again, and again refuses.
        EditCase{"CancellingTheFirstPromptStoresTheEmptyText",
                 std::nullopt,
                 {"", "", ""},
                 {-53},
                 {"first", "second", "refusal", "second"},
                 {""},
                 ""},
        EditCase{"TheEmptyTextStoredIsTriedAsItIs",
                 "",
                 {"", "krita"},
                 {-53},
                 {"second", "refusal", "second"},
                 {""},
                 "krita"},
        EditCase{"AMissingProgramAsksAgainAndTriesTheNewOneAtOnce",
                 "ghost",
                 {"gimp"},
                 {-53},
                 {"second"},
                 {"ghost", "gimp"},
                 "gimp"},
        EditCase{"NothingTypedAfterAMissingProgramIsRefusedAndAskedOnceMore",
                 "ghost",
                 {"", "later"},
                 {-53},
                 {"second", "refusal", "second"},
                 {"ghost"},
                 "later"},
        EditCase{"AStartThatGivesNoTaskAsksAgainAndEnds",
                 "gimp",
                 {"krita"},
                 {0},
                 {"second"},
                 {"gimp"},
                 "krita"},
        EditCase{"AnotherFailureIsShownAndTheStartTriedAgain",
                 "gimp",
                 {},
                 {-7},
                 {"7\r\nOut of memory"},
                 {"gimp", "gimp"},
                 "gimp"},
        EditCase{"AFailureThatRecursEndsAfterItsThirdMessage",
                 "gimp",
                 {},
                 {-7, -7, -7, -7},
                 {"7\r\nOut of memory", "7\r\nOut of memory", "7\r\nOut of memory"},
                 {"gimp", "gimp", "gimp"},
                 "gimp"}),
    [](const auto& p) { return p.param.name; });

// With no file name to append, the argument ends at the separator. The editor is still started,
// and no box or error stands in the way.
TEST(EditNothingSelected, TheFolderAndItsSeparatorReachTheEditor) {
    Selected s(false);
    s.h.Seed("Edit", "Editor", "gimp");
    s.h.Frm().mPopEdit_Click();
    ASSERT_EQ(s.h.processStart.starts.size(), 1u);
    EXPECT_EQ(s.h.processStart.starts[0].argument, s.folder + test::kSeparator);
}

TEST(EditFromTheMenu, TheEntryIsWired) {
    Selected s;
    s.h.Seed("Edit", "Editor", "gimp");
    // The choice has to be scripted before the mouse event, because the menu is opened and
    // answered within that call and the start is checked directly after it.
    s.h.dialogs.ChooseFromMenu("mPopEdit");
    s.h.Frm().form.UserMouseMove(0, 0, 517 * 15, 0);  // a right button released on the icon
    ASSERT_EQ(s.h.processStart.starts.size(), 1u);
    EXPECT_EQ(s.h.processStart.starts[0].argument, s.picture);
}

// ---- Delete ------------------------------------------------------------------------------

const char* kDeleteTitle = "Delete File";

// The result is compared character for character with the box, including the space before the
// question mark and the two after it.
std::string Confirmation(const std::string& path) {
#ifdef _WIN32
    return "Are you sure you want to delete " + path +
           " ?  This delete function does NOT use the recycle bin.";
#else
    // Linux desktops keep a trash, not a recycle bin; the file does not go there.
    return "Are you sure you want to delete " + path +
           " ?  The file is deleted for good: it does NOT go to the trash.";
#endif
}

TEST(Delete, NoOrTheDefaultLeavesTheFile) {
    // The empty optional scripts no answer, so the box falls back to its default, which must spare
    // the file as No does. Each round builds its own fixture, so neither sees the boxes or files
    // of the other.
    for (const std::optional<int> answer : {std::optional<int>{mb::IdNo}, std::optional<int>{}}) {
        Selected s;
        if (answer)
            s.h.dialogs.AnswerMsgBox(*answer);
        s.h.Frm().mPopDelete_Click();
        ASSERT_EQ(s.h.dialogs.ShownBoxes().size(), 1u);
        EXPECT_EQ(s.h.dialogs.ShownBoxes()[0].text, Confirmation(s.picture));
        EXPECT_EQ(s.h.dialogs.ShownBoxes()[0].title, kDeleteTitle);
        EXPECT_EQ(s.h.dialogs.ShownBoxes()[0].style, 276);
        EXPECT_TRUE(std::filesystem::exists(s.picture));
    }
}

TEST(Delete, YesRemovesThatFileAndNothingElse) {
    Selected s;
    s.h.dialogs.AnswerMsgBox(mb::IdYes);
    s.h.Frm().mPopDelete_Click();
    // The whole folder is compared, so removing a neighbour would fail here too.
    EXPECT_EQ(test::FolderNames(s.folder), std::vector<std::string>{"other.jpg"});
    EXPECT_EQ(s.h.dialogs.ShownBoxes().size(), 1u);
    // Nothing else follows: the list still names the file, caption and tip stay.
    EXPECT_EQ(s.h.Frm().lstFile.FileName(), "a b.jpg");
}

TEST(Delete, TheFoldersOwnBitmapSelectedIsTheOneDeleted) {
    Selected s;
    test::WriteFile(s.folder + test::Native("/Scenara.bmp"), "bm");
    // The bitmap was written after the fixture filled the list, so the path is set again to have
    // the folder read anew.
    s.h.Frm().lstFile.SetPath(s.folder);
    // "Scenara.bmp" is expected third, after "a b.jpg" and "other.jpg", although its capital S
    // would come first in byte order. The assertion on the name stops the test before it could
    // delete another file.
    s.h.Frm().lstFile.SetListIndex(2);
    ASSERT_EQ(s.h.Frm().lstFile.FileName(), "Scenara.bmp");
    s.h.dialogs.AnswerMsgBox(mb::IdYes);
    s.h.Frm().mPopDelete_Click();
    EXPECT_EQ(test::FolderNames(s.folder), (std::vector<std::string>{"a b.jpg", "other.jpg"}));
}

// The path to delete is the folder with a trailing separator. Even after Yes it must end in error
// 75, with the folder and its contents untouched.
TEST(Delete, NothingSelectedNeverRemovesTheFolder) {
    Selected s(false);
    test::MakeFolder(s.folder + test::Native("/empty"));
    s.h.dialogs.AnswerMsgBox(mb::IdYes);
    s.h.Frm().mPopDelete_Click();
    ASSERT_EQ(s.h.dialogs.ShownBoxes().size(), 2u);
    EXPECT_EQ(s.h.dialogs.ShownBoxes()[0].text, Confirmation(s.folder + test::kSeparator));
    EXPECT_EQ(s.h.dialogs.ShownBoxes()[1].text, "75\r\nPath/File access error");
    EXPECT_TRUE(std::filesystem::is_directory(s.folder + test::Native("/empty")));
    // The three entries are the two pictures and the subfolder "empty".
    EXPECT_EQ(test::FolderNames(s.folder).size(), 3u);
}

// The list is not refreshed by a delete, so the second click builds the same path again and meets
// a file that has gone. The three boxes are two confirmations and then the error.
TEST(Delete, ASecondDeleteOfTheSameSelectionIsToldAndTheProgramGoesOn) {
    Selected s;
    s.h.dialogs.AnswerMsgBox(mb::IdYes);
    s.h.Frm().mPopDelete_Click();
    s.h.dialogs.AnswerMsgBox(mb::IdYes);
    s.h.Frm().mPopDelete_Click();
    ASSERT_EQ(s.h.dialogs.ShownBoxes().size(), 3u);
    EXPECT_EQ(s.h.dialogs.ShownBoxes()[2].text, "53\r\nFile not found");
    EXPECT_EQ(s.h.dialogs.ShownBoxes()[2].title, "Scenara");
    EXPECT_FALSE(s.h.Frm().form.Closed());
}

#ifndef _WIN32  // making a symbolic link needs a privilege on Windows
TEST(Delete, ALinkGoesAndItsTargetStays) {
    Selected s;
    const std::string target = s.h.temp / "target.jpg";
    test::WriteFile(target, "t");
    ASSERT_EQ(::symlink(target.c_str(), (s.folder + test::Native("/0 link.jpg")).c_str()), 0);
    s.h.Frm().lstFile.SetPath(s.folder);
    // The digit sorts before the letters, which puts the link ahead of "a b.jpg" at index 0.
    s.h.Frm().lstFile.SetListIndex(0);
    ASSERT_EQ(s.h.Frm().lstFile.FileName(), "0 link.jpg");
    s.h.dialogs.AnswerMsgBox(mb::IdYes);
    s.h.Frm().mPopDelete_Click();
    // is_symlink looks at the link itself. exists would follow it, and would also give false for a
    // link left behind after its target was deleted.
    EXPECT_FALSE(std::filesystem::is_symlink(s.folder + test::Native("/0 link.jpg")));
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_EQ(s.h.dialogs.ShownBoxes().size(), 1u);
}
#endif

}  // namespace
}  // namespace scenara
