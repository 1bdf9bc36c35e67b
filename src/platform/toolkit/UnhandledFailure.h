#pragma once

#include <new>
#include <string>

#include "platform/Dialogs.h"
#include "platform/RuntimeError.h"

namespace scenara {

// Shows the unexpected-failure message: the error's number in decimal, CR LF, its description,
// under the title "Scenara", with an OK button and no icon.
void ShowUnexpectedFailure(Dialogs& dialogs, int number, const std::string& description);

// Runs one event of the user or of a timer through the window's handlers. A failure that no
// handler dealt with ends here, the one place of each front-end where it may: the message is
// shown and the program goes on. The controls keep what the event changed, and the settings hold
// what was written before the failure (each write is whole or not made).
template <class Event>
void Deliver(Dialogs& dialogs, Event&& event) {
    try {
        event();
    } catch (const RuntimeError& e) {
        ShowUnexpectedFailure(dialogs, e.Number(), e.Description());
    } catch (const std::bad_alloc&) {
        ShowUnexpectedFailure(dialogs, err::OutOfMemory, err::describe(err::OutOfMemory));
    }
}

}  // namespace scenara
