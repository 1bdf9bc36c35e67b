// Applying the selected picture: the bitmap written beside it, the wallpaper call, the caption and
// the tip, and every failure that is dropped on the way.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/TrayIconRecord.h"
#include "platform/RuntimeError.h"
#include "support/AppHarness.h"
#include "support/ForwardingPictureSaver.h"

namespace scenara {
namespace {

using test::AppHarness;

const std::string kTestData = SCENARA_TESTDATA;

// A missing source throws, which fails the test that asked for it.
void CopyFile(const std::string& from, const std::string& to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

// Points the file list at `folder` and selects `name` in it, as a change does before it applies.
void Select(FrmMain& frm, const std::string& folder, const std::string& name) {
    // Setting the path comes first because the selection is an index into the list of that folder.
    // Tests also rely on the list being current here, as some select a file that an earlier apply
    // has only just written.
    frm.lstFile.SetPath(folder);
    for (int i = 0; i < frm.lstFile.ListCount(); ++i)
        if (frm.lstFile.List(i) == name)
            return frm.lstFile.SetListIndex(i);
    // FAIL leaves only this helper; the calling test carries on with its next statement.
    FAIL() << name << " is not listed in " << folder;
}

// The pixels a 24-bit bitmap of `p` holds: opaque, with transparency on black.
std::vector<std::uint32_t> AsBitmap(const Picture& p) {
    std::vector<std::uint32_t> out;
    // The top byte is the opacity. 0x00123456 is fully transparent and becomes black, 0xFF000000;
    // 0x80123456 keeps its colour and becomes 0xFF123456, with no blending.
    for (std::uint32_t px : p.pixels)
        out.push_back((px >> 24) == 0 ? 0xFF000000u : px | 0xFF000000u);
    return out;
}

class ApplySelectedPicture : public ::testing::Test {
  protected:
    // The folder exists before the program starts, and the wallpaper calls are emptied last, so
    // the counts in the tests begin at zero.
    void SetUp() override {
        test::MakeFolder(folder);
        h.Start();
        h.desktop.calls.clear();  // start-up's own change, from the empty Pictures folder
    }

    // Selects `name` in `in` and applies it, with the events of the apply alone.
    void Apply(const std::string& name, const std::string& in) {
        // The selection is made before the events and shown boxes are cleared, so whatever it
        // causes stays out of the exact lists the tests compare. The desktop's calls are not
        // cleared here: they add up over several applies in one test.
        Select(h.Frm(), in, name);
        h.events.clear();
        h.dialogs.ClearShown();
        h.Frm().ApplySelectedPicture();
    }
    void Apply(const std::string& name) { Apply(name, folder); }

    // Reads the latest tray call, so at least one must have been made.
    std::string Tip() const { return TipText(h.tray.Calls().back().data); }

    // Must be declared before `folder`, which is built from its temporary folder; members are
    // initialised in the order of declaration.
    AppHarness h;
    const std::string folder = h.temp / "pictures";
};

struct PictureCase {
    const char* source;  // under the test data
    const char* name;    // as it is called in the listed folder
    // The size the source is expected to have, checked both in the event text and in the converted
    // bitmap.
    int width, height;
};

// Adds a picture case as parameter to the fixture, so that each format goes through the same
// folder set-up and Apply.
class ApplyEachFormat : public ApplySelectedPicture,
                        public ::testing::WithParamInterface<PictureCase> {};

TEST_P(ApplyEachFormat, ConvertsItBesideThePictureAndSetsThatBitmap) {
    const PictureCase& c = GetParam();
    CopyFile(kTestData + test::kSeparator + c.source, folder + test::kSeparator + c.name);

    Apply(c.name);

    const std::string bitmap = folder + test::Native("/Scenara.bmp");
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    // The whole list is compared, so an extra, missing or reordered step fails too. For the first
    // case the opening event is "FrmMain.Picture=227x149", and the picture is released before the
    // wallpaper is set.
    EXPECT_EQ(h.events, (std::vector<std::string>{
                            "FrmMain.Picture=" + size,  // held only while it is saved
                            "FrmMain.Picture=empty",
                            "wallpaper " + bitmap,
                            "FrmMain.Caption=" + std::string(c.name),
                            "tray modify",
                        }));
    EXPECT_TRUE(h.dialogs.ShownBoxes().empty());

    // The expected pixels come from loading the copied source with the same loader, so the
    // comparison is about the conversion and not about how a format is decoded.
    const Picture source = h.pictureLoader.LoadPicture(folder + test::kSeparator + c.name);
    const Picture converted = h.pictureLoader.LoadPicture(bitmap);
    // The sizes are asserted first: equal pixel lists alone would not tell a 2x1 picture from a
    // 1x2 one.
    ASSERT_EQ(converted.width, c.width);
    ASSERT_EQ(converted.height, c.height);
    EXPECT_EQ(converted.pixels, AsBitmap(source));

    // Asserted because the next line takes the first element.
    ASSERT_EQ(h.desktop.calls.size(), 1u);
    const RecordingWallpaper::Call& call = h.desktop.calls[0];
    EXPECT_EQ(call.action, spi::SetDeskWallpaper);
    EXPECT_EQ(call.param, 0u);
    EXPECT_EQ(call.path, bitmap);
    EXPECT_EQ(call.flags, spif::UpdateIniFile);
    EXPECT_EQ(call.content, test::ReadFile(bitmap));  // written whole before the desktop read it

    EXPECT_EQ(h.tray.Calls().back().message, nim::Modify);
    // The expected tip is the full path of the picture, not of the bitmap, cut to 63 characters; a
    // shorter path passes through substr unchanged.
    EXPECT_EQ(Tip(), (folder + test::kSeparator + c.name).substr(0, 63));
    EXPECT_EQ(h.Frm().form.Caption(), c.name);
}

// The cases are named by their index, 0 to 3, because GoogleTest does not accept the slashes and
// dots of the file names in a test name.
INSTANTIATE_TEST_SUITE_P(Formats, ApplyEachFormat,
                         ::testing::Values(PictureCase{"jpeg/testorig.jpg", "holiday.jpg", 227,
                                                       149},
                                           PictureCase{"gif/porsche.gif", "car.gif", 320, 200},
                                           PictureCase{"gif/x-trans.gif", "x.gif", 100, 100},
                                           PictureCase{"bmp/g/pal4rle.bmp", "rle.bmp", 127, 64}),
                         [](const auto& param) { return std::to_string(param.index); });

// The first apply creates Scenara.bmp; the second then selects that very file, so source and
// target of the save are the same path.
TEST_F(ApplySelectedPicture, TheFoldersOwnBitmapIsSavedBackOverItself) {
    CopyFile(kTestData + test::Native("/jpeg/testorig.jpg"), folder + test::Native("/a.jpg"));
    Apply("a.jpg");
    const std::string before = test::ReadFile(folder + test::Native("/Scenara.bmp"));

    Apply("Scenara.bmp");

    // Equal bytes show that loading the bitmap and saving it again loses nothing, and that the
    // file was not emptied before it was read.
    EXPECT_EQ(test::ReadFile(folder + test::Native("/Scenara.bmp")), before);
    EXPECT_EQ(h.desktop.calls.back().content, before);
    EXPECT_EQ(h.Frm().form.Caption(), "Scenara.bmp");
    EXPECT_EQ(Tip(), (folder + test::Native("/Scenara.bmp")).substr(0, 63));
    EXPECT_TRUE(h.dialogs.ShownBoxes().empty());
}

// Covers a file that is there but cannot be read as a picture: the user gets a message, and the
// steps after the load still run with the bitmap left by the earlier apply.
TEST_F(ApplySelectedPicture, ATextFileIsNamedInTheMessageAndTheEarlierBitmapIsSetAgain) {
    CopyFile(kTestData + test::Native("/jpeg/testorig.jpg"), folder + test::Native("/a.jpg"));
    test::WriteFile(folder + test::Native("/notes.txt"), "not a picture\n");
    Apply("a.jpg");
    const std::string earlier = test::ReadFile(folder + test::Native("/Scenara.bmp"));

    // Runs while the message is open. The single call expected at that moment is the one from
    // applying a.jpg; the call for notes.txt must come later.
    h.dialogs.whileOpen = [&](const ScriptedDialogs::Shown&) {
        // The message comes before the save and the wallpaper call.
        EXPECT_EQ(h.desktop.calls.size(), 1u);
    };
    Apply("notes.txt");

    // Asserted, since the box is then taken by index. Apply clears the boxes just before it
    // applies, so this one belongs to notes.txt.
    ASSERT_EQ(h.dialogs.ShownBoxes().size(), 1u);
    const ScriptedDialogs::Shown& box = h.dialogs.ShownBoxes()[0];
    // Compared as a whole, including the two spaces after the file's path and the space at the
    // end.
    EXPECT_EQ(box.text,
              "Your selected directory contains files not supported by Scenara, specifically " +
                  folder + test::Native("/notes.txt") +
                  ".  Graphics formats recognized include bitmap (.bmp) files, icon (.ico) files, "
                  "run-length encoded (.rle) files, metafile (.wmf) files, enhanced metafiles "
                  "(.emf), GIF files and JPEG (.jpg) files. ");
    EXPECT_EQ(box.title, "Error - Unsupported file type");
    EXPECT_EQ(box.style, 0);

    // The picture that failed to load must not replace the bitmap, yet the caption and the tip
    // below name the file that was selected.
    EXPECT_EQ(test::ReadFile(folder + test::Native("/Scenara.bmp")), earlier);
    EXPECT_EQ(h.desktop.calls.back().path, folder + test::Native("/Scenara.bmp"));
    EXPECT_EQ(h.desktop.calls.back().content, earlier);
    EXPECT_EQ(h.Frm().form.Caption(), "notes.txt");
    EXPECT_EQ(Tip(), (folder + test::Native("/notes.txt")).substr(0, 63));
    EXPECT_TRUE(h.Frm().form.Picture_().Empty());
}

// A file of no bytes is treated like any unsupported one. With no earlier bitmap in the folder,
// the wallpaper call still goes out, naming a file that does not exist.
TEST_F(ApplySelectedPicture, AnUnsupportedFileInAFolderWithoutBitmapSetsAMissingFile) {
    test::WriteFile(folder + test::Native("/empty.jpg"), "");
    Apply("empty.jpg");

    EXPECT_EQ(h.dialogs.ShownBoxes().size(), 1u);
    // The folder still holds nothing but the source, so no empty or partial bitmap was written.
    EXPECT_EQ(test::FolderNames(folder), std::vector<std::string>{"empty.jpg"});
    ASSERT_EQ(h.desktop.calls.size(), 1u);
    EXPECT_EQ(h.desktop.calls[0].path, folder + test::Native("/Scenara.bmp"));
    // The recorded content has no value here, in contrast to the tests where a bitmap was there to
    // be read.
    EXPECT_FALSE(h.desktop.calls[0].content.has_value());
    EXPECT_EQ(h.Frm().form.Caption(), "empty.jpg");
}

TEST_F(ApplySelectedPicture, AFileThatHasGoneIsDroppedWithoutAMessage) {
    CopyFile(kTestData + test::Native("/jpeg/testorig.jpg"), folder + test::Native("/a.jpg"));
    Apply("a.jpg");
    const std::string earlier = test::ReadFile(folder + test::Native("/Scenara.bmp"));
    CopyFile(kTestData + test::Native("/gif/porsche.gif"), folder + test::Native("/b.gif"));
    // Select and apply are called separately, because the file has to vanish between them: the
    // list still names it when the apply begins. The events are therefore cleared by hand.
    Select(h.Frm(), folder, "b.gif");
    std::filesystem::remove(folder + test::Native("/b.gif"));
    h.events.clear();

    h.Frm().ApplySelectedPicture();

    EXPECT_TRUE(h.dialogs.ShownBoxes().empty());
    EXPECT_EQ(test::ReadFile(folder + test::Native("/Scenara.bmp")), earlier);
    // No picture event is expected, as the form never received a new picture. The caption and the
    // tip still change to the file that has gone.
    EXPECT_EQ(h.events,
              (std::vector<std::string>{"wallpaper " + folder + test::Native("/Scenara.bmp"),
                                        "FrmMain.Caption=b.gif", "tray modify"}));
    EXPECT_EQ(Tip(), (folder + test::Native("/b.gif")).substr(0, 63));
}

// A folder that cannot be written, or a desktop that refuses: the steps after go on.
class RefusingSaver final : public test::ForwardingPictureSaver {
  public:
    using ForwardingPictureSaver::ForwardingPictureSaver;
    // Stands for a folder that takes no bitmap: each save of a real picture raises a path error.
    // An empty picture with a path is passed on to the real saver.
    void SavePicture(const Picture& picture, const std::string& path) override {
        // Set before the refusal, so it is recorded even when the save raises. Each call
        // overwrites it, so it tells about the latest save.
        heldWhileSaving = !picture.Empty();
        if (!picture.Empty() || path.empty())
            err::raise(err::PathFileAccess);
        Target().SavePicture(picture, path);
    }
    bool heldWhileSaving = false;
};

// The save fails after a good load. The test shows that the error is dropped without a message,
// that the form still lets go of the picture, and that the wallpaper is set to the old file.
TEST(ApplySelectedPictureFailures, AFolderThatCannotBeWrittenSetsTheBitmapItAlreadyHas) {
    AppHarness h;
    RefusingSaver readOnly(h.bitmapSaver);
    h.pictureSaver = &readOnly;
    const std::string folder = h.temp / "cd";
    test::MakeFolder(folder);
    CopyFile(kTestData + test::Native("/jpeg/testorig.jpg"), folder + test::Native("/a.jpg"));
    // These bytes are no bitmap, only a mark: finding them again, in the file and in the wallpaper
    // call, proves that the old file was used untouched.
    test::WriteFile(folder + test::Native("/Scenara.bmp"), "left from before");
    h.Start();
    h.desktop.calls.clear();
    Select(h.Frm(), folder, "a.jpg");

    h.Frm().ApplySelectedPicture();

    // Without this check the test could pass for the wrong reason, with a picture that never
    // loaded and so was never offered to the saver.
    EXPECT_TRUE(readOnly.heldWhileSaving);
    EXPECT_TRUE(h.dialogs.ShownBoxes().empty());
    EXPECT_TRUE(h.Frm().form.Picture_().Empty());
    EXPECT_EQ(test::ReadFile(folder + test::Native("/Scenara.bmp")), "left from before");
    EXPECT_EQ(h.desktop.calls.back().content, "left from before");
    EXPECT_EQ(h.Frm().form.Caption(), "a.jpg");
}

#ifndef _WIN32  // the stand-ins live in the XDG cache; Windows keeps its bitmaps beside the
                // pictures
// A folder that cannot be written: the saver refuses every path in it, as a read-only medium
// does, and keeps its own stand-in in the user's cache.
class ReadOnlyFolderSaver final : public test::ForwardingPictureSaver {
  public:
    ReadOnlyFolderSaver(PictureSaver& target, std::vector<std::string> readOnly)
        : ForwardingPictureSaver(target), readOnly_(std::move(readOnly)) {}
    void SavePicture(const Picture& picture, const std::string& path) override {
        // The slash is part of the prefix, so a folder ".../cd" refuses ".../cd/Scenara.bmp" but
        // not ".../cd2/Scenara.bmp". Paths in the cache match neither folder and reach the real
        // saver.
        for (const std::string& folder : readOnly_)
            if (path.rfind(folder + "/", 0) == 0)
                err::raise(err::PathFileAccess);
        Target().SavePicture(picture, path);
    }
    // Passed on to the real saver, so the tests can compare the wallpaper's path with what that
    // saver names.
    std::string StandInPath(const std::string& path) override { return Target().StandInPath(path); }

  private:
    std::vector<std::string> readOnly_;
};

class ApplyFromAReadOnlyFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const std::string& f : {cd, dvd}) {
            test::MakeFolder(f);
            CopyFile(kTestData + "/jpeg/testorig.jpg", f + "/a.jpg");
            CopyFile(kTestData + "/gif/porsche.gif", f + "/b.gif");
        }
        test::WriteFile(cd + "/Scenara.bmp", "left from before");
        h.pictureSaver = &saver;
        h.Start();
        h.desktop.calls.clear();
    }
    std::string Apply(const std::string& folder, const std::string& name) {
        Select(h.Frm(), folder, name);
        h.Frm().ApplySelectedPicture();
        return h.desktop.calls.back().path;
    }
    std::string Tip() const { return TipText(h.tray.Calls().back().data); }

