#pragma once

#include <QApplication>
#include <QWidget>

#include "platform/frontend/qt/QtFrontEnd.h"
#include "platform/frontend/qt/QtPlatform.h"
#include "support/AppHarness.h"

namespace scenara::test {

// The program's window on the Qt front-end, as the program binds it: created with the harness
// (whose settings a test seeds first), started with it, and restored from the tray on demand.
struct QtWindow {
    explicit QtWindow(AppHarness& h)
        : frm(h.Create()), frontEnd(frm.Bound(), tray, h.dialogs, h.clock) {}

    // Restores the window as the tray menu's Restore does; its widgets exist from then on.
    QWidget& Restore() {
        frm.mPopRestore_Click();
        QApplication::processEvents();
        return *frontEnd.Window();
    }

    FrmMain& frm;
    PopupPlace popupPlace;
    QtNotifyIcon tray{popupPlace};
    QtFrontEnd frontEnd;
};

}  // namespace scenara::test
