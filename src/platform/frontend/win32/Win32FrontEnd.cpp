#include "platform/frontend/win32/Win32FrontEnd.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <tuple>
#include <utility>

#include "platform/frontend/win32/Win32Api.h"
#include "platform/frontend/win32/Win32Controls.h"
#include "platform/system/windows/Utf16.h"
#include "platform/toolkit/TimerDriver.h"
#include "platform/toolkit/UnhandledFailure.h"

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

COLORREF ColorOf(std::uint32_t rgb) {
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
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
    const HGDIOBJ oldFont = SelectObject(
        item.hDC, reinterpret_cast<HFONT>(SendMessageW(item.hwndItem, WM_GETFONT, 0, 0)));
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
    SelectObject(item.hDC, oldFont);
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

// `p` made `size` pixels square by repeating its pixels (nearest neighbour), as its bricks stay
// sharp.
Picture Scaled(const Picture& p, int size) {
    if (p.Empty() || size <= 0 || (size == p.width && size == p.height))
        return p;
    Picture out{size, size, Pixels(static_cast<std::size_t>(size) * size), nullptr, {}};
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            out.pixels[static_cast<std::size_t>(y) * size + x] =
                p.At(x * p.width / size, y * p.height / size);
    return out;
}

}  // namespace

// Drives one Timer control with a window timer whose ticks stay on a fixed grid from the moment
// it was enabled.
class Win32TimerDriver final {
  public:
    Win32TimerDriver(Timer& timer, const Clock& clock, HWND window, UINT_PTR id)
        : window_(window),
          id_(id),
          driver_(
              timer, clock,
              [this](std::int64_t wait) {
                  SetTimer(window_, id_, static_cast<UINT>(wait), nullptr);
              },
              [this] { KillTimer(window_, id_); }, USER_TIMER_MINIMUM) {}
    ~Win32TimerDriver() { KillTimer(window_, id_); }
    Win32TimerDriver(const Win32TimerDriver&) = delete;
    Win32TimerDriver& operator=(const Win32TimerDriver&) = delete;

    void Fire() { driver_.Fire(); }

  private:
    HWND window_;
    UINT_PTR id_;
    TimerDriver driver_;  // last: it arms the window timer at once
};

struct Win32FrontEnd::Bound {
    Control* control = nullptr;
    Win32BoundControl native;
    std::function<void()> render;  // the control's own state and the state every control shares
    bool dirty = false;
    int fontHeight = 0;  // of the font the control has, in pixels
};

