#include "platform/frontend/win32/Win32FrontEnd.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <tuple>
#include <utility>

#include "platform/frontend/win32/Win32Api.h"
#include "platform/system/windows/Utf16.h"
#include "platform/toolkit/TimerGrid.h"

namespace scenara {
namespace {

constexpr wchar_t kFormClass[] = L"ScenaraForm";
constexpr wchar_t kOwnerClass[] = L"ScenaraOwner";
constexpr UINT kRenderMessage = WM_APP + 1;
constexpr UINT kSyncMessage = WM_APP + 2;
constexpr int kFirstControlId = 100;
constexpr UINT_PTR kFirstTimerId = 1000;
// The record's size that every version of the common controls takes.
constexpr UINT kTooltipSize = offsetof(TTTOOLINFOW, lParam) + sizeof(LPARAM);

std::wstring WindowText(HWND w) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(w)) + 1, L'\0');
    text.resize(
        static_cast<std::size_t>(GetWindowTextW(w, text.data(), static_cast<int>(text.size()))));
    return text;
}

void SetText(HWND w, const std::string& utf8) {
    const std::wstring text = Wide(utf8);
    if (WindowText(w) != text)
        SetWindowTextW(w, text.c_str());
}

COLORREF ColorOf(std::uint32_t rgb) {
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// Shows the lines of a list box control and its selection, keeping the scroll position.
void ShowLines(HWND list, const std::vector<std::wstring>& lines, int selected) {
    const LRESULT top = SendMessageW(list, LB_GETTOPINDEX, 0, 0);
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    for (const std::wstring& line : lines)
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    SendMessageW(list, LB_SETTOPINDEX, static_cast<WPARAM>(top), 0);
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(selected), 0);
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
}

template <class List>
std::vector<std::wstring> LinesOf(const List& list) {
    std::vector<std::wstring> lines;
    lines.reserve(static_cast<std::size_t>(list.ListCount()));
    for (int i = 0; i < list.ListCount(); ++i) lines.push_back(Wide(list.List(i)));
    return lines;
}

int Selected(HWND list) {
    return static_cast<int>(SendMessageW(list, LB_GETCURSEL, 0, 0));
}

LRESULT CALLBACK OwnerProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(w, message, wParam, lParam);
}

LRESULT CALLBACK FormProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* frontEnd = reinterpret_cast<Win32FrontEnd*>(GetWindowLongPtrW(w, GWLP_USERDATA));
    if (!frontEnd)
        return DefWindowProcW(w, message, wParam, lParam);
    return frontEnd->Handle(w, message, wParam, lParam);
}

LRESULT CALLBACK ChildProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR index,
                           DWORD_PTR frontEnd) {
    return reinterpret_cast<Win32FrontEnd*>(frontEnd)->HandleChild(index, w, message, wParam,
                                                                   lParam);
}

void RegisterClasses(HINSTANCE instance) {
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    WNDCLASSEXW form{};
    form.cbSize = sizeof form;
    form.style = CS_DBLCLKS;
    form.lpfnWndProc = FormProc;
    form.hInstance = instance;
    form.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    form.lpszClassName = kFormClass;
    RegisterClassExW(&form);
    WNDCLASSEXW owner{};
    owner.cbSize = sizeof owner;
    owner.lpfnWndProc = OwnerProc;
    owner.hInstance = instance;
    owner.lpszClassName = kOwnerClass;
    RegisterClassExW(&owner);
}

