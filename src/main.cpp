// The composition root: picks the platform's implementations, creates the window and runs the
// event loop until the window has closed.
#include <QApplication>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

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
    QApplication app(argc, argv);
    QApplication::setApplicationName(kAppName);
    QApplication::setDesktopFileName(QStringLiteral("scenara"));
    // Message boxes and the hidden window come and go; only the form's close ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    SystemClock clock;
    PosixFileSystem fileSystem;
    const std::string databasePath = SettingsDatabasePath();
    SqliteSettingsStorage::OpenOutcome settings = SqliteSettingsStorage::Open(databasePath);
    QtDialogs dialogs;
    QtScreen screen;
    QtForeground foreground;
    QtNotifyIcon notifyIcon(dialogs.NextPopup());
    // The decoders and the GIO desktops' backends with libraries of their own come from the
    // program's modules, loaded when a change first needs them.
    picture::PictureFileLoader pictureLoader(module::LoadedCodecs(), LargestScreen());
    desktop::DesktopWallpaper desktopWallpaper(pictureLoader, module::MakeLoadedGioBackend);
    ReturningMemoryAfterChange wallpaper(desktopWallpaper);
    picture::BitmapSaver pictureSaver(&desktopWallpaper);
    ClockSeededRandom random(clock);
    PosixProcessStart processStart;
    PosixFileDeletion fileDeletion;

    FrmMain frm(Platform{clock, dialogs, screen, fileSystem, *settings.storage, notifyIcon,
                         foreground, pictureLoader, pictureSaver, wallpaper, random, processStart,
                         fileDeletion});
    QtFrontEnd frontEnd(frm.Bound(), notifyIcon, dialogs, clock);

    if (settings.damaged || settings.readOnly)
        dialogs.MsgBox(SqliteSettingsStorage::DamageMessage(databasePath, settings),
                       mb::OK | mb::IconExclamation, kAppName);

    frm.form.Load();
    return QApplication::exec();
}
