#pragma once

#include "platform/RuntimeError.h"

namespace scenara {

// The two ways a command's steps meet a failure.

// Runs one step of a sequence whose failed steps are dropped: a RuntimeError ends the step and
// the next one runs.
template <class Step>
void DropFailure(Step&& step) {
    try {
        step();
    } catch (const RuntimeError&) {
    }
}

// What a command's own rule makes of a failure before the common one applies.
enum class OwnRule {
    None,   // not the command's own: reported, and the step runs again
    Retry,  // the step runs again, the failure not counted
    GoOn,   // the step is given up and the command goes on
    Stop,   // the command ends
};

// Runs one step of a command whose failures are reported and the step run again. `ownRule(e)`
// decides first; a failure it leaves to the common rule is shown with `report(e)` and the step
// runs again, until its third such failure ends the command. Returns whether the command goes
// on. A failure inside `ownRule` or `report` leaves the step as it came.
template <class Step, class Rule, class Report>
bool ReportAndRetry(Step&& step, Rule&& ownRule, Report&& report) {
    for (int failures = 0;;) {
        try {
            step();
            return true;
        } catch (const RuntimeError& e) {
            switch (ownRule(e)) {
                case OwnRule::Retry:
                    continue;
                case OwnRule::GoOn:
                    return true;
                case OwnRule::Stop:
                    return false;
                case OwnRule::None:
                    break;
            }
            report(e);
            if (++failures == 3)
                return false;
        }
    }
}

}  // namespace scenara
