/*
 * Gives toolkit controls native Windows child windows and ties the two together with closures.
 * BindWin32Control sends a control through the visitor, whose matching overload creates the window
 * and fills a Win32BoundControl. There, render carries the control's state to the window, while
 * command, scrolled and message carry the user's input back. The closures hold the window handle
 * and a reference to the control, so neither may go away while they are still called. Handlers
 * read the window's present state when they run, and several skip values that have not changed, so
 * that the two directions do not feed each other.
 */
#include "platform/frontend/win32/Win32Controls.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/system/windows/Utf16.h"
#include "platform/toolkit/Controls.h"
#include "platform/toolkit/Menu.h"

namespace scenara {
namespace {

// Shows the lines of a list box control and its selection, keeping the scroll position.
void ShowLines(HWND list, const std::vector<std::wstring>& lines, int selected) {
    // Read before the reset, which scrolls the list back to its first line.
    const LRESULT top = SendMessageW(list, LB_GETTOPINDEX, 0, 0);
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    for (const std::wstring& line : lines)
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    // The scroll position goes in before the selection, because LB_SETCURSEL scrolls further if
    // the selected line would be out of view. A `selected` of -1 clears the selection. Neither
    // message sends LBN_SELCHANGE, so showing lines does not come back as a user's choice.
    SendMessageW(list, LB_SETTOPINDEX, static_cast<WPARAM>(top), 0);
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(selected), 0);
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    // Changes made while redrawing was off are not painted by themselves.
    InvalidateRect(list, nullptr, TRUE);
}

// Serves list boxes and file lists alike: it needs only ListCount() and List(i).
template <class List>
std::vector<std::wstring> LinesOf(const List& list) {
    std::vector<std::wstring> lines;
    lines.reserve(static_cast<std::size_t>(list.ListCount()));
    for (int i = 0; i < list.ListCount(); ++i) lines.push_back(Wide(list.List(i)));
    return lines;
}

// The selected row, or -1 (LB_ERR) when there is none; callers test for that before they use it as
// an index.
int Selected(HWND list) {
    return static_cast<int>(SendMessageW(list, LB_GETCURSEL, 0, 0));
}

// Whether `text`, in `font` and wrapped at its words where `wrap` says so, fits within `width` x
// `height` pixels: no word wider than the width, no more lines than the height holds.
bool TextFits(HWND w, HFONT font, const std::wstring& text, int width, int height, bool wrap) {
    if (text.empty())
        return true;
    HDC dc = GetDC(w);
    const HGDIOBJ old = SelectObject(dc, font);
    RECT r{0, 0, std::max(1, width), 0};
    // DT_CALCRECT draws nothing but sets `r` to the size the text needs. Wrapping cannot split a
    // word, so a longer one widens the rectangle: with a width of 40 and a word of 55 pixels, `r`
    // becomes 55 wide and the text does not fit.
    DrawTextW(dc, text.c_str(), -1, &r,
              DT_CALCRECT | DT_NOPREFIX | (wrap ? DT_WORDBREAK : DT_SINGLELINE));
    // The font must be out of the device context before that is released; it stays the caller's.
    SelectObject(dc, old);
    ReleaseDC(w, dc);
    return r.right - r.left <= width && r.bottom - r.top <= height;
}

// Whether the caption of `c`, wrapped at its words, fits the client area of `w` less `marginX`
// and `marginY` pixels on each side.
std::function<bool(HFONT)> WrappedFits(HWND w, const CaptionedControl& c, int marginX,
                                       int marginY) {
    return [w, &c, marginX, marginY](HFONT font) {
        // Measured at each call, so that the answer follows a resized window or a new caption. A
        // client area of 75 x 25 with margins 3 and 2 leaves 69 x 21 for the text.
        RECT client;
        GetClientRect(w, &client);
        return TextFits(w, font, Wide(c.Caption()), client.right - 2 * marginX,
                        client.bottom - 2 * marginY, true);
    };
}

// Binds one control of each kind: its window and its handlers.
class Binder final : public ControlVisitor {
  public:
    Binder(const Win32ControlSite& site, int id) : site_(site), id_(id) {}

    // The result under construction: Create stores the window in it and also reads `label` and
    // `droppedHeight` from it, so an overload that needs those sets them before it calls Create.
    Win32BoundControl bound;

    void Visit(CommandButton& button) override {
        // Drawn by the form (DrawButton), so that the caption wraps across the whole face as the
        // layout needs.
        const HWND w =
            Create(button, WC_BUTTONW, BS_OWNERDRAW | BS_MULTILINE | BS_CENTER | BS_VCENTER);
        bound.render = [w, &button] { SetText(w, button.Caption()); };
        bound.command = [&button](unsigned code) {
            if (code == BN_CLICKED)
                button.UserClick();
        };
        bound.fits = WrappedFits(w, button, 3, 2);  // within the face's edges, as DrawButton draws
    }

