// Tells what a running program's window shows, as a test reads it: the form and each of its
// controls, one line each, or sends the form a message. Run in the same desktop as the program.
//
//   scenara_win32_probe OUT windows            the form, then its controls in stacking order
//   scenara_win32_probe OUT send MSG WPARAM LPARAM   posts a message to the form
//   scenara_win32_probe OUT menu               the visible popup menus and their entries
//   scenara_win32_probe OUT dialog [PRESS]     the visible dialog boxes, their text and buttons,
//                                              clicking the button captioned PRESS
//   scenara_win32_probe OUT tips               the text of every visible tooltip (the tray's too)
//   scenara_win32_probe OUT wallpaper          the profile's wallpaper setting and the system's
//   scenara_win32_probe OUT untray             removes the form's icon (id 1) from the
//                                              notification area, as a restarted shell has lost it
//   scenara_win32_probe OUT broadcast NAME     posts the registered message NAME to every window
//   scenara_win32_probe OUT taskbar            the taskbar's rectangle
//   scenara_win32_probe OUT version FILE       the version information of the program FILE
//   scenara_win32_probe OUT registry KEY       the text values of the key KEY of HKEY_CURRENT_USER
//   scenara_win32_probe OUT fits               each text of the visible dialog boxes (their
//                                              pages' too, and a tree view's items) and whether
//                                              it fits its control, as the control's font draws it
//
// It reads every rectangle in the screen's own pixels, whatever the display's scaling.
//
// What it prints goes to the file OUT, whole once it is there: a program started on Wine's
// desktop has no console to print to. The file's last line is the exit status.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "platform/frontend/win32/Win32Api.h"
#include "platform/system/windows/Utf16.h"

namespace {

std::string Text(HWND w) {
    // Asked of the window itself: an edit control keeps its text to itself.
    wchar_t buffer[1024] = {};
    SendMessageW(w, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer));
    return scenara::Utf8(buffer);
}

std::string ClassOf(HWND w) {
    wchar_t buffer[256] = {};
    GetClassNameW(w, buffer, 256);
    return scenara::Utf8(buffer);
}

// Escapes line ends so that a caption stays on its line.
std::string Quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else
            out += c;
    }
    return out + "\"";
}

std::string Tooltip(HWND tooltip, HWND form, HWND control) {
    wchar_t buffer[1024] = {};
    TTTOOLINFOW tool{};
    tool.cbSize = offsetof(TTTOOLINFOW, lParam) + sizeof(LPARAM);
    tool.hwnd = form;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = buffer;
    if (!tooltip || !SendMessageW(tooltip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool)))
        return "-";
    SendMessageW(tooltip, TTM_GETTEXTW, 1024, reinterpret_cast<LPARAM>(&tool));
    return scenara::Utf8(buffer);
}

HWND FindForm() {
    return FindWindowW(L"ScenaraForm", nullptr);
}

