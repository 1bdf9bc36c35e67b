// The random change over real folders: the two walks, the draw and the selection, with the draw
// fixed by the test; and the selective change from the shown file list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/TrayIconRecord.h"
#include "platform/frontend/headless/MemoryPictureSaver.h"
#include "support/AppHarness.h"

namespace scenara {
namespace {

using test::AppHarness;

const std::string kPhoto = std::string(SCENARA_TESTDATA) + test::Native("/jpeg/testorig.jpg");

void AddPhotos(const std::string& folder, const std::vector<std::string>& names) {
    test::MakeFolder(folder);
    for (const auto& n : names)
        std::filesystem::copy_file(kPhoto, folder + test::kSeparator + n,
                                   std::filesystem::copy_options::overwrite_existing);
}

// The folder list as an earlier run stored it.
void ListFolders(AppHarness& h, const std::vector<std::string>& folders) {
    h.Seed("WallpaperLocation", "NoOfPaths", std::to_string(folders.size()));
    for (std::size_t i = 0; i < folders.size(); ++i)
        h.Seed("WallpaperLocation", "Path " + std::to_string(i + 1), folders[i]);
}

// The draw that gives k out of t.
double DrawOf(long long k, long long t) {
    return (static_cast<double>(k) + 0.5) / static_cast<double>(t);
}

// A world whose saver keeps its pictures in memory, so that no "Scenara.bmp" joins the folders
// and the counts stay as the test made them.
struct World {
    AppHarness h;
    MemoryPictureSaver memory;
    World() { h.pictureSaver = &memory; }
    FrmMain& Frm() { return h.Frm(); }
    // Runs a change that draws `r`, as the button does.
    void Change(double r) {
        h.random.values.push_back(r);
        h.dialogs.ClearShown();
        Frm().CmdChange.UserClick();
    }
    std::string Tip() const { return TipText(h.tray.Calls().back().data); }
};

TEST(RandomChange, TheWorkedExampleReachesEachFileOnce) {
    struct Expected {
        const char* folder;
        const char* name;
    };
    const Expected expected[] = {
        {"a", "a1.jpg"}, {"a", "a2.jpg"}, {"c", "c1.jpg"}, {"c", "c2.jpg"}, {"c", "c3.jpg"}};
    World w;
    const std::string root = w.h.temp.Path();
    AddPhotos(root + test::Native("/a"), {"a1.jpg", "a2.jpg"});
    test::MakeFolder(root + test::Native("/b"));
    AddPhotos(root + test::Native("/c"), {"c1.jpg", "c2.jpg", "c3.jpg"});
    ListFolders(w.h,
                {root + test::Native("/a"), root + test::Native("/b"), root + test::Native("/c")});
    w.h.Start();

    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        const int reseeds = w.h.random.reseeds;
        w.Change(DrawOf(k, 5));
        const std::string folder = root + test::kSeparator + expected[k].folder;
        EXPECT_EQ(w.h.random.reseeds, reseeds + 1);  // reseeded before the draw
        EXPECT_EQ(w.Frm().lstDirectory.Path(), folder);
        EXPECT_EQ(w.Frm().lstFile.Path(), folder);
        EXPECT_EQ(w.Frm().lstFile.FileName(), expected[k].name);
        EXPECT_EQ(w.Frm().form.Caption(), expected[k].name);
        EXPECT_EQ(w.Tip(), (folder + test::kSeparator + expected[k].name).substr(0, 63));
        EXPECT_NE(w.memory.Saved(folder + test::Native("/Scenara.bmp")), nullptr);
        EXPECT_TRUE(w.h.dialogs.ShownBoxes().empty());
    }
    // The drive list was never moved.
    EXPECT_EQ(w.Frm().lstDrive.Drive(), w.Frm().lstDrive.Drives().front());
}

TEST(RandomChange, AnEmptyListAppliesTheFirstFileOfTheFolderShown) {
    World w;
    AddPhotos(w.h.pictures, {"first.jpg", "second.jpg"});
    w.h.random.values.push_back(0.9);  // start-up's own change: k is 0 whatever is drawn
    w.h.Start();

    EXPECT_EQ(w.Frm().lstFile.FileName(), "first.jpg");
    EXPECT_EQ(w.Frm().form.Caption(), "first.jpg");
    EXPECT_EQ(w.Frm().lstDirectory.Path(), w.h.pictures);
    EXPECT_NE(w.memory.Saved(w.h.pictures + test::Native("/Scenara.bmp")), nullptr);
}

TEST(RandomChange, FoldersThatAreAllEmptySelectNothingAndSayNothing) {
    World w;
    const std::string one = w.h.temp / "one", two = w.h.temp / "two";
    test::MakeFolder(one);
    test::MakeFolder(two);
    AddPhotos(w.h.pictures, {"browse.jpg"});
    ListFolders(w.h, {one, two});
    w.h.Start();
    w.Frm().form.SetCaption("earlier.jpg");

    w.Change(0.7);

    EXPECT_TRUE(w.h.dialogs.ShownBoxes().empty());
    EXPECT_EQ(w.Frm().lstDirectory.Path(), w.h.pictures);  // not moved
    EXPECT_EQ(w.Frm().lstFile.Path(), two);                // left on the last listed folder
    EXPECT_EQ(w.Frm().lstFile.ListIndex(), -1);
    EXPECT_EQ(w.Frm().form.Caption(), "");
    EXPECT_EQ(w.Tip(), two + test::kSeparator);
    EXPECT_EQ(w.h.desktop.calls.back().path, two + test::Native("/Scenara.bmp"));
}

TEST(RandomChange, OneFolderWithOneFileChoosesItEveryTime) {
    World w;
    const std::string only = w.h.temp / "only";
    AddPhotos(only, {"the one.jpg"});
    ListFolders(w.h, {only});
    w.h.Start();
    for (const double r : {0.0, 0.5, 0.999999999}) {
        w.Change(r);
        EXPECT_EQ(w.Frm().lstFile.FileName(), "the one.jpg") << r;
    }
}

TEST(RandomChange, AFolderListedTwiceCountsTwice) {
    World w;
    const std::string twice = w.h.temp / "twice", once = w.h.temp / "once";
    AddPhotos(twice, {"t1.jpg", "t2.jpg"});
    AddPhotos(once, {"o1.jpg"});
    ListFolders(w.h, {twice, once, twice});
    w.h.Start();

    // T = 5: k 0-1 the first entry, 2 the second, 3-4 the third, which is the first folder again.
    const char* names[] = {"t1.jpg", "t2.jpg", "o1.jpg", "t1.jpg", "t2.jpg"};
    for (int k = 0; k < 5; ++k) {
        w.Change(DrawOf(k, 5));
        EXPECT_EQ(w.Frm().lstFile.FileName(), names[k]) << k;
    }
}

// A folder that cannot be opened counts the folder the file list still shows.
TEST(RandomChange, AFolderThatHasGoneCountsTheFolderStillShown) {
    World w;
    const std::string gone = w.h.temp / "gone", b = w.h.temp / "b", a = w.h.temp / "a",
                      c = w.h.temp / "c";
    AddPhotos(w.h.pictures, {"p1.jpg"});
    AddPhotos(b, {"b1.jpg", "b2.jpg", "b3.jpg"});
    AddPhotos(a, {"a1.jpg", "a2.jpg"});
    AddPhotos(c, {"c1.jpg", "c2.jpg", "c3.jpg"});

    {
        // At entry 0: the first walk counts the browse folder (1) and b (3), T = 4; the second
        // walk counts b again for entry 0 (S = 3), which is chosen for k = 2, but cannot be
        // opened: position 2 is selected in b, which the file list still shows.
        ListFolders(w.h, {gone, b});
        w.h.Start();
        w.Frm().lstFile.SetPath(w.h.pictures);  // what the file list shows before the change
        w.Change(DrawOf(2, 4));
        EXPECT_EQ(w.Frm().lstFile.Path(), b);
        EXPECT_EQ(w.Frm().lstFile.FileName(), "b3.jpg");
        EXPECT_EQ(w.Frm().lstDirectory.Path(), w.h.pictures);
        // k = 3 goes past entry 0 (S = 3) to b itself: base 3, position 0.
        w.Frm().lstFile.SetPath(w.h.pictures);
        w.Change(DrawOf(3, 4));
        EXPECT_EQ(w.Frm().lstFile.FileName(), "b1.jpg");
        EXPECT_EQ(w.Frm().lstDirectory.Path(), b);
    }
    {
        // Elsewhere: a (2), gone (counts a again: 2), c (3); T = 7. k = 3 chooses the missing
        // entry with base 2, and position 1 is selected in a.
        World v;
        AddPhotos(a, {"a1.jpg", "a2.jpg"});
        ListFolders(v.h, {a, gone, c});
        v.h.Start();
        v.Change(DrawOf(3, 7));
        EXPECT_EQ(v.Frm().lstFile.Path(), a);
        EXPECT_EQ(v.Frm().lstFile.FileName(), "a2.jpg");
        v.Change(DrawOf(6, 7));
        EXPECT_EQ(v.Frm().lstFile.Path(), c);
        EXPECT_EQ(v.Frm().lstFile.FileName(), "c3.jpg");
        EXPECT_TRUE(v.h.dialogs.ShownBoxes().empty());
    }
}

TEST(RandomChange, FilesRemovedBetweenTheWalksLeaveNothingSelected) {
    World w;
    const std::string a = w.h.temp / "a", c = w.h.temp / "c";
    AddPhotos(a, {"a1.jpg", "a2.jpg"});
    AddPhotos(c, {"c1.jpg", "c2.jpg", "c3.jpg"});
    ListFolders(w.h, {a, c});
    w.h.Start();
    w.h.random.whileReseeding = [&] {
        std::filesystem::remove(c + test::Native("/c2.jpg"));
        std::filesystem::remove(c + test::Native("/c3.jpg"));
    };

    w.Change(DrawOf(4, 5));  // T was 5; now S ends at 3, never above 4

    EXPECT_EQ(w.Frm().lstFile.Path(), c);
    EXPECT_EQ(w.Frm().lstFile.ListIndex(), -1);
    EXPECT_EQ(w.Frm().form.Caption(), "");
    EXPECT_EQ(w.Tip(), c + test::kSeparator);
    EXPECT_TRUE(w.h.dialogs.ShownBoxes().empty());
}

TEST(RandomChange, ANonPictureIsNamedInTheMessage) {
    World w;
    const std::string mixed = w.h.temp / "mixed";
    AddPhotos(mixed, {"a.jpg"});
    test::WriteFile(mixed + test::Native("/b notes.txt"), "not a picture");
    ListFolders(w.h, {mixed});
    w.h.Start();

    w.Change(DrawOf(1, 2));

    ASSERT_EQ(w.h.dialogs.ShownBoxes().size(), 1u);
    EXPECT_EQ(w.h.dialogs.ShownBoxes()[0].text,
              FrmMain::UnsupportedPictureMessage(mixed + test::Native("/b notes.txt")));
    EXPECT_EQ(w.Frm().form.Caption(), "b notes.txt");
}

// More files than a 16-bit count holds: the total and the draw are exact.
// The real file system, except that each of the crowded folders lists `count` files "p00000.txt"
// onwards: totals past 32,767 without making as many files, which would take minutes where each
// file call is slow (under Wine). The files that a test draws are made for real.
class CrowdedFolders final : public FileSystem {
  public:
    CrowdedFolders(const FileSystem& real, std::vector<std::string> folders, int count)
        : real_(real), folders_(std::move(folders)), count_(count) {}
    static std::string Name(long long i) {
        char name[32];
        std::snprintf(name, sizeof name, "p%05lld.txt", i);
        return name;
    }
    std::vector<Entry> ListFolder(const std::string& path) const override {
        if (std::find(folders_.begin(), folders_.end(), path) == folders_.end())
            return real_.ListFolder(path);
        std::vector<Entry> entries(static_cast<std::size_t>(count_));
        for (int i = 0; i < count_; ++i) {
            entries[static_cast<std::size_t>(i)].name = Name(i);
            entries[static_cast<std::size_t>(i)].isRegularFile = true;
        }
        return entries;
    }
    bool IsFolder(const std::string& path) const override { return real_.IsFolder(path); }
    std::vector<std::string> Drives() const override { return real_.Drives(); }
    std::string Separator() const override { return real_.Separator(); }
    std::string DefaultFolder() const override { return real_.DefaultFolder(); }
    std::string HomeFolder() const override { return real_.HomeFolder(); }
    std::string PicturesFolder() const override { return real_.PicturesFolder(); }
    bool NameBefore(const std::string& a, const std::string& b) const override {
        return real_.NameBefore(a, b);
    }

