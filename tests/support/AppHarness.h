#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "SystemFiles.h"  // the system's own (scenara_system)
#include "app/FrmMain.h"
#include "platform/frontend/headless/HeadlessShell.h"
#include "platform/frontend/headless/ManualClock.h"
#include "platform/frontend/headless/ScriptedDialogs.h"
#include "platform/picture/BitmapSaver.h"
#include "platform/picture/Codecs.h"
#include "platform/picture/PictureFile.h"
#include "platform/system/sqlite/SqliteSettingsStorage.h"
#include "support/FaultySettingsStorage.h"
#include "support/TempDir.h"

namespace scenara::test {

// The real file system, with the default (which is the pictures folder too, as on POSIX) and the
// home folder moved where a test wants them.
class MovedFolders final : public FileSystem {
  public:
    MovedFolders(std::string defaultFolder, std::string home)
        : default_(std::move(defaultFolder)), home_(std::move(home)) {}
    std::vector<Entry> ListFolder(const std::string& path) const override {
        return real_.ListFolder(path);
    }
    bool IsFolder(const std::string& path) const override { return real_.IsFolder(path); }
    std::vector<std::string> Drives() const override { return real_.Drives(); }
    std::string Separator() const override { return real_.Separator(); }
    std::string DefaultFolder() const override { return default_; }
    std::string HomeFolder() const override { return home_; }
    std::string PicturesFolder() const override { return default_; }
    bool NameBefore(const std::string& a, const std::string& b) const override {
        return real_.NameBefore(a, b);
    }

  private:
    SystemFileSystem real_;
    std::string default_, home_;
};

// FrmMain on the headless toolkit, in a world of its own: a temporary home folder (with a
// Pictures folder unless told otherwise), the real settings database in it, the real file system,
// a manual clock, scripted dialogs, a recording tray and a screen of 15 twips per pixel. On POSIX
// HOME and XDG_CONFIG_HOME point into that world; on Windows APPDATA does, and the file system's
// default folder (a fixed one there) and home folder are moved into it.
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
#ifdef _WIN32
    MovedFolders systemFileSystem{pictures, home};
#else
    SystemFileSystem systemFileSystem;
#endif
    // The file system the window is given; a test may put another one here before Create().
    FileSystem* fileSystem = &systemFileSystem;
    RecordingNotifyIcon tray;
    RecordingForeground foreground;
    // The real picture loader and bitmap writer; a test may put another saver or wallpaper here
    // before Create().
    picture::PictureFileLoader pictureLoader{picture::LinkedCodecs()};
    picture::BitmapSaver bitmapSaver;
    PictureSaver* pictureSaver = &bitmapSaver;
    RecordingWallpaper desktop;
    Wallpaper* wallpaper = &desktop;
    ScriptedRandom random;
    ScriptedProcessStart processStart;
    SystemFileDeletion fileDeletion;

    std::vector<std::string> events;

    // Writes a value straight into the database, as an earlier run (or another program) did.
    void Seed(const std::string& section, const std::string& key, const std::string& value);
    // What the database holds now, read past the wrapper.
    std::optional<std::string> Stored(const std::string& section, const std::string& key);

    // Creates the window (with its handles set) without loading it.
    FrmMain& Create();
    // Creates the window if needed and loads it: the program's start.
    FrmMain& Start();
    FrmMain& Frm() {
        return *frm_;
    }

  private:
    class LoggingTray;
    class LoggingWallpaper;
    void Observe(FrmMain& f);

    std::unique_ptr<LoggingTray> loggingTray_;
    std::unique_ptr<LoggingWallpaper> loggingWallpaper_;
    std::unique_ptr<FrmMain> frm_;
};

}  // namespace scenara::test
