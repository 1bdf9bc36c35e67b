#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/frontend/win32/Win32Api.h"
#include "platform/toolkit/Control.h"

namespace scenara {

// Where the native controls are made: the form's client area, with its font and scale.
struct Win32ControlSite {
    HWND parent = nullptr;
    HINSTANCE instance = nullptr;
    HFONT font = nullptr;
    std::function<int(int twips)> px;  // horizontal
    std::function<int(int twips)> py;  // vertical
};

// The binding of each kind of control to its native control, in one place (Win32Controls.cpp):
// the window, what draws the control's own state on it, and the window's notifications turned
// into the control's events. The front-end draws the state every control shares (tooltip,
// enabled, visible), orders the windows and routes the messages.
struct Win32BoundControl {
    HWND hwnd = nullptr;  // none for a control without a window (a timer, a menu entry)
    bool label = false;   // stacked below the others, without a tab stop, its text coloured
    std::function<void()> render;
    // A WM_COMMAND notification from the window.
    std::function<void(unsigned code)> command;
    // A WM_HSCROLL from the window (the slider's moves).
    std::function<void()> scrolled;
    // The label's text colour, as 0xRRGGBB.
    std::function<std::uint32_t()> textColor;
    // The window's own messages, for a control that needs them (the window is then subclassed):
    // the result, or nothing for the window's default handling.
    std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)> message;
    // The twips that the window reaches below the control's place (a drop-down's open list).
    int droppedHeight = 0;
    // Lays out what the window holds anew once the scaling changed (a drop-down's field).
    std::function<void()> rescaled;
    // Whether the caption fits the window in `font`, for a control whose font is shrunk until it
    // does; empty where the font keeps its size.
    std::function<bool(HFONT font)> fits;
    // The caption is measured with the font in place: the window's margins follow its font.
    bool measuredInPlace = false;
};

// A window's text, in UTF-16; SetText sets it from UTF-8 when it differs.
std::wstring WindowText(HWND w);
void SetText(HWND w, const std::string& utf8);

// Makes the window of `control` as the child `id` of the site.
Win32BoundControl BindWin32Control(Control& control, const Win32ControlSite& site, int id);

}  // namespace scenara