    // The order of the members matters: `cache` needs the harness's temporary folder, `cacheEnv`
    // needs `cache`, and `saver` needs the harness's own saver and both folders.
    AppHarness h;
    const std::string cache = h.temp / "cache";
    test::ScopedEnv cacheEnv{"XDG_CACHE_HOME", cache.c_str()};
    const std::string cd = h.temp / "cd";
    const std::string dvd = h.temp / "dvd";
    ReadOnlyFolderSaver saver{h.bitmapSaver, {cd, dvd}};
};

TEST_F(ApplyFromAReadOnlyFolder, TheBitmapGoesToTheCacheAndBecomesTheWallpaper) {
    const std::string wallpaper = Apply(cd, "a.jpg");

    EXPECT_EQ(wallpaper, h.bitmapSaver.StandInPath(cd + "/Scenara.bmp"));
    // Checks only the start of the name, the folder's own name and a hyphen; what follows is left
    // to the saver.
    EXPECT_EQ(wallpaper.rfind(cache + "/Scenara/cd-", 0), 0u) << wallpaper;
    const Picture shown = h.pictureLoader.LoadPicture(wallpaper);
    EXPECT_EQ(shown.pixels, AsBitmap(h.pictureLoader.LoadPicture(cd + "/a.jpg")));
    EXPECT_EQ(h.desktop.calls.back().content, test::ReadFile(wallpaper));
    EXPECT_EQ(test::ReadFile(cd + "/Scenara.bmp"), "left from before");
    EXPECT_TRUE(h.dialogs.ShownBoxes().empty());
    EXPECT_TRUE(h.Frm().form.Picture_().Empty());
    EXPECT_EQ(h.Frm().form.Caption(), "a.jpg");
    EXPECT_EQ(Tip(), (cd + "/a.jpg").substr(0, 63));
}

