#pragma once

#include "platform/RuntimeError.h"

namespace scenara {

// Runs one step of a sequence whose failed steps are dropped: a RuntimeError ends the step and
// the next one runs.
template <class Step>
void DropFailure(Step&& step) {
    try {
        step();
    } catch (const RuntimeError&) {
    }
}

}  // namespace scenara
