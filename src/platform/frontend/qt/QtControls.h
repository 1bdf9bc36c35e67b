#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <type_traits>

#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/frontend/qt/TextFit.h"
#include "platform/toolkit/Control.h"
#include "platform/toolkit/UnhandledFailure.h"

namespace scenara {

class Label;

// Calls `f` with the arguments of a signal, or without them when it takes none, as Qt drops them.
template <class F, class... Args>
void CallWith(const F& f, Args&... args) {
    if constexpr (std::is_invocable_v<const F&, Args&...>)
        f(args...);
    else
        f();
}

// The slot for a widget's signal: runs `f` (which raises a control's event) through the one place
// that shows what no handler dealt with. Nothing may cross Qt's own code, which is built without
// exceptions, between here and the event loop.
template <class F>
auto Delivered(Dialogs& dialogs, F f) {
    return [&dialogs, f](auto&&... args) { Deliver(dialogs, [&] { CallWith(f, args...); }); };
}

// The binding of each kind of control to its Qt widget, in one place (QtControls.cpp): the
// widget, what draws the control's own state on it, and the user's input turned into the
// control's events. The front-end draws the state every control shares (tooltip, accessible
// name, enabled, visible) and lays the widgets out.
struct QtBoundControl {
    QWidget* widget = nullptr;  // none for a control without one (a timer, a menu entry)
    std::function<void()> render;
    bool below = false;  // lies below the other controls, and takes no tab stop (a label)
    bool onTop = false;  // lies above the controls it overlaps (the file list)
};

// What a control's widget is made with.
struct QtBindContext {
    QWidget* parent = nullptr;
    std::function<int(int twips)> px;  // turns twips into pixels
    Dialogs* dialogs = nullptr;        // shows what no handler of an event dealt with
    // The layout is fixed in twips: each caption is drawn in the desktop's font, made smaller
    // (of the same family, never below `smallestPx`) where its text would not fit its control.
    QFont desktop;
    int smallestPx = 0;
    Clearance clearance;  // for a label: how its text keeps clear of the controls over it
};

// Makes the widget of `control`.
QtBoundControl BindQtControl(Control& control, const QtBindContext& context);

// The label that `control` is, or nullptr.
Label* LabelOf(Control& control);

// Whether the widget of `control` may lie over a label's text: every control with a widget but
// the file list (which, shown, covers the labels whole).
bool MayCoverLabels(Control& control);

// What assistive tools call a control: the label that names it on the screen, else the caption it
// shows (a button's, a label's), else its tooltip. A text box's text and a slider's tooltip are
// their values, not their names.
QString AccessibleName(Control& control);

// A real timer that drives `control` when it is a Timer, its ticks delivered with `dialogs`;
// nullptr for the other kinds.
std::unique_ptr<QObject> DriveQtTimer(Control& control, const Clock& clock, Dialogs& dialogs);

}  // namespace scenara