TEST_F(ApplyFromAReadOnlyFolder, EachFolderHasOneStandInThatEachApplyReplaces) {
    const std::string first = Apply(cd, "a.jpg");
    const std::string other = Apply(dvd, "b.gif");
    const std::string again = Apply(cd, "b.gif");

    EXPECT_NE(other, first);
    EXPECT_EQ(again, first);
    // Three applies leave two files, one for each folder: nothing piles up with every change, and
    // no other file stays behind.
    EXPECT_EQ(test::FolderNames(cache + "/Scenara").size(), 2u);
    EXPECT_EQ(h.pictureLoader.LoadPicture(first).pixels,
              AsBitmap(h.pictureLoader.LoadPicture(cd + "/b.gif")));
    EXPECT_EQ(h.pictureLoader.LoadPicture(other).pixels,
              AsBitmap(h.pictureLoader.LoadPicture(dvd + "/b.gif")));
}

TEST_F(ApplyFromAReadOnlyFolder, APictureThatDidNotLoadWritesNoStandIn) {
    test::WriteFile(cd + "/notes.txt", "not a picture");
    const std::string wallpaper = Apply(cd, "notes.txt");

    // With no picture to save, the call falls back to the path in the picture's own folder, where
    // the old bitmap lies.
    EXPECT_EQ(wallpaper, cd + "/Scenara.bmp");
    EXPECT_EQ(h.dialogs.ShownBoxes().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(h.bitmapSaver.StandInPath(cd + "/Scenara.bmp")));
    EXPECT_EQ(h.Frm().form.Caption(), "notes.txt");
}
#endif