// A command button: the face, then the caption wrapped onto as many lines as it needs, centred.
void DrawButton(const DRAWITEMSTRUCT& item) {
    RECT face = item.rcItem;
    const bool pushed = (item.itemState & ODS_SELECTED) != 0;
    DrawFrameControl(item.hDC, &face, DFC_BUTTON, DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0));
    std::wstring caption(static_cast<std::size_t>(GetWindowTextLengthW(item.hwndItem)) + 1, L'\0');
    caption.resize(static_cast<std::size_t>(
        GetWindowTextW(item.hwndItem, caption.data(), static_cast<int>(caption.size()))));
    RECT text = face;
    InflateRect(&text, -3, -2);
    if (pushed)
        OffsetRect(&text, 1, 1);
    RECT measured = text;
    const UINT format = DT_CENTER | DT_WORDBREAK | DT_NOPREFIX;
    DrawTextW(item.hDC, caption.c_str(), -1, &measured, format | DT_CALCRECT);
    const int height = measured.bottom - measured.top;
    if (height < text.bottom - text.top)
        text.top += (text.bottom - text.top - height) / 2;
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC,
                 GetSysColor((item.itemState & ODS_DISABLED) ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
    DrawTextW(item.hDC, caption.c_str(), -1, &text, format);
    if (item.itemState & ODS_FOCUS) {
        RECT focus = face;
        InflateRect(&focus, -3, -3);
        DrawFocusRect(item.hDC, &focus);
    }
}

// A 32-bit icon from a picture: the colour with its alpha channel, and a mask that leaves the
// fully transparent pixels out.
HICON IconOf(const Picture& p) {
    if (p.Empty())
        return nullptr;
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = p.width;
    header.bV5Height = -p.height;
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP color = CreateDIBSection(screen, reinterpret_cast<const BITMAPINFO*>(&header),
                                     DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!color)
        return nullptr;
    std::copy(p.pixels.begin(), p.pixels.end(), static_cast<std::uint32_t*>(bits));
    const int stride = (p.width + 15) / 16 * 2;
    std::vector<BYTE> maskBits(static_cast<std::size_t>(stride) * p.height, 0);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if ((p.At(x, y) >> 24) == 0)
                maskBits[static_cast<std::size_t>(y) * stride + x / 8] |=
                    static_cast<BYTE>(0x80 >> (x % 8));
    HBITMAP mask = CreateBitmap(p.width, p.height, 1, 1, maskBits.data());
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmMask = mask;
    info.hbmColor = color;
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(mask);
    DeleteObject(color);
    return icon;
}

}  // namespace

// Drives one Timer control with a window timer whose ticks stay on a fixed grid from the moment
// it was enabled.
class Win32TimerDriver final {
  public:
    Win32TimerDriver(Timer& timer, const Clock& clock, HWND window, UINT_PTR id)
        : timer_(timer), clock_(clock), window_(window), id_(id) {
        timer_.Observe([this] { Sync(); });
        Sync();
    }
    ~Win32TimerDriver() { KillTimer(window_, id_); }
    Win32TimerDriver(const Win32TimerDriver&) = delete;
    Win32TimerDriver& operator=(const Win32TimerDriver&) = delete;

    void Fire() {
        KillTimer(window_, id_);
        if (!running_)
            return;
        const bool due = grid_.Due(clock_.MonotonicMs());
        Arm();
        if (due)
            timer_.Tick();
    }

  private:
    void Sync() {
        const bool on = timer_.Enabled() && timer_.Interval() > 0;
        if (on == running_ && timer_.Interval() == interval_)
            return;
        running_ = on;
        interval_ = timer_.Interval();
        KillTimer(window_, id_);
        if (!running_)
            return;
        grid_.Start(clock_.MonotonicMs(), interval_);
        Arm();
    }
    void Arm() {
        const std::int64_t wait = grid_.Wait(clock_.MonotonicMs(), USER_TIMER_MINIMUM);
        SetTimer(window_, id_, static_cast<UINT>(wait), nullptr);
    }

    Timer& timer_;
    const Clock& clock_;
    HWND window_;
    UINT_PTR id_;
    bool running_ = false;
    int interval_ = 0;
    TimerGrid grid_;
};

struct Win32FrontEnd::Bound {
    Control* control = nullptr;
    HWND hwnd = nullptr;
    std::function<void()> render;
    bool dirty = false;
    std::vector<std::string> shown;  // the directory list's entries as last drawn
};

