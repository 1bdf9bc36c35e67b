#include "platform/frontend/win32/Win32Platform.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/frontend/win32/Win32Api.h"
#include "platform/system/windows/Utf16.h"
#include "platform/toolkit/Menu.h"

namespace scenara {
namespace {

// The input box: a dialog template written in memory (prompt, OK, Cancel, the line to type in).
constexpr WORD kInputPrompt = 101;
constexpr WORD kInputEdit = 100;

struct InputBoxState {
    std::wstring prompt, title, text;
};

class DialogTemplate {
  public:
    void Dialog(DWORD style, short cx, short cy, WORD items, const wchar_t* font, WORD points) {
        Dword(style);
        Dword(0);
        words_.push_back(items);
        Short(0);
        Short(0);
        Short(cx);
        Short(cy);
        words_.push_back(0);  // no menu
        words_.push_back(0);  // the standard class
        Text(L"");
        words_.push_back(points);
        Text(font);
    }
    void Item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD atom,
              const wchar_t* title = L"") {
        if (words_.size() % 2)
            words_.push_back(0);  // each item starts on a double word
        Dword(style | WS_CHILD | WS_VISIBLE);
        Dword(0);
        Short(x);
        Short(y);
        Short(cx);
        Short(cy);
        words_.push_back(id);
        words_.push_back(0xFFFF);
        words_.push_back(atom);
        Text(title);
        words_.push_back(0);  // no creation data
    }
    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

  private:
    void Dword(DWORD d) {
        words_.push_back(LOWORD(d));
        words_.push_back(HIWORD(d));
    }
    void Short(short s) { words_.push_back(static_cast<WORD>(s)); }
    void Text(const wchar_t* s) {
        for (; *s; ++s) words_.push_back(static_cast<WORD>(*s));
        words_.push_back(0);
    }
    std::vector<WORD> words_;
};

std::wstring WindowText(HWND w) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(w)) + 1, L'\0');
    text.resize(
        static_cast<std::size_t>(GetWindowTextW(w, text.data(), static_cast<int>(text.size()))));
    return text;
}

