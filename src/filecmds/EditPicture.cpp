#include <string>

#include "app/FailurePolicy.h"
#include "app/FrmMain.h"
#include "platform/RuntimeError.h"
#include "platform/SystemTexts.h"

namespace scenara {
namespace {

std::string FirstPrompt() {
    return std::string("Please enter the full command line for your graphics editor program ie ") +
           texts::kEditorExample;
}
std::string SecondPrompt() {
    return "There seems to be a problem with the path, file name or graphics editor.  " +
           FirstPrompt();
}
constexpr const char* kRefusal =
    "You can not use the edit function unless you specify the path and filename for your editor";

}  // namespace

void FrmMain::mPopEdit_Click() {
    std::string editor;
    std::string picture;
    std::int64_t task = 0;

    const auto readEditor = [&] { editor = store_.GetSetting(kAppName, "Edit", "Editor", "None"); };
    const auto ask = [&](const std::string& prompt) {
        const std::string answer = p_.dialogs.InputBox(prompt, "Graphics Editor", "");
        store_.SaveSetting(kAppName, "Edit", "Editor", answer);
    };

    // Runs one step under the command's failure rule. 53 (no editor program): the user is asked
    // again; with a command the step runs again, with none the refusal is shown and the command
    // goes on after the step. Any other failure is shown and the step runs again, until its
    // third failure ends the command. Returns whether the command goes on.
    const auto step = [&](auto&& body) {
        return ReportAndRetry(
            body,
            [&](const RuntimeError& e) {
                if (e.Number() != err::FileNotFound)
                    return OwnRule::None;
                ask(SecondPrompt());
                readEditor();
                if (!editor.empty())
                    return OwnRule::Retry;
                p_.dialogs.MsgBox(kRefusal, mb::OK | mb::IconInformation, "No Graphics Editor");
                return OwnRule::GoOn;
            },
            [this](const RuntimeError& e) { ShowUnexpectedFailure(e.Number(), e.Description()); });
    };

    try {
        if (!step(readEditor))
            return;
        if (editor == "None" && !step([&] {
                ask(FirstPrompt());
                readEditor();
            }))
            return;
        if (!step(
                [&] { picture = lstFile.Path() + p_.fileSystem.Separator() + lstFile.FileName(); }))
            return;
        // The picture's path is handed over as one argument of its own: no character in a file
        // name can end it and start another argument.
        if (!step([&] {
                task = p_.processStart.Shell(editor, picture, ProcessStart::vbNormalFocus);
            }))
            return;
        if (task == 0)
            step([&] { ask(SecondPrompt()); });
    } catch (const RuntimeError& e) {
        // A failure while the user was being asked again: told, and the command ends.
        ShowUnexpectedFailure(e.Number(), e.Description());
    }
}

}  // namespace scenara