    void Visit(CheckBox& check) override {
        // BS_CHECKBOX does not change its own mark on a click: the click goes to the control, and
        // render shows the value that results.
        const HWND w = Create(check, WC_BUTTONW, BS_CHECKBOX);
        bound.render = [w, &check] {
            SetText(w, check.Caption());
            SendMessageW(w, BM_SETCHECK,
                         check.Value() == CheckBox::Checked  ? BST_CHECKED
                         : check.Value() == CheckBox::Grayed ? BST_INDETERMINATE
                                                             : BST_UNCHECKED,
                         0);
        };
        bound.command = [&check](unsigned code) {
            if (code == BN_CLICKED)
                check.UserClick();
        };
        // The caption keeps the font: it is not meant to show, the control is narrower than it.
    }

    void Visit(Label& label) override {
        bound.label = true;
        // SS_NOTIFY makes a static control report clicks to its parent. SS_NOPREFIX shows "&" as
        // written, matching the DT_NOPREFIX with which TextFits measures.
        const HWND w = Create(label, WC_STATICW,
                              SS_NOTIFY | SS_NOPREFIX | (label.Centered() ? SS_CENTER : SS_LEFT));
        bound.render = [w, &label] {
            SetText(w, label.Caption());
            // Only the type bits are replaced, so SS_NOTIFY, SS_NOPREFIX and the window styles
            // survive. The style is written and the label repainted only when the alignment
            // differs.
            LONG_PTR s = GetWindowLongPtrW(w, GWL_STYLE) & ~LONG_PTR{SS_TYPEMASK};
            s |= label.Centered() ? SS_CENTER : SS_LEFT;
            if (s != GetWindowLongPtrW(w, GWL_STYLE)) {
                SetWindowLongPtrW(w, GWL_STYLE, s);
                InvalidateRect(w, nullptr, TRUE);
            }
        };
        bound.textColor = [&label] { return label.ForeColor(); };
        bound.fits = WrappedFits(w, label, 0, 0);
    }

    void Visit(TextBox& box) override {
        const HWND w = Create(box, WC_EDITW, ES_AUTOHSCROLL | (box.Centered() ? ES_CENTER : 0),
                              WS_EX_CLIENTEDGE);
        bound.render = [w, &box] {
            SetText(w, box.Text());
            LONG_PTR s = GetWindowLongPtrW(w, GWL_STYLE) & ~LONG_PTR{ES_CENTER | ES_RIGHT};
            s |= box.Centered() ? ES_CENTER : ES_LEFT;
            SetWindowLongPtrW(w, GWL_STYLE, s);
        };
        // EN_CHANGE also comes when render sets the text; the control then just receives the text
        // it already has.
        bound.command = [w, &box](unsigned code) {
            if (code == EN_CHANGE)
                box.SetText(Utf8(WindowText(w)));
        };
        // On one line, within the edit control's margins, which follow its font.
        bound.measuredInPlace = true;
        bound.fits = [w, &box](HFONT font) {
            RECT client, r;
            // The width comes from the edit control's formatting rectangle, which leaves out its
            // margins, but the height from the whole client area.
            GetClientRect(w, &client);
            SendMessageW(w, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&r));
            return TextFits(w, font, Wide(box.Caption()), r.right - r.left, client.bottom, false);
        };
    }