TEST(ApplySelectedPictureFailures, ADesktopThatRefusesChangesNothingElse) {
    AppHarness h;
    // Makes the recording desktop report failure for the wallpaper call.
    h.desktop.answer = false;
    h.tray.hostPresent = true;
    const std::string folder = h.temp / "p";
    test::MakeFolder(folder);
    CopyFile(kTestData + test::Native("/jpeg/testorig.jpg"), folder + test::Native("/a.jpg"));
    h.Start();
    h.desktop.calls.clear();
    Select(h.Frm(), folder, "a.jpg");

    h.Frm().ApplySelectedPicture();

    // The refused call is made once and not tried again; the caption and the tray update after it
    // still happen.
    EXPECT_EQ(h.desktop.calls.size(), 1u);
    EXPECT_TRUE(h.dialogs.ShownBoxes().empty());
    EXPECT_EQ(h.Frm().form.Caption(), "a.jpg");
    EXPECT_EQ(h.tray.Calls().back().message, nim::Modify);
}

TEST_F(ApplySelectedPicture, NothingSelectedLoadsTheFolderSilently) {
    CopyFile(kTestData + test::Native("/jpeg/testorig.jpg"), folder + test::Native("/a.jpg"));
    // Only the path is set, so no entry is selected and the file name stays empty. What is loaded
    // is then the folder's path with a separator at its end.
    h.Frm().lstFile.SetPath(folder);
    // Gives the form a caption to lose, so that the change to an empty one can be seen.
    h.Frm().form.SetCaption("a.jpg");  // as an earlier change left it
    h.events.clear();

    h.Frm().ApplySelectedPicture();

    EXPECT_TRUE(h.dialogs.ShownBoxes().empty());
    // No Scenara.bmp was written, so the wallpaper call below names a file that does not exist.
    EXPECT_EQ(test::FolderNames(folder), std::vector<std::string>{"a.jpg"});
    EXPECT_EQ(h.events,
              (std::vector<std::string>{"wallpaper " + folder + test::Native("/Scenara.bmp"),
                                        "FrmMain.Caption=", "tray modify"}));
    // The folder, a separator and an empty file name make up the tip.
    EXPECT_EQ(Tip(), (folder + test::kSeparator).substr(0, 63));
    EXPECT_EQ(h.Frm().form.Caption(), "");
}

