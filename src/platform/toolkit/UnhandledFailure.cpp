#include "platform/toolkit/UnhandledFailure.h"

namespace scenara {

void ShowUnexpectedFailure(Dialogs& dialogs, int number, const std::string& description) {
    dialogs.MsgBox(std::to_string(number) + "\r\n" + description, mb::OK, "Scenara");
}

}  // namespace scenara