  private:
    const FileSystem& real_;
    std::vector<std::string> folders_;
    int count_;
};

TEST(RandomChange, TotalsBeyond32767AreExact) {
    World w;
    constexpr int kPerFolder = 12000;
    constexpr long long kDraws[] = {32767, 35999, 24000};
    std::vector<std::string> folders;
    for (int f = 0; f < 3; ++f) {
        folders.push_back(w.h.temp / ("many" + std::to_string(f)));
        test::MakeFolder(folders.back());
    }
    for (const long long k : kDraws)
        test::WriteFile(folders[static_cast<std::size_t>(k / kPerFolder)] + test::kSeparator +
                            CrowdedFolders::Name(k % kPerFolder),
                        "");
    CrowdedFolders crowded(*w.h.fileSystem, folders, kPerFolder);
    w.h.fileSystem = &crowded;
    ListFolders(w.h, folders);
    w.h.Start();

    for (const long long k : kDraws) {
        SCOPED_TRACE(k);
        w.Change(DrawOf(k, 3 * kPerFolder));
        const std::string name = CrowdedFolders::Name(k % kPerFolder);
        EXPECT_EQ(w.Frm().lstFile.Path(), folders[static_cast<std::size_t>(k / kPerFolder)]);
        EXPECT_EQ(w.Frm().lstFile.FileName(), name);
        EXPECT_EQ(w.Frm().form.Caption(), name);
    }
}

// The selective change: the file list's two states and what moves it.
class SelectiveChange : public testing::Test {
  protected:
    void SetUp() override {
        AddPhotos(a, {"a1.jpg", "a2.jpg"});
        AddPhotos(b, {"b1.jpg"});
        ListFolders(w.h, {a});
        w.h.Start();  // draws 0: a1.jpg
    }
    bool Shown() { return w.Frm().lstFile.Visible() && w.Frm().lstFile.Enabled(); }
    bool Hidden() { return !w.Frm().lstFile.Visible() && !w.Frm().lstFile.Enabled(); }
    int Index(const std::string& name) {
        for (int i = 0; i < w.Frm().lstFile.ListCount(); ++i)
            if (w.Frm().lstFile.List(i) == name)
                return i;
        return -1;
    }

