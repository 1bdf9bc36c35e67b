#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/Dialogs.h"

namespace scenara {

// Modal windows for tests: each box takes the next scripted answer and records what it showed.
class ScriptedDialogs final : public Dialogs {
  public:
    enum class Kind { MsgBox, InputBox, PopupMenu };
    struct Shown {
        Kind kind;
        std::string text;  // message or prompt; for a menu, its top entry's name
        std::string title;
        int style = 0;
    };

    // The next message box returns `answer`. Without a scripted answer a box returns its
    // default button (No for a Yes/No box with the second button as default, else the first).
    void AnswerMsgBox(int answer) { msgAnswers_.push_back(answer); }
    // The next input box returns `text` (the empty text is a cancel).
    void AnswerInputBox(std::string text) { inputAnswers_.push_back(std::move(text)); }
    // The next popup menu chooses the entry named `name`; the empty name dismisses it, as does
    // a menu with no scripted answer.
    void ChooseFromMenu(std::string name) { menuAnswers_.push_back(std::move(name)); }

    // Runs while a box is open, before it is answered: what the user or the timers do meanwhile.
    std::function<void(const Shown&)> whileOpen;

    const std::vector<Shown>& ShownBoxes() const { return shown_; }
    void ClearShown() { shown_.clear(); }

    int MsgBox(const std::string& text, int style, const std::string& title) override;
    std::string InputBox(const std::string& prompt, const std::string& title,
                         const std::string& defaultText) override;
    MenuItem* PopupMenu(MenuItem& menu) override;

  private:
    void Open(const Shown& s);

    std::deque<int> msgAnswers_;
    std::deque<std::string> inputAnswers_;
    std::deque<std::string> menuAnswers_;
    std::vector<Shown> shown_;
};

}  // namespace scenara