Win32FrontEnd::Win32FrontEnd(scenara::Window window, Win32NotifyIcon& tray, Win32Dialogs& dialogs,
                             const Clock& clock)
    : bound_(std::move(window)),
      tray_(tray),
      dialogs_(dialogs),
      clock_(clock),
      twipsPerPixelX_(Win32Screen().TwipsPerPixelX()),
      twipsPerPixelY_(Win32Screen().TwipsPerPixelY()) {
    INITCOMMONCONTROLSEX common{sizeof common, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&common);
    CreateForm();
    CreateControls();
    std::size_t timerIndex = 0;
    for (Control* c : bound_.controls)
        if (auto* t = dynamic_cast<Timer*>(c))
            timers_.push_back(std::make_unique<Win32TimerDriver>(*t, clock_, window_,
                                                                 kFirstTimerId + timerIndex++));
    SyncWindow();
}

Win32FrontEnd::~Win32FrontEnd() {
    timers_.clear();
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(tooltip_);
    DestroyWindow(window_);
    DestroyWindow(owner_);
    if (icon_)
        DestroyIcon(icon_);
    if (font_)
        DeleteObject(font_);
}

int Win32FrontEnd::Px(int twips) const {
    return static_cast<int>(std::lround(twips / twipsPerPixelX_));
}

int Win32FrontEnd::Py(int twips) const {
    return static_cast<int>(std::lround(twips / twipsPerPixelY_));
}

void Win32FrontEnd::CreateForm() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    RegisterClasses(instance);
    Form& form = bound_.form;
    owner_ = CreateWindowExW(0, kOwnerClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance,
                             nullptr);

    // The client area is fixed in twips; the frame goes around it.
    const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    const DWORD exStyle = WS_EX_CONTROLPARENT;
    RECT r{Px(form.Left()), Py(form.Top()), Px(form.Left()) + Px(form.ScaleWidth()),
           Py(form.Top()) + Py(form.ScaleHeight())};
    AdjustWindowRectEx(&r, style, FALSE, exStyle);
    window_ =
        CreateWindowExW(exStyle, kFormClass, Wide(form.Caption()).c_str(), style, r.left, r.top,
                        r.right - r.left, r.bottom - r.top, owner_, nullptr, instance, this);
    dialogs_.SetMenuOwner(window_);
    form.SetHWnd(NumberOf(window_));

    // The layout is fixed in twips; a small font keeps every caption inside its control.
    font_ = CreateFontW(-std::max(8, Py(150)), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                        DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                        DEFAULT_PITCH | FF_SWISS, L"Tahoma");
    CreateIcon();

    tooltip_ =
        CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                        WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr, instance, nullptr);
    SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, 400);

    form.Observe([this] {
        const Picture& p = bound_.form.Picture_();
        // Shown at once, while the program holds it: a picture is loaded and let go within one
        // handler, so waiting for the message loop would never show it.
        if (IsWindowVisible(window_)) {
            InvalidateRect(window_, nullptr, FALSE);
            if (!p.Empty())
                UpdateWindow(window_);
        }
        ScheduleWindowSync();
    });
    form.ObserveRepaint([this] {
        RenderPending();
        if (IsWindowVisible(window_))
            RedrawWindow(window_, nullptr, nullptr,
                         RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    });
}

void Win32FrontEnd::CreateIcon() {
    Form& form = bound_.form;
    icon_ = IconOf(form.Icon());
    if (!icon_)
        return;
    SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
    // The icon's number for the notification area is its handle's, as with window handles.
    const auto number = static_cast<std::uint32_t>(reinterpret_cast<UINT_PTR>(icon_));
    tray_.RegisterIcon(number, icon_);
    form.SetHIcon(number);
}