// Grows the prompt downwards until its text fits it, wrapped at its width, and moves the line to
// type in and the box's bottom edge down with it: a prompt may be longer than the box was made for.
void FitPrompt(HWND dialog) {
    HWND prompt = GetDlgItem(dialog, kInputPrompt);
    RECT area;
    GetWindowRect(prompt, &area);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&area), 2);
    const std::wstring text = WindowText(prompt);
    HDC dc = GetDC(prompt);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(prompt, WM_GETFONT, 0, 0)));
    RECT needed{0, 0, area.right - area.left, 0};
    DrawTextW(dc, text.c_str(), -1, &needed,
              DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL);
    SelectObject(dc, old);
    ReleaseDC(prompt, dc);
    const int grow = needed.bottom - (area.bottom - area.top);
    if (grow <= 0)
        return;
    SetWindowPos(prompt, nullptr, 0, 0, area.right - area.left, needed.bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    HWND edit = GetDlgItem(dialog, kInputEdit);
    RECT line;
    GetWindowRect(edit, &line);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&line), 2);
    SetWindowPos(edit, nullptr, line.left, line.top + grow, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT frame;
    GetWindowRect(dialog, &frame);
    SetWindowPos(dialog, nullptr, frame.left, frame.top - grow / 2, frame.right - frame.left,
                 frame.bottom - frame.top + grow, SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK InputBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = reinterpret_cast<InputBoxState*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG: {
            state = reinterpret_cast<InputBoxState*>(lParam);
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            SetWindowTextW(dialog, state->title.c_str());
            SetDlgItemTextW(dialog, kInputPrompt, state->prompt.c_str());
            FitPrompt(dialog);
            HWND edit = GetDlgItem(dialog, kInputEdit);
            SetWindowTextW(edit, state->text.c_str());
            SendMessageW(edit, EM_SETSEL, 0, -1);
            SetForegroundWindow(dialog);
            SetFocus(edit);
            return FALSE;  // the focus is set
        }
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) {
                state->text = WindowText(GetDlgItem(dialog, kInputEdit));
                EndDialog(dialog, IDOK);
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

void FillMenu(HMENU menu, const MenuItem& tree, std::vector<MenuItem*>& chosen) {
    for (MenuItem* item : tree.Children()) {
        const std::wstring caption = Wide(item->Caption());
        if (!item->Children().empty()) {
            HMENU sub = CreatePopupMenu();
            FillMenu(sub, *item, chosen);
            AppendMenuW(menu, MF_STRING | MF_POPUP, reinterpret_cast<UINT_PTR>(sub),
                        caption.c_str());
            continue;
        }
        chosen.push_back(item);
        AppendMenuW(menu, MF_STRING, chosen.size(), caption.c_str());
    }
}

}  // namespace

HWND WindowOf(std::uint32_t hWnd) {
    return reinterpret_cast<HWND>(static_cast<INT_PTR>(static_cast<std::int32_t>(hWnd)));
}

std::uint32_t NumberOf(HWND window) {
    return static_cast<std::uint32_t>(reinterpret_cast<UINT_PTR>(window));
}

int Win32Dialogs::MsgBox(const std::string& text, int style, const std::string& title) {
    // The program's styles are the box's own: buttons, icon and default button.
    const UINT flags = static_cast<UINT>(style) & (MB_TYPEMASK | MB_ICONMASK | MB_DEFMASK);
    const int answer = MessageBoxW(nullptr, Wide(text).c_str(), Wide(title).c_str(),
                                   flags | MB_TASKMODAL | MB_SETFOREGROUND | MB_TOPMOST);
    if ((style & 0xF) != mb::YesNo)
        return mb::IdOK;
    return answer == IDYES ? mb::IdYes : mb::IdNo;
}

std::string Win32Dialogs::InputBox(const std::string& prompt, const std::string& title,
                                   const std::string& defaultText) {
    DialogTemplate t;
    t.Dialog(DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU, 240, 84,
             4, L"MS Shell Dlg", 8);
    t.Item(SS_LEFT | SS_NOPREFIX, 7, 7, 170, 44, kInputPrompt, 0x0082);
    t.Item(BS_DEFPUSHBUTTON | WS_TABSTOP, 183, 7, 50, 14, IDOK, 0x0080, L"OK");
    t.Item(BS_PUSHBUTTON | WS_TABSTOP, 183, 25, 50, 14, IDCANCEL, 0x0080, L"Cancel");
    t.Item(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 7, 60, 226, 13, kInputEdit, 0x0081);
    InputBoxState state{Wide(prompt), Wide(title), Wide(defaultText)};
    const INT_PTR answer = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), t.Get(), nullptr,
                                                   InputBoxProc, reinterpret_cast<LPARAM>(&state));
    return answer == IDOK ? Utf8(state.text) : std::string();
}

MenuItem* Win32Dialogs::PopupMenu(MenuItem& tree) {
    HMENU menu = CreatePopupMenu();
    std::vector<MenuItem*> chosen;
    FillMenu(menu, tree, chosen);
    POINT at{};
    GetCursorPos(&at);
    // The owner takes the foreground, so that a click elsewhere dismisses the menu; the message
    // after it lets the menu close properly when it was opened from the notification area.
    HWND owner = menuOwner_;
    ::SetForegroundWindow(owner);
    const int id = static_cast<int>(TrackPopupMenu(
        menu, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x,
        at.y, 0, owner, nullptr));
    PostMessageW(owner, WM_NULL, 0, 0);
    DestroyMenu(menu);
    return id > 0 && static_cast<std::size_t>(id) <= chosen.size() ? chosen[id - 1] : nullptr;
}

double Win32Screen::TwipsPerPixelX() const {
    HDC dc = GetDC(nullptr);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
    ReleaseDC(nullptr, dc);
    return dpi > 0 ? 1440.0 / dpi : 15.0;
}

namespace {

BOOL CALLBACK KeepLargest(HMONITOR, HDC, LPRECT rect, LPARAM data) {
    auto* largest = reinterpret_cast<ScreenSize*>(data);
    const int width = rect->right - rect->left, height = rect->bottom - rect->top;
    if (static_cast<long long>(width) * height >
        static_cast<long long>(largest->width) * largest->height)
        *largest = {width, height};
    return TRUE;
}

}  // namespace