HWND TooltipOf(HWND form) {
    struct Search {
        HWND form, found;
    } search{form, nullptr};
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            if (ClassOf(w) == "tooltips_class32" && GetWindow(w, GW_OWNER) == s->form) {
                s->found = w;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

int Windows() {
    HWND form = FindForm();
    if (!form)
        return 1;
    RECT window, client;
    GetWindowRect(form, &window);
    GetClientRect(form, &client);
    POINT origin{0, 0};
    ClientToScreen(form, &origin);
    HDC dc = GetDC(nullptr);
    std::printf("dpi %d %d\n", GetDeviceCaps(dc, LOGPIXELSX), GetDeviceCaps(dc, LOGPIXELSY));
    ReleaseDC(nullptr, dc);
    const auto hWnd = static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(form));
    std::printf(
        "form hwnd=%lu visible=%d iconic=%d owner=%d exstyle=%#lx icon=%d client=%ld,%ld,%ld,%ld "
        "frame=%ld,%ld,%ld,%ld face=%06lx dpi=%u caption=%s\n",
        hWnd, IsWindowVisible(form) ? 1 : 0, IsIconic(form) ? 1 : 0,
        GetWindow(form, GW_OWNER) ? 1 : 0,
        static_cast<unsigned long>(GetWindowLongPtrW(form, GWL_EXSTYLE)),
        SendMessageW(form, WM_GETICON, ICON_BIG, 0) ? 1 : 0, origin.x, origin.y, client.right,
        client.bottom, window.left, window.top, window.right - window.left,
        window.bottom - window.top, static_cast<unsigned long>(GetSysColor(COLOR_BTNFACE)),
        GetDpiForWindow(form), Quoted(Text(form)).c_str());
    HWND tooltip = TooltipOf(form);
    for (HWND c = GetWindow(form, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        RECT r;
        GetWindowRect(c, &r);
        POINT at{r.left, r.top};
        ScreenToClient(form, &at);
        std::string extra;
        const std::string cls = ClassOf(c);
        if (cls == "ListBox") {
            const auto n = SendMessageW(c, LB_GETCOUNT, 0, 0);
            extra = " items=" + std::to_string(n) +
                    " selected=" + std::to_string(SendMessageW(c, LB_GETCURSEL, 0, 0));
            for (LRESULT i = 0; i < n && i < 50; ++i) {
                wchar_t line[1024] = {};
                SendMessageW(c, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line));
                extra += " " + Quoted(scenara::Utf8(line));
            }
        } else if (cls == "ComboBox") {
            const auto n = SendMessageW(c, CB_GETCOUNT, 0, 0);
            extra = " items=" + std::to_string(n);
            for (LRESULT i = 0; i < n; ++i) {
                wchar_t line[1024] = {};
                SendMessageW(c, CB_GETLBTEXT, static_cast<WPARAM>(i),
                             reinterpret_cast<LPARAM>(line));
                extra += " " + Quoted(scenara::Utf8(line));
            }
        } else if (cls == "msctls_trackbar32") {
            extra = " min=" + std::to_string(SendMessageW(c, TBM_GETRANGEMIN, 0, 0)) +
                    " max=" + std::to_string(SendMessageW(c, TBM_GETRANGEMAX, 0, 0)) +
                    " pos=" + std::to_string(SendMessageW(c, TBM_GETPOS, 0, 0)) +
                    " ticks=" + std::to_string(SendMessageW(c, TBM_GETNUMTICS, 0, 0));
        } else if (cls == "Button") {
            extra = " checked=" + std::to_string(SendMessageW(c, BM_GETCHECK, 0, 0));
        }
        std::printf(
            "control id=%d class=%s rect=%ld,%ld,%ld,%ld style=%#lx visible=%d enabled=%d "
            "text=%s tip=%s%s\n",
            GetDlgCtrlID(c), cls.c_str(), at.x, at.y, r.right - r.left, r.bottom - r.top,
            static_cast<unsigned long>(GetWindowLongPtrW(c, GWL_STYLE)),
            (GetWindowLongPtrW(c, GWL_STYLE) & WS_VISIBLE) ? 1 : 0, IsWindowEnabled(c) ? 1 : 0,
            Quoted(Text(c)).c_str(), Quoted(Tooltip(tooltip, form, c)).c_str(), extra.c_str());
    }
    std::printf("tray %d\n", FindWindowW(L"Shell_TrayWnd", nullptr) ? 1 : 0);
    return 0;
}

// Calls `show` for each visible top-level window of the class `cls`; 0 when there was one, else 1.
int EachVisible(const char* cls, void (*show)(HWND)) {
    struct Search {
        const char* cls;
        void (*show)(HWND);
        int found;
    } search{cls, show, 0};
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            if (ClassOf(w) == s->cls && IsWindowVisible(w)) {
                ++s->found;
                s->show(w);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found ? 0 : 1;
}

int Menus() {
    return EachVisible("#32768", [](HWND w) {
        auto menu = reinterpret_cast<HMENU>(SendMessageW(w, MN_GETHMENU, 0, 0));
        RECT r;
        GetWindowRect(w, &r);
        std::printf("menu rect=%ld,%ld,%ld,%ld", r.left, r.top, r.right - r.left, r.bottom - r.top);
        for (int i = 0; menu && i < GetMenuItemCount(menu); ++i) {
            wchar_t caption[256] = {};
            GetMenuStringW(menu, static_cast<UINT>(i), caption, 256, MF_BYPOSITION);
            std::printf(" %s%s", Quoted(scenara::Utf8(caption)).c_str(),
                        GetSubMenu(menu, i) ? ">" : "");
        }
        std::printf("\n");
    });
}

int Dialogs(const wchar_t* press) {
    struct Search {
        const wchar_t* press;
        int found;
    } search{press, 0};
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            if (ClassOf(w) != "#32770" || !IsWindowVisible(w))
                return TRUE;
            ++s->found;
            RECT r;
            GetWindowRect(w, &r);
            std::printf("dialog title=%s default=%d rect=%ld,%ld,%ld,%ld", Quoted(Text(w)).c_str(),
                        LOWORD(SendMessageW(w, DM_GETDEFID, 0, 0)), r.left, r.top, r.right - r.left,
                        r.bottom - r.top);
            for (HWND c = GetWindow(w, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
                std::printf(" %s:%s", ClassOf(c).c_str(), Quoted(Text(c)).c_str());
                if (s->press && ClassOf(c) == "Button" && scenara::Wide(Text(c)) == s->press)
                    PostMessageW(c, BM_CLICK, 0, 0);
            }
            std::printf("\n");
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found ? 0 : 1;
}

int Tips() {
    return EachVisible("tooltips_class32", [](HWND w) {
        // WM_GETTEXT, unlike the tooltip's own messages, reaches another process's tooltip: it
        // answers with the text it shows.
        std::printf("tip %s\n", Quoted(Text(w)).c_str());
    });
}

int Wallpaper() {
    wchar_t stored[1024] = {};
    DWORD size = sizeof stored;
    const LSTATUS read = RegGetValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"Wallpaper",
                                      RRF_RT_REG_SZ, nullptr, stored, &size);
    wchar_t current[1024] = {};
    SystemParametersInfoW(SPI_GETDESKWALLPAPER, 1024, current, 0);
    std::printf("registry %s\n",
                Quoted(read == ERROR_SUCCESS ? scenara::Utf8(stored) : "-").c_str());
    std::printf("system %s\n", Quoted(scenara::Utf8(current)).c_str());
    return read == ERROR_SUCCESS ? 0 : 1;
}

int Untray() {
    NOTIFYICONDATAW icon{};
    icon.cbSize = NOTIFYICONDATAW_V1_SIZE;
    icon.hWnd = FindForm();
    icon.uID = 1;
    return icon.hWnd && Shell_NotifyIconW(0x00000002 /* NIM_DELETE */, &icon) ? 0 : 1;
}

int Taskbar() {
    HWND bar = FindWindowW(L"Shell_TrayWnd", nullptr);
    RECT r;
    if (!bar || !GetWindowRect(bar, &r))
        return 1;
    std::printf("taskbar rect=%ld,%ld,%ld,%ld\n", r.left, r.top, r.right - r.left,
                r.bottom - r.top);
    return 0;
}

int Version(const wchar_t* file) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file, &ignored);
    if (size == 0)
        return 1;
    std::string data(size, '\0');
    if (!GetFileVersionInfoW(file, 0, size, data.data()))
        return 1;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed)
        std::printf("fixed %lu.%lu.%lu.%lu\n",
                    static_cast<unsigned long>(HIWORD(fixed->dwFileVersionMS)),
                    static_cast<unsigned long>(LOWORD(fixed->dwFileVersionMS)),
                    static_cast<unsigned long>(HIWORD(fixed->dwFileVersionLS)),
                    static_cast<unsigned long>(LOWORD(fixed->dwFileVersionLS)));
    for (const wchar_t* name : {L"FileVersion", L"ProductVersion", L"ProductName",
                                L"FileDescription", L"CompanyName", L"LegalCopyright"}) {
        wchar_t* value = nullptr;
        const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        if (VerQueryValueW(data.data(), key.c_str(), reinterpret_cast<void**>(&value), &length) &&
            value)
            std::printf("%s %s\n", scenara::Utf8(name).c_str(),
                        Quoted(scenara::Utf8(value)).c_str());
    }
    return 0;
}

