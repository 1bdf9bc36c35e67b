#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/FrmMain.h"
#include "platform/headless/HeadlessShell.h"
#include "platform/headless/ManualClock.h"
#include "platform/headless/ScriptedDialogs.h"
#include "platform/picture/BitmapSaver.h"
#include "platform/picture/PictureFile.h"
#include "platform/posix/PosixFileDeletion.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/sqlite/SqliteSettingsStorage.h"
#include "support/FaultySettingsStorage.h"
#include "support/TempDir.h"

namespace scenara::test {

// FrmMain on the headless toolkit, in a world of its own: a temporary home folder (HOME and
// XDG_CONFIG_HOME point into it, with a Pictures folder unless told otherwise), the real settings
// database in it, the real file system, a manual clock, scripted dialogs, a recording tray and a
// screen of 15 twips per pixel.
//
// Everything the program does that a user could see is also written, in order, to `events`:
// changes of the window ("FrmMain.Visible=false", "FrmMain.Refresh"), of each control's state
// ("txtPeriod.Text=10"), the window's picture ("FrmMain.Picture=640x480"), tray calls
// ("tray add"), wallpaper calls ("wallpaper /path/Scenara.bmp") and every call that reaches the
// settings
// ("read Period/Minutes", "write Once/Once=1").
class AppHarness {
  public:
    static constexpr std::uint32_t kHWnd = 0x00A1'0C2E;
    static constexpr std::uint32_t kHIcon = 0x0000'B21C;

    struct Options {
        bool picturesFolder = true;
    };
    AppHarness() : AppHarness(Options{}) {}
    explicit AppHarness(Options options);
    ~AppHarness();
    AppHarness(const AppHarness&) = delete;
    AppHarness& operator=(const AppHarness&) = delete;

    TempDir temp;
    const std::string home;
    const std::string configHome;
    const std::string pictures;

  private:
    ScopedEnv homeEnv_;
    ScopedEnv configEnv_;

  public:
    const std::string databasePath;
    std::unique_ptr<SqliteSettingsStorage> database;
    // The settings as the window reaches them: the database behind a wrapper that can fail.
    FaultySettingsStorage settings;

    ManualClock clock;
    ScriptedDialogs dialogs;
    FixedScreen screen{15};
    PosixFileSystem posixFileSystem;
    // The file system the window is given; a test may put another one here before Create().
    FileSystem* fileSystem = &posixFileSystem;
    RecordingNotifyIcon tray;
    RecordingForeground foreground;
    // The real picture loader and bitmap writer; a test may put another saver or wallpaper here
    // before Create().
    picture::PictureFileLoader pictureLoader;
    picture::BitmapSaver bitmapSaver;
    PictureSaver* pictureSaver = &bitmapSaver;
    RecordingWallpaper desktop;
    Wallpaper* wallpaper = &desktop;
    ScriptedRandom random;
    ScriptedProcessStart processStart;
    PosixFileDeletion fileDeletion;

    std::vector<std::string> events;

    // Writes a value straight into the database, as an earlier run (or another program) did.
    void Seed(const std::string& section, const std::string& key, const std::string& value);
    // What the database holds now, read past the wrapper.
    std::optional<std::string> Stored(const std::string& section, const std::string& key);

    // Creates the window (with its handles set) without loading it.
    FrmMain& Create();
    // Creates the window if needed and loads it: the program's start.
    FrmMain& Start();
    FrmMain& Frm() { return *frm_; }

  private:
    class LoggingTray;
    class LoggingWallpaper;
    void Observe(FrmMain& f);

    std::unique_ptr<LoggingTray> loggingTray_;
    std::unique_ptr<LoggingWallpaper> loggingWallpaper_;
    std::unique_ptr<FrmMain> frm_;
};

}  // namespace scenara::test