Win32FrontEnd::Win32FrontEnd(scenara::Window window, Win32NotifyIcon& tray, Win32Dialogs& dialogs,
                             const Clock& clock)
    : bound_(std::move(window)),
      tray_(tray),
      dialogs_(dialogs),
      clock_(clock),
      twipsPerPixelX_(Win32Screen().TwipsPerPixelX()),
      twipsPerPixelY_(Win32Screen().TwipsPerPixelY()),
      dpi_(static_cast<unsigned>(std::lround(1440.0 / twipsPerPixelY_))) {
    INITCOMMONCONTROLSEX common{sizeof common, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&common);
    CreateForm();
    CreateControls();
    // The monitor that the window opened on may be scaled otherwise than the system is.
    if (const UINT dpi = GetDpiForWindow(window_); dpi != 0 && dpi != dpi_)
        Rescale(dpi, nullptr);
    std::size_t timerIndex = 0;
    for (Control* c : bound_.controls)
        if (Timer* t = TimerOf(*c))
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
    if (bigIcon_ && bigIcon_ != icon_)
        DestroyIcon(bigIcon_);
    if (icon_)
        DestroyIcon(icon_);
    for (const auto& [height, font] : fonts_) DeleteObject(font);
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

    CreateIcon();
    taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");

    tooltip_ =
        CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                        WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr, instance, nullptr);
    SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, 400);

    form.Observe([this] {
        const Picture& p = bound_.form.Picture_();
        // Shown at once, while the program holds it: a picture is loaded and let go within one
        // handler, so waiting for the message loop would never show it. Once it is let go, the
        // window's own background and its controls are drawn over it.
        if (IsWindowVisible(window_)) {
            if (!p.Empty()) {
                InvalidateRect(window_, nullptr, FALSE);
                UpdateWindow(window_);
            } else {
                RedrawWindow(window_, nullptr, nullptr,
                             RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
            }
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
    SetBigIcon();
    SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
    // The icon's number for the notification area is its handle's, as with window handles.
    const auto number = static_cast<std::uint32_t>(reinterpret_cast<UINT_PTR>(icon_));
    tray_.RegisterIcon(number, icon_);
    form.SetHIcon(number);
}

void Win32FrontEnd::SetBigIcon() {
    // The system draws the small icon and the tray's from the picture's own size; the large one
    // is made at the size that the window's scaling asks for.
    const int size = GetSystemMetricsForDpi(SM_CXICON, dpi_);
    const Picture& picture = bound_.form.Icon();
    HICON big = size > 0 && size != picture.width ? IconOf(Scaled(picture, size)) : icon_;
    if (!big)
        big = icon_;
    SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    if (bigIcon_ && bigIcon_ != icon_ && bigIcon_ != big)
        DestroyIcon(bigIcon_);
    bigIcon_ = big;
}

HFONT__* Win32FrontEnd::FontOf(int height) {
    auto f = fonts_.find(height);
    if (f != fonts_.end())
        return f->second;
    HFONT font = CreateFontW(-height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH | FF_SWISS, L"Tahoma");
    fonts_[height] = font;
    return font;
}

int Win32FrontEnd::FontHeight() const {
    // The layout is fixed in twips; a small font keeps the captions inside their controls.
    return std::max(8, Py(150));
}

int Win32FrontEnd::SmallestFontHeight() const {
    return std::min(FontHeight(), MulDiv(kSmallestPoints, static_cast<int>(dpi_), 72));
}

void Win32FrontEnd::FitFont(std::size_t index) {
    Bound& b = controls_[index];
    auto fits = [&](int height) {
        HFONT font = FontOf(height);
        // Measured with the font in place where the window's margins follow it; it is set only
        // when it is another (setting it moves an edit control's caret).
        if (b.native.measuredInPlace && height != b.fontHeight) {
            SendMessageW(b.native.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
            b.fontHeight = height;
        }
        return b.native.fits(font);
    };
    const int before = b.fontHeight;
    int height = FontHeight();
    while (b.native.fits && height > SmallestFontHeight() && !fits(height)) --height;
    if (height != before || b.fontHeight != height) {
        b.fontHeight = height;
        SendMessageW(b.native.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(height)), TRUE);
    }
}

void Win32FrontEnd::Rescale(unsigned dpi, const RECT* suggested) {
    dpi_ = dpi;
    twipsPerPixelX_ = twipsPerPixelY_ = 1440.0 / dpi;
    RECT frame;
    if (suggested) {
        frame = *suggested;
    } else {
        // The client area keeps its place and gets its size in the new scaling.
        POINT origin{0, 0};
        ClientToScreen(window_, &origin);
        const Form& form = bound_.form;
        frame = {origin.x, origin.y, origin.x + Px(form.ScaleWidth()),
                 origin.y + Py(form.ScaleHeight())};
        AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE)),
                                 FALSE, static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE)),
                                 dpi);
    }
    applying_ = true;
    SetWindowPos(window_, nullptr, frame.left, frame.top, frame.right - frame.left,
                 frame.bottom - frame.top, SWP_NOZORDER | SWP_NOACTIVATE);
    // The client area's size is the layout's; a frame whose edges are not those of the new
    // scaling is mended by the difference.
    RECT client;
    GetClientRect(window_, &client);
    const int dx = Px(bound_.form.ScaleWidth()) - client.right;
    const int dy = Py(bound_.form.ScaleHeight()) - client.bottom;
    if (dx != 0 || dy != 0)
        SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left + dx,
                     frame.bottom - frame.top + dy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    applying_ = false;
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        Bound& b = controls_[i];
        if (!b.native.hwnd)
            continue;
        const TwipRect& g = b.control->Geometry();
        SetWindowPos(b.native.hwnd, nullptr, Px(g.left), Py(g.top), Px(g.width), HeightOf(b),
                     SWP_NOZORDER | SWP_NOACTIVATE);
        if (b.native.rescaled)
            b.native.rescaled();
        b.fontHeight = 0;
        FitFont(i);
    }
    SetBigIcon();
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

int Win32FrontEnd::HeightOf(const Bound& b) const {
    return Py(b.control->Geometry().height) + Py(b.native.droppedHeight);
}

