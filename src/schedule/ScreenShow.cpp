/*
 * Turns the quick picture show on and off by enabling Timer2ScreenShow, with the label's unit and
 * colour kept in step.
 */
#include "app/FrmMain.h"

namespace scenara {

void FrmMain::mPopStart_Click() {
    Timer2ScreenShow.SetEnabled(true);
    CmdChange_Click();
    Label3Slider.SetCaption("Period between changes (seconds approx)");
    Label3Slider.SetForeColor(0xFF0000);
}

void FrmMain::mPopStop_Click() {
    Timer2ScreenShow.SetEnabled(false);
    Label3Slider.SetCaption("Period between changes (minutes approx)");
    Label3Slider.SetForeColor(0x000000);
}

void FrmMain::cmdScreenShow_Click() {
    // The button's caption decides: "Sec" starts the show, any other text stops it.
    if (cmdScreenShow.Caption() == "Sec") {
        cmdScreenShow.SetCaption("Min");
        mPopStart_Click();
    } else {
        cmdScreenShow.SetCaption("Sec");
        mPopStop_Click();
    }
}

}  // namespace scenara