TEST_F(ApplySelectedPicture, EachFolderGetsItsOwnBitmap) {
    const std::string other = h.temp / "other";
    test::MakeFolder(other);
    CopyFile(kTestData + test::Native("/jpeg/testorig.jpg"), folder + test::Native("/a.jpg"));
    CopyFile(kTestData + test::Native("/gif/porsche.gif"), other + test::Native("/b.gif"));

    Apply("a.jpg");
    const std::string first = test::ReadFile(folder + test::Native("/Scenara.bmp"));
    Apply("b.gif", other);

    // The second apply writes into its own folder and leaves the first folder's bitmap as it was.
    EXPECT_EQ(test::ReadFile(folder + test::Native("/Scenara.bmp")), first);
    // 320 is the width of the GIF from the other folder, so this bitmap was made from that picture
    // and not from the JPEG, which is 227 wide.
    EXPECT_EQ(h.pictureLoader.LoadPicture(other + test::Native("/Scenara.bmp")).width, 320);
    // Both applies are counted, because Apply leaves the desktop's calls alone.
    ASSERT_EQ(h.desktop.calls.size(), 2u);
    EXPECT_EQ(h.desktop.calls[0].path, folder + test::Native("/Scenara.bmp"));
    EXPECT_EQ(h.desktop.calls[1].path, other + test::Native("/Scenara.bmp"));
    EXPECT_EQ(h.Frm().form.Caption(), "b.gif");
}