// Whether the text of the static or button `w` fits its client area in the control's font: the
// font is read from the other process's handle where GDI lets it be, else it is the one that
// dialog templates name, MS Shell Dlg at 8 points. A push button's caption lies within its edges;
// a check box's after its box. `how` tells which font it was.
bool Fits(HWND w, const std::wstring& text, std::string& how) {
    LOGFONTW font{};
    auto handle = reinterpret_cast<HFONT>(SendMessageW(w, WM_GETFONT, 0, 0));
    if (handle && GetObjectW(handle, sizeof font, &font)) {
        how = "read";
    } else {
        how = "template";
        font = LOGFONTW{};
        font.lfHeight = -MulDiv(8, static_cast<int>(GetDpiForWindow(w)), 72);
        font.lfCharSet = DEFAULT_CHARSET;
        std::wcscpy(font.lfFaceName, L"MS Shell Dlg");
    }
    how += "," + scenara::Utf8(font.lfFaceName) + "," + std::to_string(font.lfHeight);
    RECT client;
    GetClientRect(w, &client);
    const LONG_PTR style = GetWindowLongPtrW(w, GWL_STYLE);
    const bool button = ClassOf(w) == "Button";
    const bool check = button && (style & BS_TYPEMASK) != BS_PUSHBUTTON &&
                       (style & BS_TYPEMASK) != BS_DEFPUSHBUTTON;
    int width = client.right, height = client.bottom;
    if (button && !check) {
        width -= 6;
        height -= 4;
    } else if (check) {
        width -= GetSystemMetrics(SM_CXMENUCHECK) + 4;
    }
    HDC dc = GetDC(w);
    HFONT made = CreateFontIndirectW(&font);
    const HGDIOBJ old = SelectObject(dc, made);
    RECT r{0, 0, std::max(1, width), 0};
    const bool wrap = !button || (style & BS_MULTILINE);
    DrawTextW(dc, text.c_str(), -1, &r,
              DT_CALCRECT | (wrap ? DT_WORDBREAK : DT_SINGLELINE) |
                  ((style & SS_NOPREFIX) && !button ? DT_NOPREFIX : 0));
    SelectObject(dc, old);
    DeleteObject(made);
    ReleaseDC(w, dc);
    return r.right <= width && r.bottom <= height;
}

