/*
 * Answers modal boxes from queues: each call records the box, runs whileOpen, then takes the next
 * answer, so that callback can still queue the answer for the box that is open.
 */
#include "platform/frontend/headless/ScriptedDialogs.h"

#include "platform/toolkit/Menu.h"

namespace scenara {

void ScriptedDialogs::Open(const Shown& s) {
    shown_.push_back(s);
    if (whileOpen)
        whileOpen(s);
}

int ScriptedDialogs::MsgBox(const std::string& text, int style, const std::string& title) {
    Open({Kind::MsgBox, text, title, style});
    if (!msgAnswers_.empty()) {
        const int a = msgAnswers_.front();
        msgAnswers_.pop_front();
        return a;
    }
    // The low four bits hold the button set; masking drops the icon and default-button bits, so
    // style 0x124 leaves 4.
    const bool yesNo = (style & 0xF) == mb::YesNo;
    if (!yesNo)
        return mb::IdOK;
    return (style & mb::DefButton2) ? mb::IdNo : mb::IdYes;
}

std::string ScriptedDialogs::InputBox(const std::string& prompt, const std::string& title,
                                      const std::string& /*defaultText*/) {
    Open({Kind::InputBox, prompt, title, 0});
    if (inputAnswers_.empty())
        return {};
    std::string a = std::move(inputAnswers_.front());
    inputAnswers_.pop_front();
    return a;
}

MenuItem* ScriptedDialogs::PopupMenu(MenuItem& menu) {
    Open({Kind::PopupMenu, menu.Name(), menu.Caption(), 0});
    if (menuAnswers_.empty())
        return nullptr;
    // The answer is used up even when it names no entry that can be chosen.
    const std::string name = std::move(menuAnswers_.front());
    menuAnswers_.pop_front();
    if (name.empty())
        return nullptr;
    MenuItem* item = menu.Find(name);
    // Only leaves can be chosen; a submenu opens, it does not run.
    return item && item != &menu && item->Children().empty() ? item : nullptr;
}

}  // namespace scenara
