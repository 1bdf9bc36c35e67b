#include "app/FrmMain.h"

#include <string>

#include "app/BrickWallIcon.h"
#include "app/Conversions.h"
#include "app/FailurePolicy.h"
#include "app/TrayIconRecord.h"
#include "platform/RuntimeError.h"
#include "platform/toolkit/UnhandledFailure.h"

namespace scenara {
namespace {

// The program's web site as the build names it; a build that names none shows the program and
// its version instead.
constexpr const char* kWebPage =
    SCENARA_HOMEPAGE[0] ? SCENARA_HOMEPAGE : "Scenara " SCENARA_VERSION;

// One row of the layout table. The control is pointed to, not owned; it is a member of the window.
struct Layout {
    Control* control;
    const char* caption;  // nullptr: the control has none
    const char* toolTip;
    TwipRect rect;
    int tabIndex;
    bool centered;
};

}  // namespace

// LayOut comes before WireEvents, so the values it sets on the slider and the drive list reach
// none of this class's handlers, which expect a finished window.
FrmMain::FrmMain(scenara::Platform platform)
    : lstDrive("lstDrive", platform.fileSystem),
      lstDirectory("lstDirectory", platform.fileSystem),
      lstFile("lstFile", platform.fileSystem),
      p_(platform),
      store_(platform.settings) {
    LayOut();
    WireEvents();
}

void FrmMain::LayOut() {
    form.SetCaption("Change Wallpaper");
    form.SetIcon(BrickWallIcon());
    form.SetClientSize(4740, 4860);
    form.SetPosition(4776, 3684);
    form.SetScale(Form::ScaleMode::Twip);
    form.SetShowInTaskbar(false);
    form.SetWindowState(Form::Minimized);

    const Layout table[] = {
        {&CmdChange,
         "Random Wallpaper Change Now",
         "Click to change wallpaper at random from any of the folders listed below",
         {120, 120, 1572, 612},
         0,
         false},
        {&cmdScreenShow,
         "Sec",
         "Change the period to from minutes to seconds",
         {1800, 120, 492, 372},
         19,
         false},
        {&CmdSelectChange,
         "   Selective  Wallpaper Change",
         "Click to display a list of files to choose from",
         {2400, 120, 1572, 612},
         9,
         false},
        {&Label3, "Change only once", "", {4080, 120, 612, 612}, 18, false},
        {&Check1Change,
         "Check1",
         "When checked, this program will change the wallpaper once and then exit",
         {4560, 360, 132, 252},
         17,
         false},
        {&txtPeriod, "20", "", {1800, 600, 492, 288}, 5, true},
        {&SliderMinutestoWait, nullptr, "", {120, 840, 4572, 372}, 2, false},
        {&Label1, "1", "", {240, 1200, 132, 252}, 3, true},
        {&Label3Slider,
         "Period between changes (minutes approx)",
         "",
         {240, 1200, 4332, 252},
         8,
         true},
        {&Label20, "100", "", {4320, 1200, 252, 252}, 4, true},
        {&lstDrive, nullptr, "Select drive", {120, 1440, 4572, 288}, 6, false},
        {&lstDirectory, nullptr, "Select folder", {120, 1800, 4572, 1152}, 7, false},
        {&CmdAdd,
         "Add",
         "Add the folder selected above to the list below",
         {120, 3000, 612, 372},
         12,
         false},
        {&Label2, "Qty of folders", "", {840, 3000, 612, 372}, 20, false},
        {&txtNoOfFolders,
         "Text1",
         "Number of folders in the list",
         {1440, 3000, 372, 288},
         15,
         true},
        {&lblRFList,
         "Random folder list from which files are selected",
         "",
         {2040, 3000, 1692, 492},
         13,
         true},
        {&CmdRemove,
         "Remove",
         "Remove the selected folder from the list below",
         {3840, 3000, 852, 372},
         11,
         false},
        {&ListFolders,
         nullptr,
         "List of folders, from which to randomly choose wallpaper",
         {120, 3480, 4572, 816},
         14,
         false},
        {&Label4,
         kWebPage,
         "Web site for the latest information",
         {120, 4560, 4452, 252},
         16,
         true},
        {&lstFile, nullptr, "Click on a file name", {120, 3000, 4572, 1800}, 1, false},
    };
    for (const Layout& l : table) {
        l.control->SetGeometry(l.rect);
        l.control->SetToolTipText(l.toolTip);
        l.control->SetTabIndex(l.tabIndex);
        if (auto* c = dynamic_cast<CaptionedControl*>(l.control)) {
            c->SetCaption(l.caption);
            c->SetCentered(l.centered);
        }
    }

    // Controls without a caption of their own are named, for assistive tools, by the label that
    // names them on the screen: the check box by the label beside it, the period's slider and box
    // by the label of its unit.
    Check1Change.SetLabelledBy(&Label3);
    SliderMinutestoWait.SetLabelledBy(&Label3Slider);
    txtPeriod.SetLabelledBy(&Label3Slider);

    SliderMinutestoWait.SetRange(1, 100);
    SliderMinutestoWait.SetValue(20);
    // The tooltip shows the value, as the change handler keeps it; set here because a stored
    // period equal to this initial value raises no change at start-up.
    SliderMinutestoWait.SetToolTipText("20");
    lstFile.SetEnabled(false);
    lstFile.SetVisible(false);
    lstDrive.Refresh();
    if (!lstDrive.Drives().empty())
        lstDrive.SetDrive(lstDrive.Drives().front());
    driveShown_ = lstDrive.Drive();

    Timer1.SetInterval(60000);
    Timer1.SetEnabled(true);
    Timer2ScreenShow.SetInterval(1000);
    Timer2ScreenShow.SetEnabled(false);

    for (MenuItem* m : {&mPopRestore, &mPopChange, &mPopEdit, &mPopDelete, &mPopScreenShow,
                        &mPopAbout, &mPopExit})
        mPopupSys.Add(*m);
    mPopScreenShow.Add(mPopStart);
    mPopScreenShow.Add(mPopStop);
}

// Each handler captures this, so the window must stay at one address; the deleted copy operations
// in the class see to that.
void FrmMain::WireEvents() {
    form.onLoad = [this] { Form_Load(); };
    form.onResize = [this] { Form_Resize(); };
    form.onUnload = [this](short& cancel) { Form_Unload(cancel); };
    form.onMouseMove = [this](short b, short s, float x, float y) { Form_MouseMove(b, s, x, y); };

    lstDrive.onChange = [this] { lstDrive_Change(); };
    lstDirectory.onChange = [this] { lstDirectory_Change(); };
    // A folder the user opened that cannot be opened, or whose files cannot be listed.
    lstDirectory.onFailure = [this](const RuntimeError& e) {
        ShowUnexpectedFailure(e.Number(), e.Description());
    };
    CmdAdd.onClick = [this] { CmdAdd_Click(1); };
    CmdChange.onClick = [this] { CmdChange_Click(); };
    CmdSelectChange.onClick = [this] { CmdSelectChange_Click(); };
    lstFile.onClick = [this] { lstFile_Click(); };
    CmdRemove.onClick = [this] { CmdRemove_Click(0); };
    SliderMinutestoWait.onChange = [this] { SliderMinutestoWait_Change(); };
    SliderMinutestoWait.onClick = [this] { SliderMinutestoWait_Click(); };
    Timer1.onTimer = [this] { Timer1_Timer(); };
    Timer2ScreenShow.onTimer = [this] { Timer2ScreenShow_Timer(); };
    cmdScreenShow.onClick = [this] { cmdScreenShow_Click(); };
    mPopStart.onClick = [this] { mPopStart_Click(); };
    mPopStop.onClick = [this] { mPopStop_Click(); };
    Check1Change.onClick = [this] { Check1Change_Click(); };

    mPopRestore.onClick = [this] { mPopRestore_Click(); };
    mPopChange.onClick = [this] { mPopChange_Click(); };
    mPopEdit.onClick = [this] { mPopEdit_Click(); };
    mPopDelete.onClick = [this] { mPopDelete_Click(); };
    mPopAbout.onClick = [this] { mPopAbout_Click(); };
    mPopExit.onClick = [this] { mPopExit_Click(); };
}

// The front end receives its controls through this list, by way of Bound(). A new control
// therefore needs an entry here as well as a row in LayOut.
std::vector<Control*> FrmMain::Controls() {
    return {&CmdChange, &cmdScreenShow,       &CmdSelectChange, &Label3,       &Check1Change,
            &txtPeriod, &SliderMinutestoWait, &Label1,          &Label3Slider, &Label20,
            &lstDrive,  &lstDirectory,        &CmdAdd,          &Label2,       &txtNoOfFolders,
            &lblRFList, &CmdRemove,           &ListFolders,     &Label4,       &lstFile,
            &Timer1,    &Timer2ScreenShow};
}

void FrmMain::ShowUnexpectedFailure(int number, const std::string& description) {
    scenara::ShowUnexpectedFailure(p_.dialogs, number, description);
}

void FrmMain::Form_Load() {
    // Without a notification area the icon could never be seen, so the window is the only way
    // in: it stays shown, with a taskbar button.
    trayless_ = !p_.notifyIcon.HostPresent();
    if (trayless_) {
        form.SetShowInTaskbar(true);
        form.SetWindowState(Form::Normal);
    }

    form.Show();
    form.Refresh();

    TrayIconRecord.cbSize = 88;
    TrayIconRecord.hWnd = form.HWnd();
    TrayIconRecord.uID = 1;
    TrayIconRecord.uFlags = nif::Message | nif::Icon | nif::Tip;
    TrayIconRecord.uCallbackMessage = 512;
    TrayIconRecord.hIcon = form.HIcon();
    FillTip(TrayIconRecord, "Change Wallpaper");
    p_.notifyIcon.Shell_NotifyIconA(nim::Add, TrayIconRecord);

    // A folder list that cannot be read is told once; start-up goes on without it.
    try {
        LoadFolderList();
    } catch (const RuntimeError& e) {
        ListFolders.Clear();
        ShowUnexpectedFailure(e.Number(), e.Description());
    }

    // A stored value that cannot be used, or a store that cannot be read, never ends start-up:
    // the value's default is used instead, and a step that fails is left for the next one.
    DropFailure([&] {
        const std::string stored = StoredOrDefault("Period", "Minutes", "10");
        SliderMinutestoWait.SetValue(WholeNumberIn(stored, 1, 100).value_or(10));
    });
    txtPeriod.SetText(std::to_string(SliderMinutestoWait.Value()));

    RestoreBrowseFolder();

    // The once flag is read as a 16-bit number: 1 checks the box, 0 leaves it unchecked. Any other
    // number (a greyed box's 2 among them) or a text that is no number cannot be used: the box
    // stays unchecked and the stored text as it was.
    DropFailure([&] {
        const std::int16_t once = CInt(StoredOrDefault("Once", "Once", "0"));
        if (once == CheckBox::Checked)
            Check1Change.SetValue(once);
    });

    CmdChange_Click();
}

// A key that is absent and a read that fails look the same to the caller: both yield defaultValue.
std::string FrmMain::StoredOrDefault(const char* section, const char* key,
                                     const std::string& defaultValue) {
    try {
        return store_.GetSetting(kAppName, section, key, defaultValue);
    } catch (const RuntimeError&) {
        return defaultValue;
    }
}

// Tries the stored folder first, then the pictures folder, then the home folder, and stops at the
// first one the directory list accepts. A folder deleted since the last run is thus passed over
// without a message, and so is the case where all three fail.
void FrmMain::RestoreBrowseFolder() {
    const FileSystem& fs = p_.fileSystem;
    const std::string candidates[] = {
        StoredOrDefault("WallpaperLocation", "Path", fs.DefaultFolder()),
        fs.PicturesFolder(),
        fs.HomeFolder(),
    };
    for (const std::string& folder : candidates) {
        try {
            lstDirectory.SetPath(folder);
            return;
        } catch (const RuntimeError&) {
        }
    }
}

// Minimising takes the window off the desktop and leaves the tray icon as the way back, hence the
// exception for a desktop without one.
void FrmMain::Form_Resize() {
    if (form.WindowState() == Form::Minimized && !trayless_)
        form.Hide();
}

void FrmMain::Form_Unload(short& /*cancel*/) {
    p_.notifyIcon.Shell_NotifyIconA(nim::Delete, TrayIconRecord);
    form.Close();
    if (form.Closed()) {
        // The window's timers go with it: nothing ticks while the program ends.
        Timer1.SetEnabled(false);
        Timer2ScreenShow.SetEnabled(false);
    }
    dropped_ = true;
}

}  // namespace scenara