void Win32FrontEnd::CreateControls() {
    const Win32ControlSite site{window_, GetModuleHandleW(nullptr), FontOf(FontHeight()),
                                [this](int twips) { return Px(twips); },
                                [this](int twips) { return Py(twips); }};
    controls_.reserve(bound_.controls.size());
    for (Control* c : bound_.controls) {
        const std::size_t index = controls_.size();
        controls_.push_back(
            Bound{c,
                  BindWin32Control(*c, site, kFirstControlId + static_cast<int>(index)),
                  {},
                  false,
                  FontHeight()});
        Bound& b = controls_.back();
        if (!b.native.hwnd)
            continue;
        if (b.native.message)
            SetWindowSubclass(b.native.hwnd, ChildProc, index, reinterpret_cast<DWORD_PTR>(this));
        AddTooltip(b.native.hwnd);
        b.render = [this, w = b.native.hwnd, c, render = b.native.render, index] {
            rendering_ = true;
            render();
            FitFont(index);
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
        b.render();
    }
    StackControls();
}

void Win32FrontEnd::AddTooltip(HWND control) {
    TTTOOLINFOW tool{};
    tool.cbSize = kTooltipSize;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = window_;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = const_cast<wchar_t*>(L"");
    SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void Win32FrontEnd::StackControls() {
    // The stacking order is the tab order (keyboard navigation follows it): the controls by tab
    // index from the top, so the file list lies above the controls that it overlaps; labels at
    // the bottom, a small one above a large one that it shares its place with, and a check box
    // above its label.
    std::vector<const Bound*> order;
    for (const Bound& b : controls_)
        if (b.native.hwnd)
            order.push_back(&b);
    auto key = [](const Bound* b) {
        const Control& c = *b->control;
        const bool label = b->native.label;
        const long area = static_cast<long>(c.Geometry().width) * c.Geometry().height;
        const int tab = c.TabIndex() == Control::NoTabStop ? 1 << 30 : c.TabIndex();
        return std::make_tuple(label, label ? area : 0L, tab);
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](const Bound* a, const Bound* b) { return key(a) < key(b); });
    HWND above = HWND_TOP;
    for (const Bound* b : order) {
        SetWindowPos(b->native.hwnd, above, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
        above = b->native.hwnd;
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
    if (p.Empty()) {
        FillRect(dc, &ps.rcPaint, GetSysColorBrush(COLOR_BTNFACE));
    } else {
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
    if (const auto& command = controls_[index].native.command)
        command(code);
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
                    if (b.native.hwnd == reinterpret_cast<HWND>(lParam) && !rendering_ &&
                        b.native.scrolled)
                        b.native.scrolled();
                return 0;
            case WM_CTLCOLORSTATIC: {
                HDC dc = reinterpret_cast<HDC>(wParam);
                SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
                for (const Bound& b : controls_)
                    if (b.native.hwnd == reinterpret_cast<HWND>(lParam) && b.native.textColor)
                        SetTextColor(dc, ColorOf(b.native.textColor()));
                return reinterpret_cast<std::intptr_t>(GetSysColorBrush(COLOR_BTNFACE));
            }
            case WM_DRAWITEM:
                DrawButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
                return TRUE;
            case Win32NotifyIcon::kCallbackMessage: {
                // The icon's notification, in the form the program asked the notification area
                // for: with WM_MOUSEMOVE, a mouse move whose horizontal pixel coordinate is the
                // mouse message on the icon, in the screen's scaling, which the form's handler
                // decodes with. The window's own mouse moves never take this road.
                if (InSendMessage())
                    ReplyMessage(0);
                const auto asked =
                    tray_.CallbackOf(NumberOf(window_), static_cast<std::uint32_t>(wParam));
                if (asked == WM_MOUSEMOVE) {
                    const double x = LOWORD(lParam) * Win32Screen().TwipsPerPixelX();
                    bound_.form.UserMouseMove(0, 0, static_cast<float>(x), 0.0f);
                }
                return 0;
            }
            case WM_DPICHANGED:
                Rescale(HIWORD(wParam), reinterpret_cast<const RECT*>(lParam));
                return 0;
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
                if (message == taskbarCreated_ && taskbarCreated_ != 0) {
                    // The notification area was made anew (the shell restarted): its icons are
                    // gone, and the window may be hidden with no other way back to it.
                    tray_.AddAgain();
                    return 0;
                }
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
    try {
        if (const std::optional<LRESULT> handled =
                controls_[index].native.message(child, message, wParam, lParam))
            return *handled;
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
    if (escaped_) {
        // What no handler dealt with is told here, and the program goes on.
        Deliver(dialogs_, [e = std::exchange(escaped_, nullptr)] { std::rethrow_exception(e); });
    }
}

int Win32FrontEnd::Run() {
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) Dispatch(m);
    return static_cast<int>(m.wParam);
}

}  // namespace scenara
