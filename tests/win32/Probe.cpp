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
//
// What it prints goes to the file OUT, whole once it is there: a program started on Wine's
// desktop has no console to print to. The file's last line is the exit status.
#include <cstdio>
#include <cstdlib>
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
        "frame=%ld,%ld,%ld,%ld caption=%s\n",
        hWnd, IsWindowVisible(form) ? 1 : 0, IsIconic(form) ? 1 : 0,
        GetWindow(form, GW_OWNER) ? 1 : 0,
        static_cast<unsigned long>(GetWindowLongPtrW(form, GWL_EXSTYLE)),
        SendMessageW(form, WM_GETICON, ICON_BIG, 0) ? 1 : 0, origin.x, origin.y, client.right,
        client.bottom, window.left, window.top, window.right - window.left,
        window.bottom - window.top, Quoted(Text(form)).c_str());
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

int Menus() {
    int found = 0;
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
            if (ClassOf(w) != "#32768" || !IsWindowVisible(w))
                return TRUE;
            ++*reinterpret_cast<int*>(p);
            auto menu = reinterpret_cast<HMENU>(SendMessageW(w, MN_GETHMENU, 0, 0));
            RECT r;
            GetWindowRect(w, &r);
            std::printf("menu rect=%ld,%ld,%ld,%ld", r.left, r.top, r.right - r.left,
                        r.bottom - r.top);
            for (int i = 0; menu && i < GetMenuItemCount(menu); ++i) {
                wchar_t caption[256] = {};
                GetMenuStringW(menu, static_cast<UINT>(i), caption, 256, MF_BYPOSITION);
                std::printf(" %s%s", Quoted(scenara::Utf8(caption)).c_str(),
                            GetSubMenu(menu, i) ? ">" : "");
            }
            std::printf("\n");
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found ? 0 : 1;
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
            std::printf("dialog title=%s default=%d", Quoted(Text(w)).c_str(),
                        LOWORD(SendMessageW(w, DM_GETDEFID, 0, 0)));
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
    int found = 0;
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
            if (ClassOf(w) != "tooltips_class32" || !IsWindowVisible(w))
                return TRUE;
            ++*reinterpret_cast<int*>(p);
            // WM_GETTEXT, unlike the tooltip's own messages, reaches another process's tooltip:
            // it answers with the text it shows.
            std::printf("tip %s\n", Quoted(Text(w)).c_str());
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found ? 0 : 1;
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
    }
    std::printf("status %d\n", status);
    std::fclose(stdout);
    MoveFileExW(partial.c_str(), out.c_str(), MOVEFILE_REPLACE_EXISTING);
    return status;
}
