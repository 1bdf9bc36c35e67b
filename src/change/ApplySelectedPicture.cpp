#include <string>

#include "app/FailurePolicy.h"
#include "app/FrmMain.h"
#include "app/TrayIconRecord.h"
#include "platform/RuntimeError.h"

namespace scenara {
std::string FrmMain::UnsupportedPictureMessage(const std::string& picturePath) {
    return "Your selected directory contains files not supported by Scenara, specifically " +
           picturePath +
           ".  Graphics formats recognized include bitmap (.bmp) files, icon (.ico) files, "
           "run-length encoded (.rle) files, metafile (.wmf) files, enhanced metafiles (.emf), "
           "GIF files and JPEG (.jpg) files. ";
}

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
    // A folder that cannot be written (a read-only medium, a share without rights) gets its bitmap
    // in the program's own folder instead, and that one becomes the wallpaper; a picture that did
    // not load has nothing to save anywhere.
    std::string standIn;
    DropFailure([&] {
        const std::string beside = lstFile.Path() + separator + "Scenara.bmp";
        try {
            p_.pictureSaver.SavePicture(form.Picture_(), beside);
        } catch (const RuntimeError& e) {
            if (e.Number() == err::InvalidPropertyValue)
                throw;
            const std::string spare = p_.pictureSaver.StandInPath(beside);
            if (spare.empty())
                throw;
            p_.pictureSaver.SavePicture(form.Picture_(), spare);
            standIn = spare;
        }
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