// The root items of a tree view in another process, with whether each item's text lies within the
// view: read through memory of that process.
void TreeItems(HWND tree) {
    DWORD pid = 0;
    GetWindowThreadProcessId(tree, &pid);
    HANDLE process =
        OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (!process)
        return;
    struct Remote {
        TVITEMW item;
        RECT rect;
        wchar_t text[512];
    };
    auto* remote = static_cast<Remote*>(
        VirtualAllocEx(process, nullptr, sizeof(Remote), MEM_COMMIT, PAGE_READWRITE));
    RECT client;
    GetClientRect(tree, &client);
    for (auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
         item && remote; item = reinterpret_cast<HTREEITEM>(SendMessageW(
                             tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)))) {
        Remote local{};
        local.item.mask = TVIF_TEXT;
        local.item.hItem = item;
        local.item.pszText = remote->text;
        local.item.cchTextMax = 512;
        std::memcpy(&local.rect, &item, sizeof item);  // TVM_GETITEMRECT names its item so
        SIZE_T done = 0;
        WriteProcessMemory(process, remote, &local, sizeof local, &done);
        SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&remote->item));
        SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&remote->rect));
        ReadProcessMemory(process, remote, &local, sizeof local, &done);
        local.text[511] = 0;
        std::printf("text class=SysTreeView32 fits=%d text=%s\n",
                    local.rect.right <= client.right ? 1 : 0,
                    Quoted(scenara::Utf8(local.text)).c_str());
    }
    if (remote)
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    CloseHandle(process);
}

