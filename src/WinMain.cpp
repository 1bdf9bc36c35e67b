// The composition root on Windows: picks the platform's implementations, creates the window and
// runs the message loop until the window has closed.
#include "app/FrmMain.h"
#include "platform/Clock.h"
#include "platform/UserFolders.h"
#include "platform/desktop/windows/Win32Wallpaper.h"
#include "platform/frontend/win32/Win32Api.h"
#include "platform/frontend/win32/Win32FrontEnd.h"
#include "platform/frontend/win32/Win32Platform.h"
#include "platform/picture/BitmapSaver.h"
#include "platform/picture/Codecs.h"
#include "platform/picture/PictureFile.h"
#include "platform/system/portable/ClockSeededRandom.h"
#include "platform/system/portable/SystemClock.h"
#include "platform/system/sqlite/SqliteSettingsStorage.h"
#include "platform/system/windows/WinFileDeletion.h"
#include "platform/system/windows/WinFileSystem.h"
#include "platform/system/windows/WinProcessStart.h"

// Builds each service as a local, hands them to the form as one Platform, binds a front end to
// that form, then loads the form and runs the loop. Destruction runs in reverse order, so the
// front end goes first, then the form, then the services both were given; keep the declarations in
// this order.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    using namespace scenara;
    SystemClock clock;
    WinFileSystem fileSystem;
    const std::string databasePath = SettingsDatabasePath();
    SqliteSettingsStorage::OpenOutcome settings = SqliteSettingsStorage::Open(databasePath);
    Win32Dialogs dialogs;
    Win32Screen screen;
    Win32Foreground foreground;
    Win32NotifyIcon notifyIcon;
    // The monitor size is measured once, here, before any window exists.
    picture::PictureFileLoader pictureLoader(picture::LinkedCodecs(), LargestMonitor());
    picture::BitmapSaver pictureSaver;
    Win32Wallpaper wallpaper;
    ClockSeededRandom random(clock);
    WinProcessStart processStart;
    WinFileDeletion fileDeletion;

    FrmMain frm(Platform{clock, dialogs, screen, fileSystem, *settings.storage, notifyIcon,
                         foreground, pictureLoader, pictureSaver, wallpaper, random, processStart,
                         fileDeletion});
    // Shares the form's own notifyIcon, dialogs and clock objects, not second instances.
    Win32FrontEnd frontEnd(frm.Bound(), notifyIcon, dialogs, clock);

    // Start-up goes on after this message: the form already holds the opened storage, damaged or
    // read-only.
    if (settings.damaged || settings.readOnly)
        dialogs.MsgBox(SqliteSettingsStorage::DamageMessage(databasePath, settings),
                       mb::OK | mb::IconExclamation, kAppName);

    // Comes after the front end is bound, because Form_Load shows the form, passes its window
    // handle to the tray icon and ends with a first wallpaper change.
    frm.form.Load();
    return frontEnd.Run();
}
