// The composition root: picks the platform's implementations, creates the window and runs the
// event loop until the window has closed.
#include <QApplication>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <future>
#include <string>
#include <system_error>

#include "app/FrmMain.h"
#include "platform/Clock.h"
#include "platform/desktop/DesktopWallpaper.h"
#include "platform/picture/BitmapSaver.h"
#include "platform/picture/PictureFile.h"
#include "platform/portable/ClockSeededRandom.h"
#include "platform/portable/SystemClock.h"
#include "platform/posix/PosixFileDeletion.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/PosixProcessStart.h"
#include "platform/qt/QtFrontEnd.h"
#include "platform/qt/QtPlatform.h"
#include "platform/sqlite/SqliteSettingsStorage.h"

int main(int argc, char** argv) {
    using namespace scenara;
#if defined(__GLIBC__)
    // Rasters and buffers of a change are mapped of their own and unmapped when freed, whichever
    // thread had them: by default glibc raises this bar to the size of the largest block freed,
    // and later pictures then stay in a thread's heap after the change.
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    // The settings database opens (or is made) on a thread of its own while the toolkit starts:
    // each takes a while, and neither needs the other.
    const std::string databasePath = SettingsDatabasePath();
    std::future<SqliteSettingsStorage::Opened> opening;
    try {
        opening = std::async(std::launch::async,
                             [&databasePath] { return SqliteSettingsStorage::Open(databasePath); });
    } catch (const std::system_error&) {
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(kAppName);
    QApplication::setDesktopFileName(QStringLiteral("scenara"));
    // Message boxes and the hidden window come and go; only the form's close ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    SystemClock clock;
    PosixFileSystem fileSystem;
    SqliteSettingsStorage::Opened settings =
        opening.valid() ? opening.get() : SqliteSettingsStorage::Open(databasePath);
    QtDialogs dialogs;
    QtScreen screen;
    QtForeground foreground;
    QtNotifyIcon notifyIcon;
    picture::PictureFileLoader pictureLoader(LargestScreen());
    desktop::DesktopWallpaper wallpaper(pictureLoader);
    pictureLoader.SetWatcher(&wallpaper);
    picture::BitmapSaver pictureSaver(&wallpaper);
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
