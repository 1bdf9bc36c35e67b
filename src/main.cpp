// The composition root: picks the platform's implementations, creates the window and runs the
// event loop until the window has closed.
#include <QApplication>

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
    QApplication app(argc, argv);
    QApplication::setApplicationName(kAppName);
    QApplication::setDesktopFileName(QStringLiteral("scenara"));
    // Message boxes and the hidden window come and go; only the form's close ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    SystemClock clock;
    PosixFileSystem fileSystem;
    const std::string databasePath = SettingsDatabasePath();
    SqliteSettingsStorage::Opened settings = SqliteSettingsStorage::Open(databasePath);
    QtDialogs dialogs;
    QtScreen screen;
    QtForeground foreground;
    QtNotifyIcon notifyIcon;
    picture::PictureFileLoader pictureLoader(LargestScreen());
    desktop::DesktopWallpaper wallpaper(pictureLoader);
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
