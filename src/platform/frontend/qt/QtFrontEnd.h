#pragma once

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/frontend/qt/TextFit.h"
#include "platform/toolkit/Controls.h"
#include "platform/toolkit/Window.h"

namespace scenara {

class QtNotifyIcon;

// The real window of a program's form: one widget per control, drawn from the control's state, with
// the user's input turned into the control's events. It holds no behaviour of its own.
class QtFrontEnd final : public QObject {
  public:
    // A RuntimeError that a handler lets escape from an event is shown, with `dialogs`, as the
    // unexpected-failure message, and the program goes on.
    QtFrontEnd(scenara::Window window, QtNotifyIcon& tray, Dialogs& dialogs, const Clock& clock);
    ~QtFrontEnd() override;

    // The window, with its controls' widgets: made now if the window has not been shown yet.
    QWidget* Window();

  private:
    void BindForm();
    // The controls' widgets and the window's font, made the first time the window is shown (or
    // asked for): until then the controls keep their state alone, and a program that stays in
    // the tray never loads the widgets' code or measures a text.
    void BuildContents();
    void BindControls();
    void SetTabOrder();
    void ScheduleWindowSync();
    void ScheduleRender(std::size_t index);
    void RenderPending();
    void SyncWindow();
    // Makes the native window and follows what the window manager does with it.
    void MakeNative();
    void KeepMinimizable();
    void PutAway();
    // How each label's text keeps clear of the controls that lie over it.
    std::map<const Control*, Clearance> LabelClearances() const;
    int Px(int twips) const;
    QRect PxRect(const TwipRect& r) const;

    scenara::Window bound_;  // named in full: the accessor Window() hides the type here
    QtNotifyIcon& tray_;
    Dialogs& dialogs_;
    double twipsPerPixel_;
    QPointer<QWidget> window_;
    bool native_ = false;
    std::shared_ptr<void> actionsWatch_;
    std::shared_ptr<void> scratchpadWatch_;
    // The window manager offers no minimise for a window left out of the taskbar: the window
    // stays in the taskbar, so that minimising can hide it.
    bool taskbarForMinimize_ = false;
    bool remapped_ = false;  // mapped again once for the window manager to offer minimise
    int actionsListed_ = 0;  // how often the window manager has listed the allowed actions
    std::vector<std::unique_ptr<QObject>> timers_;
    std::vector<std::pair<Control*, QWidget*>> tabbed_;  // the widgets in the tab order
    std::vector<std::function<void()>> renders_;
    std::vector<bool> dirty_;
    bool renderPending_ = false;
    bool syncPending_ = false;
    int fronted_ = 0;
    bool contentsBuilt_ = false;
};

}  // namespace scenara