    World w;
    const std::string a = w.h.temp / "a";
    const std::string b = w.h.temp / "b";
};

TEST_F(SelectiveChange, FollowsItsStateTable) {
    FrmMain& frm = w.Frm();
    ASSERT_TRUE(Hidden());
    ASSERT_EQ(frm.lstFile.FileName(), "a1.jpg");

    // hidden, the directory list moves: it stays hidden and still follows.
    frm.lstDirectory.SetPath(b);
    EXPECT_TRUE(Hidden());
    EXPECT_EQ(frm.lstFile.Path(), b);

    // hidden, a random change: hidden, on the chosen folder.
    w.Change(DrawOf(1, 2));
    EXPECT_TRUE(Hidden());
    EXPECT_EQ(frm.lstFile.FileName(), "a2.jpg");

    // hidden, the button: shown, with the folder and the selection it had.
    frm.CmdSelectChange.UserClick();
    EXPECT_TRUE(Shown());
    EXPECT_EQ(frm.lstFile.Path(), a);
    EXPECT_EQ(frm.lstFile.FileName(), "a2.jpg");

    // shown, the button again: nothing changes.
    const std::size_t calls = w.h.desktop.calls.size();
    frm.CmdSelectChange.UserClick();
    EXPECT_TRUE(Shown());
    EXPECT_EQ(w.h.desktop.calls.size(), calls);

    // shown, the directory list moves: shown, on the new folder.
    frm.lstDirectory.SetPath(b);
    EXPECT_TRUE(Shown());
    EXPECT_EQ(frm.lstFile.Path(), b);
    EXPECT_EQ(frm.lstFile.ListIndex(), -1);

    // shown, a random change: it stays shown, moved to the chosen folder, the drawn file
    // selected.
    w.Change(DrawOf(0, 2));
    EXPECT_TRUE(Shown());
    EXPECT_EQ(frm.lstFile.Path(), a);
    EXPECT_EQ(frm.lstFile.FileName(), "a1.jpg");

    // shown, the user clicks a name: hidden, and that file applied.
    frm.lstFile.UserClick(Index("a2.jpg"));
    EXPECT_TRUE(Hidden());
    EXPECT_EQ(frm.form.Caption(), "a2.jpg");
    EXPECT_EQ(w.Tip(), (a + test::Native("/a2.jpg")).substr(0, 63));
}

TEST_F(SelectiveChange, AFileOutsideTheListIsAppliedAndTheListStaysAsItWas) {
    FrmMain& frm = w.Frm();
    const std::string outside = w.h.temp / "outside";
    AddPhotos(outside, {"far.jpg"});
    frm.CmdSelectChange.UserClick();
    frm.lstDirectory.SetPath(outside);
    w.h.events.clear();

    frm.lstFile.UserClick(Index("far.jpg"));

    EXPECT_NE(w.memory.Saved(outside + test::Native("/Scenara.bmp")), nullptr);
    EXPECT_EQ(w.h.desktop.calls.back().path, outside + test::Native("/Scenara.bmp"));
    EXPECT_EQ(frm.ListFolders.ListCount(), 1);
    EXPECT_EQ(w.h.Stored("WallpaperLocation", "NoOfPaths"), "1");
    for (const auto& e : w.h.events) EXPECT_NE(e.rfind("write ", 0), 0u) << e;
}

TEST_F(SelectiveChange, AnUnreadableFileIsToldWithTheListAlreadyHidden) {
    FrmMain& frm = w.Frm();
    test::WriteFile(a + test::Native("/broken.jpg"), "no picture here");
    frm.lstDirectory.SetPath(b);
    frm.lstDirectory.SetPath(a);  // the list reads the folder again
    frm.CmdSelectChange.UserClick();
    bool hiddenAtTheMessage = false;
    w.h.dialogs.whileOpen = [&](const ScriptedDialogs::Shown&) { hiddenAtTheMessage = Hidden(); };

    frm.lstFile.UserClick(Index("broken.jpg"));

    ASSERT_EQ(w.h.dialogs.ShownBoxes().size(), 1u);
    EXPECT_EQ(w.h.dialogs.ShownBoxes()[0].text,
              FrmMain::UnsupportedPictureMessage(a + test::Native("/broken.jpg")));
    EXPECT_TRUE(hiddenAtTheMessage);
    EXPECT_EQ(frm.form.Caption(), "broken.jpg");
}

TEST(TrayChange, TheMenuEntryChangesAtRandom) {
    World w;
    const std::string only = w.h.temp / "only";
    AddPhotos(only, {"x.jpg"});
    ListFolders(w.h, {only});
    w.h.Start();
    w.Frm().form.SetCaption("before");

    w.Frm().mPopChange_Click();

    EXPECT_EQ(w.Frm().form.Caption(), "x.jpg");
}

}  // namespace
}  // namespace scenara
