#include <optional>
#include <string>

#include "app/Conversions.h"
#include "app/FailurePolicy.h"
#include "app/FrmMain.h"
#include "platform/RuntimeError.h"
#include "platform/SettingsStorage.h"

namespace scenara {
namespace {

constexpr const char* kSection = "WallpaperLocation";
constexpr int kMostFolders = 32767;

std::string FolderKey(int n) {
    return "Path " + std::to_string(n);
}

// The stored count of folders: a whole number from 0 to 32767, else nothing. Only such numbers
// are ever written; another value can only come from outside the program.
std::optional<int> FolderCount(const std::string& text) {
    const std::size_t point = text.find('.');
    if (point != std::string::npos &&
        text.find_first_not_of("0 \t", point + 1) != std::string::npos)
        return std::nullopt;
    try {
        const int n = CInt(text);
        return n < 0 ? std::nullopt : std::optional<int>(n);
    } catch (const RuntimeError&) {
        return std::nullopt;
    }
}

}  // namespace

void FrmMain::LoadFolderList() {
    const std::string count = store_.GetSetting(kAppName, kSection, "NoOfPaths", "0");
    const std::optional<int> n = FolderCount(count);
    if (!n) {
        // The list starts empty, and the next Add starts a new one over the old count.
        txtNoOfFolders.SetText("0");
        p_.dialogs.MsgBox(
            "The number of folders stored in the setting WallpaperLocation/NoOfPaths, "
            "\"" +
                count +
                "\", is not a whole number from 0 to 32767.\r\nThe folder list "
                "starts empty; the next folder added starts a new list.",
            mb::OK | mb::IconExclamation, kAppName);
        return;
    }
    txtNoOfFolders.SetText(count);
    for (int i = 0; i != *n;) {
        ++i;
        const std::string folder =
            store_.GetSetting(kAppName, kSection, FolderKey(i), p_.fileSystem.DefaultFolder());
        ListFolders.AddItem(folder, i - 1);
    }
}

void FrmMain::CmdAdd_Click(short /*Index*/) {
    try {
        // A count that cannot be used was told at start-up: the list begins again.
        const int count =
            FolderCount(store_.GetSetting(kAppName, kSection, "NoOfPaths", "0")).value_or(0);
        if (count == kMostFolders)
            err::raise(err::Overflow);
        const int n = count + 1;
        store_.SaveSetting(kAppName, kSection, FolderKey(n), lstDirectory.Path());
        store_.SaveSetting(kAppName, kSection, "NoOfPaths", std::to_string(n));
        txtNoOfFolders.SetText(std::to_string(n));
        if (ListFolders.ListCount() == n - 1) {
            ListFolders.AddItem(lstDirectory.Path(), n - 1);
        } else {
            // Another copy of the program changed the list meanwhile: show what is stored.
            ListFolders.Clear();
            LoadFolderList();
        }
    } catch (const RuntimeError& e) {
        ShowUnexpectedFailure(e.Number(), e.Description());
    }
}

// The removal's changes of the store, as one batch: the folders move down as one change, so that
// a crash halfway leaves the list as it was, and a list of thousands of folders is rewritten in
// one write to the disk. The batch never stays open across a message box: it would keep the
// store locked against every other program (a second copy saving its period) for as long as the
// box is open. So before a box the changes made so far are committed, as they would stand without
// the batch, and a step run again after the box starts a new one.
class FrmMain::RemovalBatch {
  public:
    explicit RemovalBatch(SettingsStorage& storage) : storage_(storage) {}

    void Begin() { batch_.emplace(storage_); }
    // Commits what the batch holds; a failure is kept for Finish, which tells it.
    void Pause() {
        if (!batch_)
            return;
        try {
            batch_->End();
        } catch (const RuntimeError& e) {
            if (!lost_)
                lost_ = e;
        }
        batch_.reset();
    }
    // Starts a new batch for the steps after a box. Another program may hold the store by now:
    // the steps then run one by one, and fail or not on their own.
    void Resume() {
        try {
            Begin();
        } catch (const RuntimeError&) {
        }
    }
    // Ends the last batch; returns the failure that lost part of the change, if any.
    std::optional<RuntimeError> Finish() {
        Pause();
        return lost_;
    }

