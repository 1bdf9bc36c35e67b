/*
 * Handlers that carry the slider and the check box into the settings store: a click on the slider
 * saves its value, while a change only refreshes its tooltip.
 */
#include <string>

#include "app/FrmMain.h"

namespace scenara {

void FrmMain::SliderMinutestoWait_Click() {
    txtPeriod.SetText(std::to_string(SliderMinutestoWait.Value()));
    store_.SaveSetting(kAppName, "Period", "Minutes", std::to_string(SliderMinutestoWait.Value()));
}

void FrmMain::SliderMinutestoWait_Change() {
    SliderMinutestoWait.SetToolTipText(std::to_string(SliderMinutestoWait.Value()));
}

void FrmMain::Check1Change_Click() {
    store_.SaveSetting(kAppName, "Once", "Once", std::to_string(Check1Change.Value()));
}

}  // namespace scenara
