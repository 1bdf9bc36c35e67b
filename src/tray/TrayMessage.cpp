/*
 * Turns the coordinate of a mouse move back into the mouse message of a tray icon and acts on it:
 * the left button restores the window, the right one opens the popup menu and runs the chosen
 * item.
 */
#include "tray/TrayMessage.h"

#include <cmath>
#include <limits>

#include "app/FrmMain.h"

namespace scenara {

std::int32_t DecodeTrayMessage(float x, Form::ScaleMode unit, double twipsPerPixelX) {
    double v = x;
    if (unit != Form::ScaleMode::Pixel)
        v /= twipsPerPixelX;
    if (!std::isfinite(v))
        return 0;
    double r = std::floor(v);
    const double frac = v - r;
    // A half goes to the even neighbour: 513.5 has the odd floor 513 and becomes 514, while 514.5
    // stays 514.
    if (frac > 0.5 || (frac == 0.5 && std::fmod(r, 2.0) != 0))
        r += 1;
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    // Checked before the cast, which is undefined out of range; 0 matches no case in
    // Form_MouseMove.
    if (r < lo || r > hi)
        return 0;
    return static_cast<std::int32_t>(r);
}

void FrmMain::Form_MouseMove(short /*button*/, short /*shift*/, float x, float /*y*/) {
    switch (DecodeTrayMessage(x, form.Scale(), p_.screen.TwipsPerPixelX())) {
        case wm::LButtonUp:
        case wm::LButtonDblClk:
            RestoreWindow();
            break;
        case wm::RButtonUp:
            // Without the foreground, Windows would leave the menu open when the user clicks
            // elsewhere.
            p_.foreground.SetForegroundWindow(form.HWnd());
            if (MenuItem* chosen = p_.dialogs.PopupMenu(mPopupSys))
                chosen->UserClick();
            break;
        default:
            break;
    }
}

void FrmMain::RestoreWindow() {
    form.SetWindowState(Form::Normal);
    p_.foreground.SetForegroundWindow(form.HWnd());
    form.Show();
}

void FrmMain::mPopRestore_Click() {
    RestoreWindow();
}

void FrmMain::mPopChange_Click() {
    CmdChange_Click();
}

void FrmMain::mPopAbout_Click() {
    p_.dialogs.MsgBox(
        "Scenara changes your desktop wallpaper by itself, from the folders you list.\r\n"
        "Made by the Scenara developers; free to use and share.",
        mb::OK | mb::IconInformation, "About Scenara");
}

void FrmMain::mPopExit_Click() {
    form.Close();
}

}  // namespace scenara
