#pragma once

#include <QObject>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "platform/Clock.h"
#include "platform/toolkit/Control.h"

namespace scenara {

// The binding of each kind of control to its Qt widget, in one place (QtControls.cpp): the
// widget, what draws the control's own state on it, and the user's input turned into the
// control's events. The front-end draws the state every control shares (tooltip, enabled,
// visible) and lays the widgets out.
struct QtBoundControl {
    QWidget* widget = nullptr;  // none for a control without one (a timer, a menu entry)
    std::function<void()> render;
    bool below = false;  // lies below the other controls, and takes no tab stop (a label)
    bool onTop = false;  // lies above the controls it overlaps (the file list)
};

// Makes the widget of `control` in `parent`; `px` turns twips into pixels.
QtBoundControl BindQtControl(Control& control, QWidget* parent,
                             const std::function<int(int twips)>& px);

// One text of the layout and the area it is drawn in.
struct PlacedText {
    QString text;
    QRect area;
    int flags;
};

// The texts of `control` that must fit in its widget, which lies at `area`.
std::vector<PlacedText> LayoutTexts(Control& control, QRect area);

// A real timer that drives `control` when it is a Timer; nullptr for the other kinds.
std::unique_ptr<QObject> DriveQtTimer(Control& control, const Clock& clock);

}  // namespace scenara
