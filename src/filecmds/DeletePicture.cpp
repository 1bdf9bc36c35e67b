/*
 * Deletes the selected picture once the user confirms, and shows any RuntimeError from the
 * deletion.
 */
#include <string>

#include "app/FrmMain.h"
#include "platform/RuntimeError.h"
#include "platform/SystemTexts.h"

namespace scenara {

void FrmMain::mPopDelete_Click() {
    // Built once, before the box: events still run while it is open, and the file deleted must be
    // the one named.
    const std::string path = lstFile.Path() + p_.fileSystem.Separator() + lstFile.FileName();
    const int answer =
        p_.dialogs.MsgBox("Are you sure you want to delete " + path + " ?  " + texts::kDeleteNote,
                          mb::YesNo | mb::IconError | mb::DefButton2, "Delete File");
    if (answer != mb::IdYes)
        return;
    try {
        p_.fileDeletion.Kill(path);
    } catch (const RuntimeError& e) {
        ShowUnexpectedFailure(e.Number(), e.Description());
    }
}

}  // namespace scenara