ScreenSize LargestMonitor() {
    ScreenSize largest;
    EnumDisplayMonitors(nullptr, nullptr, KeepLargest, reinterpret_cast<LPARAM>(&largest));
    if (!largest.Known())
        largest = {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return largest;
}

double Win32Screen::TwipsPerPixelY() const {
    HDC dc = GetDC(nullptr);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    return dpi > 0 ? 1440.0 / dpi : 15.0;
}

bool Win32Foreground::SetForegroundWindow(std::uint32_t hWnd) {
    return ::SetForegroundWindow(WindowOf(hWnd)) != FALSE;
}

bool Win32NotifyIcon::HostPresent() const {
    return FindWindowW(L"Shell_TrayWnd", nullptr) != nullptr;
}

namespace {

// The system's record in its first, 88-byte form (its wide twin for a tip outside ASCII), with
// the fields of `data` that do not depend on the character width, and this layer's own callback
// message.
template <class Record>
Record RecordOf(const NOTIFYICONDATA& data, DWORD size, HWND hWnd, HICON hIcon) {
    Record record{};
    record.cbSize = size;
    record.hWnd = hWnd;
    record.uID = data.uID;
    record.uFlags = data.uFlags;
    record.uCallbackMessage = Win32NotifyIcon::kCallbackMessage;
    record.hIcon = hIcon;
    return record;
}

}  // namespace

bool Win32NotifyIcon::Shell_NotifyIconA(std::uint32_t dwMessage, const NOTIFYICONDATA& data) {
    const bool done = Send(dwMessage, data);
    const auto key = std::make_pair(data.hWnd, data.uID);
    if (done && dwMessage == nim::Delete) {
        shown_.erase(key);
    } else if (done && dwMessage == nim::Add) {
        shown_[key] = data;
    } else if (done && dwMessage == nim::Modify) {
        // Only what the modification carries replaces the fields shown.
        auto s = shown_.find(key);
        if (s != shown_.end()) {
            if (data.uFlags & nif::Message)
                s->second.uCallbackMessage = data.uCallbackMessage;
            if (data.uFlags & nif::Icon)
                s->second.hIcon = data.hIcon;
            if (data.uFlags & nif::Tip)
                s->second.szTip = data.szTip;
            s->second.uFlags |= data.uFlags;
        }
    }
    return done;
}

std::uint32_t Win32NotifyIcon::CallbackOf(std::uint32_t hWnd, std::uint32_t uID) const {
    auto s = shown_.find(std::make_pair(hWnd, uID));
    return s != shown_.end() && (s->second.uFlags & nif::Message) ? s->second.uCallbackMessage : 0;
}

void Win32NotifyIcon::AddAgain() {
    for (const auto& [key, data] : shown_) Send(nim::Add, data);
}

bool Win32NotifyIcon::Send(std::uint32_t dwMessage, const NOTIFYICONDATA& data) {
    auto icon = icons_.find(data.hIcon);
    HICON hIcon = icon != icons_.end() ? icon->second : nullptr;
    const std::string tip = TipText(data);
    if (Ascii(tip)) {
        auto record =
            RecordOf<NOTIFYICONDATAA>(data, NOTIFYICONDATAA_V1_SIZE, WindowOf(data.hWnd), hIcon);
        tip.copy(record.szTip, sizeof record.szTip - 1);
        return ::Shell_NotifyIconA(dwMessage, &record) != FALSE;
    }
    auto record =
        RecordOf<NOTIFYICONDATAW>(data, NOTIFYICONDATAW_V1_SIZE, WindowOf(data.hWnd), hIcon);
    const std::wstring wide = Wide(tip);
    // 63 code points may take more UTF-16 units than the field holds; it is cut before a
    // character, never inside one.
    std::size_t units = std::min<std::size_t>(wide.size(), 63);
    if (units < wide.size() && units > 0 && wide[units - 1] >= 0xD800 && wide[units - 1] <= 0xDBFF)
        --units;
    wide.copy(record.szTip, units);
    return ::Shell_NotifyIconW(dwMessage, &record) != FALSE;
}

}  // namespace scenara
