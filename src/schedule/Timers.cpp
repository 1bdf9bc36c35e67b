#include "app/FrmMain.h"

namespace scenara {

// A tick that falls while a change waits at its message box is dropped whole: its counter does
// not move and no second change starts inside the first.

void FrmMain::Timer1_Timer() {
    if (changing_)
        return;
    const int n = SliderMinutestoWait.Value();
    if (intMinutes >= n) {
        CmdChange_Click();
        intMinutes = 1;
    } else {
        ++intMinutes;
    }
    if (Check1Change.Value() == 1) {
        short cancel = 0;
        Form_Unload(cancel);
    }
}

void FrmMain::Timer2ScreenShow_Timer() {
    if (changing_)
        return;
    const int n = SliderMinutestoWait.Value();
    if (intSeconds >= n) {
        CmdChange_Click();
        intSeconds = 0;
    } else {
        ++intSeconds;
    }
}

}  // namespace scenara
