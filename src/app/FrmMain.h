#pragma once

#include <cstdint>
#include <vector>

#include "app/SettingsStore.h"
#include "platform/Platform.h"
#include "platform/toolkit/Controls.h"
#include "platform/toolkit/Form.h"
#include "platform/toolkit/Menu.h"
#include "platform/toolkit/Window.h"

namespace scenara {

inline constexpr const char* kAppName = "Scenara";

// The program's one window: its controls, menu tree, timers and counters, and the handlers of
// their events. The handlers of each subsystem are defined in that subsystem's folder.
class FrmMain {
  public:
    explicit FrmMain(scenara::Platform platform);
    FrmMain(const FrmMain&) = delete;
    FrmMain& operator=(const FrmMain&) = delete;

    Form form{"FrmMain"};

    CommandButton CmdChange{"CmdChange"};
    CommandButton cmdScreenShow{"cmdScreenShow"};
    CommandButton CmdSelectChange{"CmdSelectChange"};
    Label Label3{"Label3"};
    CheckBox Check1Change{"Check1Change"};
    TextBox txtPeriod{"txtPeriod"};
    Slider SliderMinutestoWait{"SliderMinutestoWait"};
    Label Label1{"Label1"};
    Label Label3Slider{"Label3Slider"};
    Label Label20{"Label20"};
    DriveList lstDrive;
    DirectoryList lstDirectory;
    CommandButton CmdAdd{"CmdAdd"};
    Label Label2{"Label2"};
    TextBox txtNoOfFolders{"txtNoOfFolders"};
    Label lblRFList{"lblRFList"};
    CommandButton CmdRemove{"CmdRemove"};
    ListBox ListFolders{"ListFolders"};
    Label Label4{"Label4"};
    FileList lstFile;
    Timer Timer1{"Timer1"};
    Timer Timer2ScreenShow{"Timer2ScreenShow"};

    MenuItem mPopupSys{"mPopupSys", "&File"};
    MenuItem mPopRestore{"mPopRestore", "&Restore"};
    MenuItem mPopChange{"mPopChange", "&Change"};
    MenuItem mPopEdit{"mPopEdit", "E&dit"};
    MenuItem mPopDelete{"mPopDelete", "&Delete"};
    MenuItem mPopScreenShow{"mPopScreenShow", "Screen Show"};
    MenuItem mPopStart{"mPopStart", "&Start"};
    MenuItem mPopStop{"mPopStop", "Sto&p"};
    MenuItem mPopAbout{"mPopAbout", "&About"};
    MenuItem mPopExit{"mPopExit", "&Exit"};

    NOTIFYICONDATA TrayIconRecord;
    int intMinutes = 0;
    std::int16_t intSeconds = 0;

    // Every control of the window, in the order of its layout table (timers included, the
    // menu tree not).
    std::vector<Control*> Controls();

    // The window as a front-end binds it: the form, Controls() and the popup menu's root.
    Window Bound() { return {form, Controls(), mPopupSys}; }

    // Whether the desktop had no notification area at start-up, so that the window stays
    // reachable: shown, with a taskbar button, and not hidden when minimised.
    bool Trayless() const { return trayless_; }

    // Start-up and shut-down.
    void Form_Load();
    void Form_Resize();
    void Form_Unload(short& cancel);

    // Folder list and browser.
    void LoadFolderList();
    void CmdAdd_Click(short Index);
    void CmdRemove_Click(short Index);
    void lstDrive_Change();
    void lstDirectory_Change();

    // Period, timers, screen show and once flag.
    void SliderMinutestoWait_Click();
    void SliderMinutestoWait_Change();
    void Check1Change_Click();
    void Timer1_Timer();
    void Timer2ScreenShow_Timer();
    void mPopStart_Click();
    void mPopStop_Click();
    void cmdScreenShow_Click();

    // Applying the selected picture as the wallpaper; the random and the selective change.
    void ApplySelectedPicture();
    void CmdChange_Click();
    void CmdSelectChange_Click();
    void lstFile_Click();
    static std::string UnsupportedPictureMessage(const std::string& picturePath);

    // Tray messages and the popup menu.
    void Form_MouseMove(short button, short shift, float x, float y);
    void mPopRestore_Click();
    void mPopChange_Click();
    void mPopAbout_Click();
    void mPopEdit_Click();
    void mPopDelete_Click();
    void mPopExit_Click();

    // Shows the unexpected-failure message for `e`: its number, CR LF, its description.
    void ShowUnexpectedFailure(int number, const std::string& description);

    SettingsStore& Store() { return store_; }
    scenara::Platform& Platform() { return p_; }

  private:
    void LayOut();
    void WireEvents();
    void RestoreWindow();
    void RestoreBrowseFolder();
    class RemovalBatch;
    void RemoveSelectedFolder(RemovalBatch& batch);
    std::string StoredOrDefault(const char* section, const char* key,
                                const std::string& defaultValue);

    scenara::Platform p_;  // named in full: the accessor Platform() hides the type here
    SettingsStore store_;
    bool trayless_ = false;
    std::string driveShown_;  // the drive whose folder the directory list last opened
    bool restoringDrive_ = false;
    bool changing_ = false;  // a change is under way (it may wait at a message box)
    bool dropped_ = false;
};

}  // namespace scenara