// The separator is added without looking at how the folder ends: "pictures/" gives
// "pictures//Scenara.bmp". The file system reads two separators as one, so the bitmap is still
// written and found.
TEST_F(ApplySelectedPicture, AFolderEndingInASeparatorIsUsedWithTheSeparatorDoubled) {
    CopyFile(kTestData + test::Native("/jpeg/testorig.jpg"), folder + test::Native("/a.jpg"));

    Apply("a.jpg", folder + test::kSeparator);

    EXPECT_EQ(h.desktop.calls.back().path, folder + test::Native("//Scenara.bmp"));
    EXPECT_TRUE(h.desktop.calls.back().content.has_value());
    EXPECT_EQ(Tip(), (folder + test::Native("//a.jpg")).substr(0, 63));
    EXPECT_EQ(h.Frm().form.Caption(), "a.jpg");
}

// The tip holds 63 characters and its NUL; the load, the save and the wallpaper use the whole
// path.
TEST_F(ApplySelectedPicture, TheTipIsCutAt63CharactersAndNothingElseIs) {
    // 63 is the longest path that fits whole, 64 the first to lose a character, and 150 is far
    // beyond the limit.
    for (const std::size_t length : {std::size_t{63}, std::size_t{64}, std::size_t{150}}) {
        SCOPED_TRACE(length);
        const std::string base = h.temp / "t";
        // Fills the path up to the exact length. With a base of 30 characters and a length of 63,
        // 63 - 30 - 6 leaves 27 letters, and 30 + 27 + 6 is 63 again.
        const std::size_t room = length - base.size() - std::string("/a.jpg").size();
        ASSERT_GT(room, 1u);
        // No separator comes between the base and the filling, so this is one folder with a long
        // name and not a nested one.
        const std::string deep = base + std::string(room, 'd');
        test::MakeFolder(deep);
        CopyFile(kTestData + test::Native("/jpeg/testorig.jpg"), deep + test::Native("/a.jpg"));
        ASSERT_EQ((deep + test::Native("/a.jpg")).size(), length);

        Apply("a.jpg", deep);

        const NOTIFYICONDATA& sent = h.tray.Calls().back().data;
        const std::string path = deep + test::Native("/a.jpg");
        EXPECT_EQ(TipText(sent), path.substr(0, 63));
        // Index 63 is the last place of the 64 and must stay the terminator however long the path
        // is.
        EXPECT_EQ(sent.szTip[63], U'\0');
        if (length == 63) {
            // The final "g" of "a.jpg" sits in the last usable place, so at 63 nothing is cut; at
            // 64 the tip would end in "a.jp".
            EXPECT_EQ(sent.szTip[62], U'g');
        }
        EXPECT_EQ(h.desktop.calls.back().path, deep + test::Native("/Scenara.bmp"));
        // The bitmap was there to be read under its full path, so the cut applies to the tip
        // alone.
        EXPECT_TRUE(h.desktop.calls.back().content.has_value());
        std::filesystem::remove_all(deep);
    }
}

}  // namespace
}  // namespace scenara