void Win32FrontEnd::CreateControls() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    controls_.reserve(bound_.controls.size());
    for (Control* c : bound_.controls) {
        const std::size_t index = controls_.size();
        controls_.push_back(Bound{c, nullptr, {}, false, {}});
        Bound& b = controls_.back();
        const wchar_t* cls = nullptr;
        DWORD style = WS_CHILD | WS_CLIPSIBLINGS | WS_GROUP;
        DWORD exStyle = 0;
        bool subclass = false;
        switch (c->Kind()) {
            case Control::Kind::CommandButton:
                // Drawn here, so that the caption wraps across the whole face as the layout needs.
                cls = WC_BUTTONW;
                style |= BS_OWNERDRAW | BS_MULTILINE | BS_CENTER | BS_VCENTER;
                break;
            case Control::Kind::CheckBox:
                cls = WC_BUTTONW;
                style |= BS_CHECKBOX;
                break;
            case Control::Kind::Label:
                cls = WC_STATICW;
                style |= SS_NOTIFY | SS_NOPREFIX |
                         (static_cast<Label*>(c)->Centered() ? SS_CENTER : SS_LEFT);
                break;
            case Control::Kind::TextBox:
                cls = WC_EDITW;
                style |= ES_AUTOHSCROLL | (static_cast<TextBox*>(c)->Centered() ? ES_CENTER : 0);
                exStyle |= WS_EX_CLIENTEDGE;
                break;
            case Control::Kind::Slider:
                cls = TRACKBAR_CLASSW;
                style |= TBS_HORZ | TBS_BOTTOM | TBS_AUTOTICKS;
                subclass = true;  // tells a click from a change
                break;
            case Control::Kind::ListBox:
            case Control::Kind::FileList:
                cls = WC_LISTBOXW;
                style |= LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL;
                exStyle |= WS_EX_CLIENTEDGE;
                break;
            case Control::Kind::DirectoryList:
                cls = WC_LISTBOXW;
                style |= LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL;
                exStyle |= WS_EX_CLIENTEDGE;
                subclass = true;  // Enter opens, as a double click does
                break;
            case Control::Kind::DriveList:
                cls = WC_COMBOBOXW;
                style |= CBS_DROPDOWNLIST | WS_VSCROLL;
                break;
            case Control::Kind::Timer:
            case Control::Kind::Menu:
                continue;
        }
        if (c->TabIndex() != Control::NoTabStop && c->Kind() != Control::Kind::Label)
            style |= WS_TABSTOP;
        const TwipRect& g = c->Geometry();
        // A drop-down list's height is that of its field and its open list together.
        const int height =
            c->Kind() == Control::Kind::DriveList ? Py(g.height) + Py(2400) : Py(g.height);
        b.hwnd = CreateWindowExW(
            exStyle, cls, L"", style, Px(g.left), Py(g.top), Px(g.width), height, window_,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstControlId + index)), instance,
            nullptr);
        SendMessageW(b.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        if (subclass)
            SetWindowSubclass(b.hwnd, ChildProc, index, reinterpret_cast<DWORD_PTR>(this));
        HWND w = b.hwnd;

        switch (c->Kind()) {
            case Control::Kind::CommandButton:
            case Control::Kind::Label:
                b.render = [w, c] {
                    auto* captioned = static_cast<CaptionedControl*>(c);
                    SetText(w, captioned->Caption());
                    if (c->Kind() == Control::Kind::Label) {
                        LONG_PTR s = GetWindowLongPtrW(w, GWL_STYLE) & ~LONG_PTR{SS_TYPEMASK};
                        s |= captioned->Centered() ? SS_CENTER : SS_LEFT;
                        if (s != GetWindowLongPtrW(w, GWL_STYLE)) {
                            SetWindowLongPtrW(w, GWL_STYLE, s);
                            InvalidateRect(w, nullptr, TRUE);
                        }
                    }
                };
                break;
            case Control::Kind::CheckBox:
                b.render = [w, c] {
                    auto* check = static_cast<CheckBox*>(c);
                    SetText(w, check->Caption());
                    SendMessageW(w, BM_SETCHECK,
                                 check->Value() == CheckBox::Checked  ? BST_CHECKED
                                 : check->Value() == CheckBox::Grayed ? BST_INDETERMINATE
                                                                      : BST_UNCHECKED,
                                 0);
                };
                break;
            case Control::Kind::TextBox:
                b.render = [w, c] {
                    auto* box = static_cast<TextBox*>(c);
                    SetText(w, box->Text());
                    LONG_PTR s = GetWindowLongPtrW(w, GWL_STYLE) & ~LONG_PTR{ES_CENTER | ES_RIGHT};
                    s |= box->Centered() ? ES_CENTER : ES_LEFT;
                    SetWindowLongPtrW(w, GWL_STYLE, s);
                };
                break;
            case Control::Kind::Slider:
                SendMessageW(w, TBM_SETTICFREQ, 5, 0);
                SendMessageW(w, TBM_SETPAGESIZE, 0, 5);
                b.render = [w, c] {
                    auto* slider = static_cast<Slider*>(c);
                    SendMessageW(w, TBM_SETRANGEMIN, FALSE, slider->Min());
                    SendMessageW(w, TBM_SETRANGEMAX, FALSE, slider->Max());
                    SendMessageW(w, TBM_SETTICFREQ, 5, 0);
                    SendMessageW(w, TBM_SETPOS, TRUE, slider->Value());
                };
                break;
            case Control::Kind::ListBox:
                b.render = [w, c] {
                    auto* list = static_cast<ListBox*>(c);
                    ShowLines(w, LinesOf(*list), list->ListIndex());
                };
                break;
            case Control::Kind::FileList:
                b.render = [w, c] {
                    auto* files = static_cast<FileList*>(c);
                    ShowLines(w, LinesOf(*files), files->ListIndex());
                };
                break;
            case Control::Kind::DriveList:
                SendMessageW(w, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1),
                             std::max(8, Py(g.height) - 6));
                b.render = [w, c] {
                    auto* drives = static_cast<DriveList*>(c);
                    SendMessageW(w, CB_RESETCONTENT, 0, 0);
                    for (const std::string& d : drives->Drives())
                        SendMessageW(w, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(d).c_str()));
                    const std::wstring current = Wide(drives->Drive());
                    SendMessageW(w, CB_SETCURSEL,
                                 static_cast<WPARAM>(
                                     SendMessageW(w, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                  reinterpret_cast<LPARAM>(current.c_str()))),
                                 0);
                };
                break;
            case Control::Kind::DirectoryList:
                b.render = [this, index] {
                    Bound& me = controls_[index];
                    auto* dirs = static_cast<DirectoryList*>(me.control);
                    // A new highlight alone keeps the lines: rebuilding them between the two
                    // clicks of a double click would lose it.
                    std::vector<std::string> paths;
                    for (const DirectoryList::Entry& e : dirs->Entries())
                        paths.push_back(std::to_string(e.depth) + (e.onChain ? "+" : "-") + e.path);
                    if (paths != me.shown) {
                        std::vector<std::wstring> lines;
                        for (const DirectoryList::Entry& e : dirs->Entries())
                            lines.push_back(
                                std::wstring(static_cast<std::size_t>(e.depth) * 2, L' ') +
                                Wide(e.name));
                        ShowLines(me.hwnd, lines, dirs->Highlighted());
                        me.shown = std::move(paths);
                    }
                    SendMessageW(me.hwnd, LB_SETCURSEL, static_cast<WPARAM>(dirs->Highlighted()),
                                 0);
                };
                break;
            case Control::Kind::Timer:
            case Control::Kind::Menu:
                break;
        }

        TTTOOLINFOW tool{};
        tool.cbSize = kTooltipSize;
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = window_;
        tool.uId = reinterpret_cast<UINT_PTR>(w);
        tool.lpszText = const_cast<wchar_t*>(L"");
        SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));

        auto render = std::move(b.render);
        b.render = [this, w, c, render] {
            rendering_ = true;
            render();
            rendering_ = false;
            std::wstring tip = Wide(c->ToolTipText());
            TTTOOLINFOW t{};
            t.cbSize = kTooltipSize;
            t.uFlags = TTF_IDISHWND;
            t.hwnd = window_;
            t.uId = reinterpret_cast<UINT_PTR>(w);
            t.lpszText = tip.data();
            SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&t));
            EnableWindow(w, c->Enabled());
            ShowWindow(w, c->Visible() ? SW_SHOWNA : SW_HIDE);
        };
        c->Observe([this, index] { ScheduleRender(index); });
        controls_[index].render();
    }

    // The stacking order is the tab order (keyboard navigation follows it): the controls by tab
    // index from the top, so the file list lies above the controls that it overlaps; labels at
    // the bottom, a small one above a large one that it shares its place with, and a check box
    // above its label.
    std::vector<const Bound*> order;
    for (const Bound& b : controls_)
        if (b.hwnd)
            order.push_back(&b);
    auto key = [](const Bound* b) {
        const Control& c = *b->control;
        const bool label = c.Kind() == Control::Kind::Label;
        const long area = static_cast<long>(c.Geometry().width) * c.Geometry().height;
        const int tab = c.TabIndex() == Control::NoTabStop ? 1 << 30 : c.TabIndex();
        return std::make_tuple(label, label ? area : 0L, tab);
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](const Bound* a, const Bound* b) { return key(a) < key(b); });
    HWND above = HWND_TOP;
    for (const Bound* b : order) {
        SetWindowPos(b->hwnd, above, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
        above = b->hwnd;
    }
}