BOOL CALLBACK ShowFit(HWND c, LPARAM) {
    if (!IsWindowVisible(c))
        return TRUE;
    const std::string cls = ClassOf(c);
    if (cls == "SysTreeView32") {
        TreeItems(c);
    } else if (cls == "Static" || cls == "Button") {
        const std::string text = Text(c);
        const LONG_PTR style = GetWindowLongPtrW(c, GWL_STYLE);
        const bool picture = cls == "Static" && ((style & SS_TYPEMASK) == SS_ICON ||
                                                 (style & SS_TYPEMASK) == SS_BITMAP);
        const bool group = cls == "Button" && (style & BS_TYPEMASK) == BS_GROUPBOX;
        std::string how;
        if (!text.empty() && !picture && !group) {
            const bool fits = Fits(c, scenara::Wide(text), how);
            std::printf("text class=%s fits=%d font=%s text=%s\n", cls.c_str(), fits ? 1 : 0,
                        how.c_str(), Quoted(text).c_str());
        }
    }
    return TRUE;
}

int Fitting() {
    return EachVisible("#32770", [](HWND w) {
        std::printf("dialog title=%s\n", Quoted(Text(w)).c_str());
        EnumChildWindows(w, ShowFit, 0);
    });
}

int Registry(const wchar_t* path) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 1;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameSize = 256, type = 0;
        BYTE data[4096] = {};
        DWORD dataSize = sizeof data - sizeof(wchar_t);
        if (RegEnumValueW(key, i, name, &nameSize, nullptr, &type, data, &dataSize) !=
            ERROR_SUCCESS)
            break;
        if (type == REG_SZ)
            std::printf("%s %s\n", scenara::Utf8(name).c_str(),
                        Quoted(scenara::Utf8(reinterpret_cast<const wchar_t*>(data))).c_str());
    }
    RegCloseKey(key);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2)
        return 2;
    const std::wstring out = argv[1];
    const std::wstring partial = out + L".partial";
    if (!_wfreopen(partial.c_str(), L"w", stdout))
        return 3;
    --argc;
    ++argv;
    const std::wstring command = argc > 1 ? argv[1] : L"";
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    int status = 2;
    if (command == L"windows") {
        status = Windows();
    } else if (command == L"send" && argc == 5) {
        HWND form = FindForm();
        if (form) {
            // Posted: the form may answer with a modal loop of its own (a menu, a box).
            PostMessageW(form, static_cast<UINT>(std::wcstoul(argv[2], nullptr, 0)),
                         std::wcstoull(argv[3], nullptr, 0),
                         static_cast<LPARAM>(std::wcstoll(argv[4], nullptr, 0)));
            status = 0;
        } else {
            status = 1;
        }
    } else if (command == L"menu") {
        status = Menus();
    } else if (command == L"dialog") {
        status = Dialogs(argc > 2 ? argv[2] : nullptr);
    } else if (command == L"tips") {
        status = Tips();
    } else if (command == L"wallpaper") {
        status = Wallpaper();
    } else if (command == L"untray") {
        status = Untray();
    } else if (command == L"broadcast" && argc == 3) {
        status = PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(argv[2]), 0, 0) ? 0 : 1;
    } else if (command == L"taskbar") {
        status = Taskbar();
    } else if (command == L"version" && argc == 3) {
        status = Version(argv[2]);
    } else if (command == L"registry" && argc == 3) {
        status = Registry(argv[2]);
    } else if (command == L"fits") {
        status = Fitting();
    }
    std::printf("status %d\n", status);
    std::fclose(stdout);
    MoveFileExW(partial.c_str(), out.c_str(), MOVEFILE_REPLACE_EXISTING);
    return status;
}