    void Visit(Slider& slider) override {
        const HWND w = Create(slider, TRACKBAR_CLASSW, TBS_HORZ | TBS_BOTTOM | TBS_AUTOTICKS);
        SendMessageW(w, TBM_SETTICFREQ, 5, 0);
        SendMessageW(w, TBM_SETPAGESIZE, 0, 5);
        // The range precedes the position, since a trackbar clamps its position to the range:
        // going from 0..10 to 0..60 with value 30, the position sent first would end at 10. The
        // tick frequency is sent again so that the ticks suit the new range.
        bound.render = [w, &slider] {
            SendMessageW(w, TBM_SETRANGEMIN, FALSE, slider.Min());
            SendMessageW(w, TBM_SETRANGEMAX, FALSE, slider.Max());
            SendMessageW(w, TBM_SETTICFREQ, 5, 0);
            SendMessageW(w, TBM_SETPOS, TRUE, slider.Value());
        };
        bound.scrolled = [w, &slider] {
            const int v = static_cast<int>(SendMessageW(w, TBM_GETPOS, 0, 0));
            // A trackbar also notifies when a drag ends, with the position unchanged; that must
            // not count as another change.
            if (v != slider.Value())
                slider.UserSetValue(v, false);
        };
        // Tells a click from a change: a click is the button released over the slider, on the
        // track or at the end of a drag.
        bound.message = [&slider](HWND child, UINT message, WPARAM wParam,
                                  LPARAM lParam) -> std::optional<LRESULT> {
            if (message != WM_LBUTTONUP)
                return std::nullopt;
            // The trackbar handles the release first, so its drag is over and the mouse capture
            // released before onClick runs. The result is returned, which keeps the message from
            // being handled twice.
            const LRESULT result = DefSubclassProc(child, message, wParam, lParam);
            RECT r;
            GetClientRect(child, &r);
            // With the mouse captured, the release may come from outside the window, with negative
            // coordinates; these macros keep the sign. PtInRect leaves out the right and bottom
            // edges: in a client area 100 wide, x = 99 is inside and 100 is not.
            const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            if (PtInRect(&r, at) && slider.onClick)
                slider.onClick();
            return result;
        };
    }

    void Visit(ListBox& list) override {
        const HWND w = CreateList(list);
        bound.render = [w, &list] { ShowLines(w, LinesOf(list), list.ListIndex()); };
        bound.command = [w, &list](unsigned code) {
            const int row = Selected(w);
            if (code == LBN_SELCHANGE && row < list.ListCount())
                list.SetListIndex(row);
        };
    }

    void Visit(FileList& files) override {
        const HWND w = CreateList(files);
        bound.render = [w, &files] { ShowLines(w, LinesOf(files), files.ListIndex()); };
        bound.command = [w, &files](unsigned code) {
            if (code == LBN_SELCHANGE && Selected(w) >= 0)
                files.UserClick(Selected(w));
        };
    }

    void Visit(DirectoryList& dirs) override {
        const HWND w = CreateList(dirs);
        // What the list box shows now, kept between calls of render and shared by copies of it. It
        // starts empty, like the list box itself.
        auto shown = std::make_shared<std::vector<std::string>>();
        bound.render = [w, &dirs, shown] {
            // A new highlight alone keeps the lines: rebuilding them between the two clicks of a
            // double click would lose it.
            std::vector<std::string> paths;
            // One key for each entry, from its depth, chain mark and path: depth 2 on the chain at
            // C:\Temp gives "2+C:\Temp". A change in any of these rebuilds the lines.
            for (const DirectoryList::Entry& e : dirs.Entries())
                paths.push_back(std::to_string(e.depth) + (e.onChain ? "+" : "-") + e.path);
            if (paths != *shown) {
                std::vector<std::wstring> lines;
                // Two spaces for each level show the tree: an entry at depth 3 starts after six.
                for (const DirectoryList::Entry& e : dirs.Entries())
                    lines.push_back(std::wstring(static_cast<std::size_t>(e.depth) * 2, L' ') +
                                    Wide(e.name));
                ShowLines(w, lines, dirs.Highlighted());
                *shown = std::move(paths);
            }
            SendMessageW(w, LB_SETCURSEL, static_cast<WPARAM>(dirs.Highlighted()), 0);
        };
        // A double click first selects, then opens, so UserHighlight may run, and render after it,
        // before LBN_DBLCLK arrives.
        bound.command = [w, &dirs](unsigned code) {
            if (code == LBN_SELCHANGE && Selected(w) >= 0)
                dirs.UserHighlight(Selected(w));
            else if (code == LBN_DBLCLK && Selected(w) >= 0)
                dirs.UserOpen(Selected(w));
        };
        // Enter opens, as a double click does.
        bound.message = [&dirs](HWND child, UINT message, WPARAM wParam,
                                LPARAM lParam) -> std::optional<LRESULT> {
            // Claims Enter from the dialog keyboard handling, which would otherwise press the
            // default button and never pass the key on. `lParam` is null when the query is not
            // about a particular message; that goes to the default handling.
            if (message == WM_GETDLGCODE && lParam &&
                reinterpret_cast<const MSG*>(lParam)->message == WM_KEYDOWN &&
                reinterpret_cast<const MSG*>(lParam)->wParam == VK_RETURN)
                return DLGC_WANTALLKEYS;
            if (message == WM_KEYDOWN && wParam == VK_RETURN) {
                if (Selected(child) >= 0)
                    dirs.UserOpen(Selected(child));
                // Enter is used up even when no row is selected.
                return 0;
            }
            return std::nullopt;
        };
    }