void Win32FrontEnd::ScheduleRender(std::size_t index) {
    // A handler may change a control many times in a row (a folder list loading thousands of
    // entries); the control is drawn once, from the state it ends with.
    controls_[index].dirty = true;
    if (renderPending_)
        return;
    renderPending_ = true;
    PostMessageW(window_, kRenderMessage, 0, 0);
}

void Win32FrontEnd::RenderPending() {
    renderPending_ = false;
    for (Bound& b : controls_) {
        if (!b.dirty)
            continue;
        b.dirty = false;
        b.render();
    }
}

void Win32FrontEnd::ScheduleWindowSync() {
    // Start-up shows the minimised window and hides it again at once; applying only the state
    // that results keeps the window from flashing up.
    if (syncPending_)
        return;
    syncPending_ = true;
    PostMessageW(window_, kSyncMessage, 0, 0);
}

void Win32FrontEnd::SyncWindow() {
    syncPending_ = false;
    Form& form = bound_.form;
    SetText(window_, form.Caption());
    applying_ = true;
    if (form.Closed()) {
        ShowWindow(window_, SW_HIDE);
        PostQuitMessage(0);
        applying_ = false;
        return;
    }
    const int wanted = form.WindowState() == Form::Minimized   ? SW_MINIMIZE
                       : form.WindowState() == Form::Maximized ? SW_MAXIMIZE
                                                               : SW_RESTORE;
    const bool shownAsWanted = form.WindowState() == Form::Minimized ? IsIconic(window_)
                               : form.WindowState() == Form::Maximized
                                   ? IsZoomed(window_)
                                   : !IsIconic(window_) && !IsZoomed(window_);
    if (!form.Visible()) {
        ShowWindow(window_, SW_HIDE);
    } else if (!IsWindowVisible(window_)) {
        // Owned by a hidden window, the form has no taskbar button.
        SetWindowLongPtrW(window_, GWLP_HWNDPARENT,
                          form.ShowInTaskbar() ? 0 : reinterpret_cast<LONG_PTR>(owner_));
        ShowWindow(window_, form.WindowState() == Form::Minimized   ? SW_SHOWMINNOACTIVE
                            : form.WindowState() == Form::Maximized ? SW_SHOWMAXIMIZED
                                                                    : SW_SHOWNORMAL);
        if (form.WindowState() != Form::Minimized) {
            SetForegroundWindow(window_);
            BringWindowToTop(window_);
            if (!IsChild(window_, GetFocus()))
                SetFocus(GetNextDlgTabItem(window_, nullptr, FALSE));
        }
    } else {
        if (!shownAsWanted)
            ShowWindow(window_, wanted);
        if (fronted_ != form.FrontRequests()) {
            SetForegroundWindow(window_);
            BringWindowToTop(window_);
        }
    }
    fronted_ = form.FrontRequests();
    applying_ = false;
}

