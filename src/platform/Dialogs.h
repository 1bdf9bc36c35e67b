#pragma once

#include <string>

namespace scenara {

class MenuItem;

// Message box styles (added together) and answers.
namespace mb {
inline constexpr int OK = 0;
inline constexpr int YesNo = 4;
inline constexpr int IconError = 16;
inline constexpr int IconQuestion = 32;
inline constexpr int IconExclamation = 48;
inline constexpr int IconInformation = 64;
inline constexpr int DefButton2 = 256;

inline constexpr int IdOK = 1;
inline constexpr int IdYes = 6;
inline constexpr int IdNo = 7;
}  // namespace mb

// The modal windows: message boxes, input boxes and the popup menu. Each runs the event loop
// until the user answers, so timer ticks and other events can arrive while it is open.
class Dialogs {
  public:
    virtual ~Dialogs() = default;

    // Shows `text` with `title` in a box of `style` (buttons, icon, default button, added
    // together) and returns the answer: mb::IdOK, mb::IdYes or mb::IdNo.
    virtual int MsgBox(const std::string& text, int style, const std::string& title) = 0;

    // Asks for a line of text; returns what the user typed, or the empty text when cancelled.
    virtual std::string InputBox(const std::string& prompt, const std::string& title,
                                 const std::string& defaultText) = 0;

    // Pops up the entries of `menu` at the mouse pointer (its left edge at the pointer) and
    // returns the entry the user chose, or nullptr when the menu was dismissed. The caller runs
    // the chosen entry's click.
    virtual MenuItem* PopupMenu(MenuItem& menu) = 0;
};

}  // namespace scenara