  private:
    SettingsStorage& storage_;
    std::optional<SettingsBatch> batch_;
    std::optional<RuntimeError> lost_;
};

void FrmMain::CmdRemove_Click(short /*Index*/) {
    RemovalBatch batch(p_.settings);
    try {
        batch.Begin();
    } catch (const RuntimeError& e) {
        ShowUnexpectedFailure(e.Number(), e.Description());
        return;
    }
    RemoveSelectedFolder(batch);
    if (const std::optional<RuntimeError> lost = batch.Finish()) {
        // Not all of it was kept: show the list as it is stored.
        ShowUnexpectedFailure(lost->Number(), lost->Description());
        ListFolders.Clear();
        try {
            LoadFolderList();
        } catch (const RuntimeError&) {
        }
    }
}

void FrmMain::RemoveSelectedFolder(RemovalBatch& batch) {
    // Runs one step of the removal. Number 5 tells the user that no folder was selected and ends
    // the command; any other failure is shown and the step runs again, until its third failure
    // ends the command. Returns whether the command goes on.
    const auto step = [this, &batch](auto&& body) {
        return ReportAndRetry(
            body,
            [this, &batch](const RuntimeError& e) {
                if (e.Number() != err::InvalidCall)
                    return OwnRule::None;
                batch.Pause();
                p_.dialogs.MsgBox("You must select a folder to remove.", mb::OK | mb::IconError,
                                  "Error - Folder Not selected");
                return OwnRule::Stop;
            },
            [this, &batch](const RuntimeError& e) {
                batch.Pause();
                ShowUnexpectedFailure(e.Number(), e.Description());
                batch.Resume();
            });
    };

    int count = 0;
    if (!step([&] {
            // A count that cannot be used was told at start-up, and its list is empty.
            count =
                FolderCount(store_.GetSetting(kAppName, kSection, "NoOfPaths", "1")).value_or(0);
        }))
        return;
    const int k = ListFolders.ListIndex() + 1;
    if (!step([&] {
            // Only folders 1 to the count can be removed: with nothing selected (or a list longer
            // than the stored count) a stray key must not make the loop below move folders that
            // are not there.
            if (k == 0 || k > count)
                err::raise(err::InvalidCall);
            store_.DeleteSetting(kAppName, kSection, FolderKey(k));
        }))
        return;
    for (int i = k; i != count; ++i) {
        std::string value;
        if (!step([&] {
                value = store_.GetSetting(kAppName, kSection, FolderKey(i + 1),
                                          p_.fileSystem.DefaultFolder());
            }))
            return;
        if (!step([&] { store_.SaveSetting(kAppName, kSection, FolderKey(i), value); }))
            return;
        if (!step([&] { store_.DeleteSetting(kAppName, kSection, FolderKey(i + 1)); }))
            return;
    }
    count -= 1;
    if (!step([&] { txtNoOfFolders.SetText(std::to_string(count)); }))
        return;
    if (!step([&] { store_.SaveSetting(kAppName, kSection, "NoOfPaths", std::to_string(count)); }))
        return;
    if (!step([&] { ListFolders.Clear(); }))
        return;
    step([&] { LoadFolderList(); });
}

void FrmMain::lstDrive_Change() {
    if (restoringDrive_)
        return;
    try {
        lstDirectory.SetPath(lstDrive.Drive());
        driveShown_ = lstDrive.Drive();
    } catch (const RuntimeError& e) {
        // A drive that cannot be opened: the browser stays where it was.
        restoringDrive_ = true;
        lstDrive.SetDrive(driveShown_);
        restoringDrive_ = false;
        ShowUnexpectedFailure(e.Number(), e.Description());
    }
}

void FrmMain::lstDirectory_Change() {
    lstFile.SetPath(lstDirectory.Path());
}

}  // namespace scenara