void Win32FrontEnd::Paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window_, &ps);
    const Picture& p = bound_.form.Picture_();
    if (!p.Empty()) {
        // Only the part that the window shows is drawn: a picture may be far larger.
        RECT client;
        GetClientRect(window_, &client);
        const int w = std::min<int>(p.width, client.right);
        const int h = std::min<int>(p.height, client.bottom);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = p.width;
        info.bmiHeader.biHeight = -h;  // the first h rows, from the top
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        if (w > 0 && h > 0)
            SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(w), static_cast<DWORD>(h), 0, 0, 0,
                              static_cast<UINT>(h), p.pixels.data(), &info, DIB_RGB_COLORS);
    }
    EndPaint(window_, &ps);
}

void Win32FrontEnd::Command(std::size_t index, unsigned code) {
    if (index >= controls_.size() || rendering_)
        return;
    Control* c = controls_[index].control;
    HWND w = controls_[index].hwnd;
    switch (c->Kind()) {
        case Control::Kind::CommandButton:
            if (code == BN_CLICKED)
                static_cast<CommandButton*>(c)->UserClick();
            break;
        case Control::Kind::CheckBox:
            if (code == BN_CLICKED)
                static_cast<CheckBox*>(c)->UserClick();
            break;
        case Control::Kind::TextBox:
            if (code == EN_CHANGE)
                static_cast<TextBox*>(c)->SetText(Utf8(WindowText(w)));
            break;
        case Control::Kind::ListBox: {
            auto* list = static_cast<ListBox*>(c);
            const int row = Selected(w);
            if (code == LBN_SELCHANGE && row < list->ListCount())
                list->SetListIndex(row);
            break;
        }
        case Control::Kind::FileList:
            if (code == LBN_SELCHANGE && Selected(w) >= 0)
                static_cast<FileList*>(c)->UserClick(Selected(w));
            break;
        case Control::Kind::DirectoryList:
            if (code == LBN_SELCHANGE && Selected(w) >= 0)
                static_cast<DirectoryList*>(c)->UserHighlight(Selected(w));
            else if (code == LBN_DBLCLK && Selected(w) >= 0)
                static_cast<DirectoryList*>(c)->UserOpen(Selected(w));
            break;
        case Control::Kind::DriveList:
            if (code == CBN_SELCHANGE) {
                const LRESULT i = SendMessageW(w, CB_GETCURSEL, 0, 0);
                if (i < 0)
                    break;
                std::wstring text(
                    static_cast<std::size_t>(SendMessageW(w, CB_GETLBTEXTLEN, i, 0)) + 1, L'\0');
                text.resize(static_cast<std::size_t>(
                    SendMessageW(w, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data()))));
                static_cast<DriveList*>(c)->SetDrive(Utf8(text));
            }
            break;
        default:
            break;
    }
}

