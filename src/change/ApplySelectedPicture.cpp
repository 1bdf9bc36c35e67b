#include <string>

#include "app/FailurePolicy.h"
#include "app/FrmMain.h"
#include "app/TrayIconRecord.h"
#include "platform/RuntimeError.h"

namespace scenara {
namespace {

// Saves `picture` as the bitmap `beside` the picture; when that folder cannot be written (a
// read-only medium, a share without rights), as its stand-in in the program's own folder
// instead. Returns the stand-in's path, empty when the bitmap went beside the picture. A
// picture that did not load has nothing to save anywhere (380).
std::string SaveBitmap(PictureSaver& saver, const Picture& picture, const std::string& beside) {
    try {
        saver.SavePicture(picture, beside);
        return {};
    } catch (const RuntimeError& e) {
        if (e.Number() == err::InvalidPropertyValue)
            throw;
        const std::string spare = saver.StandInPath(beside);
        if (spare.empty())
            throw;
        saver.SavePicture(picture, spare);
        return spare;
    }
}

}  // namespace

std::string FrmMain::UnsupportedPictureMessage(const std::string& picturePath) {
    return "Your selected directory contains files not supported by Scenara, specifically " +
           picturePath +
           ".  Graphics formats recognized include bitmap (.bmp) files, icon (.ico) files, "
           "run-length encoded (.rle) files, metafile (.wmf) files, enhanced metafiles (.emf), "
           "GIF files and JPEG (.jpg) files. ";
}

// The change itself: the selected picture is loaded into the form, saved as "Scenara.bmp" (or
// its stand-in), let go, and the bitmap made the wallpaper; the tip and the caption then name the
// picture. Where the desktop shows pixels rather than a file, the saving shows the wallpaper
// already, from the picture in hand, while the file is written (the saver's SaveWatcher,
// desktop/ShownWhileSaved.h); the wallpaper call then finds the file shown. Each step's failure
// is dropped and the next step runs.
void FrmMain::ApplySelectedPicture() {
    const std::string separator = p_.fileSystem.Separator();
    std::string name;
    std::string picturePath;
    std::string bitmapPath;

    DropFailure([&] { name = lstFile.FileName(); });
    DropFailure([&] { picturePath = lstFile.Path() + separator + name; });
    try {
        form.SetPicture(p_.pictureLoader.LoadPicture(picturePath));
    } catch (const RuntimeError& e) {
        if (e.Number() == err::InvalidPicture)
            p_.dialogs.MsgBox(UnsupportedPictureMessage(picturePath), mb::OK,
                              "Error - Unsupported file type");
    }
    std::string standIn;
    DropFailure([&] {
        standIn = SaveBitmap(p_.pictureSaver, form.Picture_(),
                             lstFile.Path() + separator + "Scenara.bmp");
    });
    DropFailure([&] { form.SetPicture(p_.pictureLoader.LoadPicture("")); });
    DropFailure([&] {
        bitmapPath = standIn.empty() ? lstFile.Path() + separator + "Scenara.bmp" : standIn;
    });
    p_.wallpaper.SystemParametersInfoA(spi::SetDeskWallpaper, 0, bitmapPath, spif::UpdateIniFile);
    DropFailure([&] { FillTip(TrayIconRecord, lstFile.Path() + separator + lstFile.FileName()); });
    DropFailure([&] { form.SetCaption(lstFile.FileName()); });
    p_.notifyIcon.Shell_NotifyIconA(nim::Modify, TrayIconRecord);
}

}  // namespace scenara
