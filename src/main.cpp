// The composition root: picks the platform's implementations, creates the window and runs the
// event loop until the window has closed.
#include <QApplication>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <string>

#include "app/FrmMain.h"
#include "platform/Clock.h"
#include "platform/UserFolders.h"
#include "platform/desktop/DesktopWallpaper.h"
#include "platform/frontend/qt/QtFrontEnd.h"
#include "platform/frontend/qt/QtPlatform.h"
#include "platform/module/ModuleLoader.h"
#include "platform/picture/BitmapSaver.h"
#include "platform/picture/PictureFile.h"
#include "platform/system/portable/ClockSeededRandom.h"
#include "platform/system/portable/SystemClock.h"
#include "platform/system/posix/PosixFileDeletion.h"
#include "platform/system/posix/PosixFileSystem.h"
#include "platform/system/posix/PosixProcessStart.h"
#include "platform/system/sqlite/DeferredSettingsStorage.h"
#include "platform/system/sqlite/SqliteSettingsStorage.h"

namespace {

// The wallpaper call ends a change: the pages that the change's rasters and buffers freed then go
// back to the system, which glibc would keep otherwise, in the main heap and in each thread's
// arena. A change leaves nothing behind.
class ReturningMemoryAfterChange final : public scenara::Wallpaper {
  public:
    explicit ReturningMemoryAfterChange(scenara::Wallpaper& wallpaper) : wallpaper_(wallpaper) {}

    bool SystemParametersInfoA(unsigned uiAction, unsigned uiParam, const std::string& path,
                               unsigned fWinIni) override {
        const bool set = wallpaper_.SystemParametersInfoA(uiAction, uiParam, path, fWinIni);
#if defined(__GLIBC__)
        ::malloc_trim(0);
#endif
        return set;
    }

  private:
    scenara::Wallpaper& wallpaper_;
};

}  // namespace

int main(int argc, char** argv) {
    using namespace scenara;
#if defined(__GLIBC__)
    // Rasters and buffers of a change are mapped of their own and unmapped when freed, whichever
    // thread had them: by default glibc raises this bar to the size of the largest block freed,
    // and later pictures then stay in a thread's heap after the change.
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    QApplication app(argc, argv);
    QApplication::setApplicationName(kAppName);
    QApplication::setDesktopFileName(QStringLiteral("scenara"));
    // Message boxes and the hidden window come and go; only the form's close ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    SystemClock clock;
    PosixFileSystem fileSystem;
    QtDialogs dialogs;
    // The settings database opens (or is made) when start-up first reads a setting, once the tray
    // icon is up: opening it first, or on a thread beside the toolkit's own start, would hold
    // the icon back. A damaged or read-only file is told then.
    const std::string databasePath = SettingsDatabasePath();
    DeferredSettingsStorage settings(
        databasePath, [&dialogs, &databasePath](const SqliteSettingsStorage::OpenOutcome& opened) {
            if (opened.damaged || opened.readOnly)
                dialogs.MsgBox(SqliteSettingsStorage::DamageMessage(databasePath, opened),
                               mb::OK | mb::IconExclamation, kAppName);
        });
    QtScreen screen;
    QtForeground foreground;
    QtNotifyIcon notifyIcon(dialogs.NextPopup());
    // The decoders and the GIO desktops' backends with libraries of their own come from the
    // program's modules, loaded when a change first needs them.
    picture::PictureFileLoader pictureLoader(module::LoadedCodecs(), LargestScreen());
    desktop::DesktopWallpaper desktopWallpaper(pictureLoader, module::MakeLoadedGioBackend);
    pictureLoader.SetWatcher(&desktopWallpaper);
    pictureLoader.KeepBitmapRows(true);
    ReturningMemoryAfterChange wallpaper(desktopWallpaper);
    picture::BitmapSaver pictureSaver(&desktopWallpaper);
    ClockSeededRandom random(clock);
    PosixProcessStart processStart;
    PosixFileDeletion fileDeletion;

    FrmMain frm(Platform{clock, dialogs, screen, fileSystem, settings, notifyIcon, foreground,
                         pictureLoader, pictureSaver, wallpaper, random, processStart,
                         fileDeletion});
    QtFrontEnd frontEnd(frm.Bound(), notifyIcon, dialogs, clock);

    frm.form.Load();
    return QApplication::exec();
}