std::intptr_t Win32FrontEnd::Handle(HWND w, unsigned message, std::uintptr_t wParam,
                                    std::intptr_t lParam) {
    if (w != window_)  // the form is being created
        return DefWindowProcW(w, message, wParam, lParam);
    try {
        switch (message) {
            case WM_COMMAND:
                if (lParam != 0)
                    Command(static_cast<std::size_t>(LOWORD(wParam)) - kFirstControlId,
                            HIWORD(wParam));
                return 0;
            case WM_HSCROLL:
                for (Bound& b : controls_)
                    if (b.hwnd == reinterpret_cast<HWND>(lParam) && !rendering_) {
                        auto* slider = static_cast<Slider*>(b.control);
                        const int v = static_cast<int>(SendMessageW(b.hwnd, TBM_GETPOS, 0, 0));
                        if (v != slider->Value())
                            slider->UserSetValue(v, false);
                    }
                return 0;
            case WM_CTLCOLORSTATIC: {
                HDC dc = reinterpret_cast<HDC>(wParam);
                SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
                for (const Bound& b : controls_)
                    if (b.hwnd == reinterpret_cast<HWND>(lParam) &&
                        b.control->Kind() == Control::Kind::Label)
                        SetTextColor(dc, ColorOf(static_cast<Label*>(b.control)->ForeColor()));
                return reinterpret_cast<std::intptr_t>(GetSysColorBrush(COLOR_BTNFACE));
            }
            case WM_DRAWITEM:
                DrawButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
                return TRUE;
            case WM_MOUSEMOVE: {
                // The notification area's messages arrive here too, with the mouse message on
                // the icon as the horizontal coordinate; the form's handler tells them apart.
                if (InSendMessage())
                    ReplyMessage(0);
                const short button = static_cast<short>(((wParam & MK_LBUTTON) ? 1 : 0) |
                                                        ((wParam & MK_RBUTTON) ? 2 : 0) |
                                                        ((wParam & MK_MBUTTON) ? 4 : 0));
                const short shift = static_cast<short>(((wParam & MK_SHIFT) ? 1 : 0) |
                                                       ((wParam & MK_CONTROL) ? 2 : 0) |
                                                       (GetKeyState(VK_MENU) < 0 ? 4 : 0));
                const double x = GET_X_LPARAM(lParam) * twipsPerPixelX_;
                const double y = GET_Y_LPARAM(lParam) * twipsPerPixelY_;
                bound_.form.UserMouseMove(button, shift, static_cast<float>(x),
                                          static_cast<float>(y));
                return 0;
            }
            case WM_SIZE:
                if (!applying_) {
                    const int state = wParam == SIZE_MINIMIZED   ? Form::Minimized
                                      : wParam == SIZE_MAXIMIZED ? Form::Maximized
                                                                 : Form::Normal;
                    if (state != bound_.form.WindowState())
                        bound_.form.UserSetWindowState(state);
                }
                return 0;
            case WM_CLOSE:
                bound_.form.UserClose();  // the form decides; it hides the window when it closes
                return 0;
            case WM_PAINT:
                Paint();
                return 0;
            case WM_TIMER:
                if (wParam >= kFirstTimerId && wParam - kFirstTimerId < timers_.size())
                    timers_[wParam - kFirstTimerId]->Fire();
                return 0;
            case kRenderMessage:
                RenderPending();
                return 0;
            case kSyncMessage:
                SyncWindow();
                return 0;
            default:
                break;
        }
    } catch (...) {
        // Nothing may cross the system's code between here and the message loop; the loop
        // rethrows it.
        if (!escaped_)
            escaped_ = std::current_exception();
        return 0;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

std::intptr_t Win32FrontEnd::HandleChild(std::size_t index, HWND child, unsigned message,
                                         std::uintptr_t wParam, std::intptr_t lParam) {
    Control* c = controls_[index].control;
    try {
        if (c->Kind() == Control::Kind::Slider && message == WM_LBUTTONUP) {
            // A click: the button released over the slider, on the track or at the end of a drag.
            const LRESULT result = DefSubclassProc(child, message, wParam, lParam);
            RECT r;
            GetClientRect(child, &r);
            const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            auto* slider = static_cast<Slider*>(c);
            if (PtInRect(&r, at) && slider->onClick)
                slider->onClick();
            return result;
        }
        if (c->Kind() == Control::Kind::DirectoryList) {
            if (message == WM_GETDLGCODE && lParam &&
                reinterpret_cast<const MSG*>(lParam)->message == WM_KEYDOWN &&
                reinterpret_cast<const MSG*>(lParam)->wParam == VK_RETURN)
                return DLGC_WANTALLKEYS;
            if (message == WM_KEYDOWN && wParam == VK_RETURN) {
                if (Selected(child) >= 0)
                    static_cast<DirectoryList*>(c)->UserOpen(Selected(child));
                return 0;
            }
        }
    } catch (...) {
        if (!escaped_)
            escaped_ = std::current_exception();
        return 0;
    }
    return DefSubclassProc(child, message, wParam, lParam);
}

void Win32FrontEnd::Dispatch(const MSG& message) {
    MSG m = message;
    if (!IsDialogMessageW(window_, &m)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    if (escaped_)
        std::rethrow_exception(std::exchange(escaped_, nullptr));
}

int Win32FrontEnd::Run() {
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) Dispatch(m);
    return static_cast<int>(m.wParam);
}

}  // namespace scenara
