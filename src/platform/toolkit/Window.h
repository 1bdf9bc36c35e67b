#pragma once

#include <vector>

#include "platform/toolkit/Control.h"
#include "platform/toolkit/Form.h"
#include "platform/toolkit/Menu.h"

namespace scenara {

// What a front-end binds of a program's window: the form, its controls in the order of its
// layout table (timers among them), and the root of the menu tree that it pops up.
struct Window {
    Form& form;
    std::vector<Control*> controls;
    MenuItem& popupMenu;
};

}  // namespace scenara