    void Visit(DriveList& drives) override {
        // A drop-down list's height is that of its field and its open list together.
        bound.droppedHeight = 2400;
        const HWND w = Create(drives, WC_COMBOBOXW, CBS_DROPDOWNLIST | WS_VSCROLL);
        // `py` is copied because this function outlives the binder and its reference to the site.
        // Index -1 means the closed field, not the list's rows. A scaled height of 21 gives 15;
        // one of 12 would give 6 and is raised to 8.
        bound.rescaled = [w, &drives, py = site_.py] {
            SendMessageW(w, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1),
                         std::max(8, py(drives.Geometry().height) - 6));
        };
        bound.rescaled();
        bound.render = [w, &drives] {
            SendMessageW(w, CB_RESETCONTENT, 0, 0);
            for (const std::string& d : drives.Drives())
                SendMessageW(w, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(d).c_str()));
            // The reset dropped the selection, so the current drive is found again by its text,
            // searching from the top (-1). If it is not listed, the search gives CB_ERR (-1),
            // which leaves nothing selected.
            const std::wstring current = Wide(drives.Drive());
            SendMessageW(
                w, CB_SETCURSEL,
                static_cast<WPARAM>(SendMessageW(w, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                 reinterpret_cast<LPARAM>(current.c_str()))),
                0);
        };
        bound.command = [w, &drives](unsigned code) {
            if (code != CBN_SELCHANGE)
                return;
            const LRESULT i = SendMessageW(w, CB_GETCURSEL, 0, 0);
            if (i < 0)
                return;
            // The reported length leaves out the terminating null, which CB_GETLBTEXT writes too:
            // "C:" needs a buffer of 3, cut back to 2 afterwards.
            std::wstring text(static_cast<std::size_t>(SendMessageW(w, CB_GETLBTEXTLEN, i, 0)) + 1,
                              L'\0');
            text.resize(static_cast<std::size_t>(
                SendMessageW(w, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data()))));
            drives.SetDrive(Utf8(text));
        };
    }

    // Timers and menu items have no child window, so `bound` stays as it was constructed.
    void Visit(Timer&) override {}
    void Visit(MenuItem&) override {}

  private:
    HWND CreateList(Control& c) {
        // LBS_NOTIFY is what makes the list box send the selection and double-click codes.
        // LBS_NOINTEGRALHEIGHT keeps the height of the layout instead of shrinking it to whole
        // lines.
        return Create(c, WC_LISTBOXW, LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL,
                      WS_EX_CLIENTEDGE);
    }

    // The control's window at its place, in the form's font.
    HWND Create(Control& c, const wchar_t* cls, DWORD kindStyle, DWORD exStyle = 0) {
        // WS_VISIBLE is not among the styles, so the window starts hidden. WS_GROUP on every
        // control keeps the arrow keys from moving the focus to a neighbour.
        DWORD style = WS_CHILD | WS_CLIPSIBLINGS | WS_GROUP | kindStyle;
        if (c.TabIndex() != Control::NoTabStop && !bound.label)
            style |= WS_TABSTOP;
        const TwipRect& g = c.Geometry();
        // For a child window the menu argument carries the control's id, which comes back with its
        // WM_COMMAND messages.
        bound.hwnd = CreateWindowExW(
            exStyle, cls, L"", style, site_.px(g.left), site_.py(g.top), site_.px(g.width),
            site_.py(g.height) + site_.py(bound.droppedHeight), site_.parent,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id_)), site_.instance, nullptr);
        SendMessageW(bound.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(site_.font), FALSE);
        return bound.hwnd;
    }

    const Win32ControlSite& site_;
    int id_;
};

}  // namespace

std::wstring WindowText(HWND w) {
    // One more for the terminating null; the resize then cuts the text to the count really copied,
    // since the length reported beforehand may be too large.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(w)) + 1, L'\0');
    text.resize(
        static_cast<std::size_t>(GetWindowTextW(w, text.data(), static_cast<int>(text.size()))));
    return text;
}

// Leaves an equal text alone: setting it again would move an edit control's caret to the start
// while the user types, and repaint for nothing.
void SetText(HWND w, const std::string& utf8) {
    const std::wstring text = Wide(utf8);
    if (WindowText(w) != text)
        SetWindowTextW(w, text.c_str());
}

// Accept picks the overload for the control's real type. `site` is needed only during the call,
// but `control` must outlive the returned functions.
Win32BoundControl BindWin32Control(Control& control, const Win32ControlSite& site, int id) {
    Binder binder(site, id);
    control.Accept(binder);
    return std::move(binder.bound);
}

}  // namespace scenara
