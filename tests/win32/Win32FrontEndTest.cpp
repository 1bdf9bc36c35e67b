// The Win32 front-end under Wine: the window and its native controls as the control table lays
// them out, the user's input turned into the controls' events, the boxes and the popup menu
// answered as a user answers them, the timers, the tray's messages and the wallpaper.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/FrmMain.h"
#include "platform/RuntimeError.h"
#include "platform/desktop/windows/Win32Wallpaper.h"
#include "platform/frontend/headless/HeadlessShell.h"
#include "platform/frontend/headless/MemoryPictureSaver.h"
#include "platform/frontend/win32/Win32Api.h"
#include "platform/frontend/win32/Win32FrontEnd.h"
#include "platform/frontend/win32/Win32Platform.h"
#include "platform/picture/BitmapSaver.h"
#include "platform/picture/Codecs.h"
#include "platform/picture/PictureFile.h"
#include "platform/system/portable/SystemClock.h"
#include "platform/system/windows/Utf16.h"
#include "platform/system/windows/WinFileDeletion.h"
#include "platform/system/windows/WinFileSystem.h"

namespace scenara {
namespace {

using ::testing::ElementsAre;

// Asks for the length first and then trims to the count that GetWindowTextW returns, since the
// length it announces may be larger than the text. The extra character makes room for the
// terminating null, which the count leaves out.
std::string TextOf(HWND w) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(w)) + 1, L'\0');
    text.resize(
        static_cast<std::size_t>(GetWindowTextW(w, text.data(), static_cast<int>(text.size()))));
    return Utf8(text);
}

std::string ClassOf(HWND w) {
    wchar_t name[64] = {};
    GetClassNameW(w, name, 64);
    return Utf8(name);
}

// Runs the message loop for `ms` milliseconds, as the program's own loop would.
void Pump(Win32FrontEnd& frontEnd, int ms, const std::function<bool()>& done = {}) {
    // Runs in rounds until the deadline: empty the queue, ask `done`, then sleep a little. A
    // handler that opens a box or a menu keeps Dispatch from returning until that is closed, so a
    // call can last longer than `ms`.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            if (m.message != WM_QUIT)
                frontEnd.Dispatch(m);
        // Asked after the queue is empty, so `done` sees the state that all waiting messages have
        // left behind. Without a condition the loop runs for the whole time, which the tests use
        // to let unwanted effects show up.
        if (done && done())
            return;
        // Sleeps until a new message comes, but at most 10 ms, so that `done` is asked again even
        // when nothing arrives in this thread's queue.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// The first visible top-level window of `cls` (a box "#32770", a menu "#32768") within `ms`.
HWND WaitForWindow(const wchar_t* cls, int ms = 5000) {
    for (int waited = 0; waited < ms; waited += 20) {
        // A Win32 callback takes a lambda without captures, so the class name and the result
        // travel through the LPARAM in this struct.
        struct Search {
            const wchar_t* cls;
            HWND found;
        } search{cls, nullptr};
        // Looks through the desktop's top-level windows whatever thread made them, so a test's
        // helper thread can find a box that the main thread has opened. Returning FALSE ends the
        // search at the first match.
        EnumWindows(
            [](HWND w, LPARAM p) -> BOOL {
                auto* s = reinterpret_cast<Search*>(p);
                if (IsWindowVisible(w) && ClassOf(w) == Utf8(s->cls)) {
                    s->found = w;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (search.found)
            return search.found;
        Sleep(20);
    }
    return nullptr;
}

// What a box showed: its title, its texts and its buttons.
struct Shown {
    std::string title;
    std::vector<std::string> texts;
    std::vector<std::string> buttons;
    std::string edit;
    int defaultId = 0;
};

// Asks the box for its texts by messages, so the thread that owns the box has to be handling
// messages, as it does in the box's own loop. It must run before the box is answered, because the
// windows are gone afterwards.
Shown Read(HWND box) {
    Shown s;
    s.title = TextOf(box);
    // The reply holds the button's id in its low word and a flag in its high word, so the flag has
    // to be cut off before the id is compared.
    s.defaultId = LOWORD(SendMessageW(box, DM_GETDEFID, 0, 0));
    // Walks the children in their stacking order, which for a dialog is the order they were made
    // in. The tests compare the button captions in this order. Static controls without text, such
    // as one that shows an icon, are left out.
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        const std::string cls = ClassOf(c);
        if (cls == "Button")
            s.buttons.push_back(TextOf(c));
        else if (cls == "Edit")
            s.edit = TextOf(c);
        else if (cls == "Static" && !TextOf(c).empty())
            s.texts.push_back(TextOf(c));
    }
    return s;
}

// Why the text of control `w` does not fit its `width` x `height` pixels in the control's own
// font, measured word by word with GetTextExtentPoint32 and wrapped at blanks where `wrap` says
// so; empty when it fits.
std::string Overflow(HWND w, int width, int height, bool wrap) {
    const std::wstring text = Wide(TextOf(w));
    HDC dc = GetDC(w);
    // A fresh device context carries a default font. The control's own font must be selected or
    // the measured widths mean nothing, and the old one goes back before the context is released.
    const HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(w, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    auto extent = [&](const std::wstring& t) {
        SIZE size{};
        GetTextExtentPoint32W(dc, t.c_str(), static_cast<int>(t.size()), &size);
        return static_cast<int>(size.cx);
    };
    std::vector<std::wstring> words;
    if (wrap) {
        // Cuts at blanks and drops the empty pieces between them: "   Selective  Wallpaper Change"
        // gives the three words "Selective", "Wallpaper" and "Change". When no blank is left,
        // `find` returns npos, which `min` turns into the end of the text.
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = std::min(text.find(L' ', at), text.size());
            if (end > at)
                words.push_back(text.substr(at, end - at));
            at = end + 1;
        }
    } else if (!text.empty()) {
        // Text that may not wrap is measured as one single word, so it fits when its whole length
        // is within the width.
        words.push_back(text);
    }
    std::string why;
    // Counts the lines as a greedy wrap makes them: a word joins the line while the result is
    // still within `width`, otherwise it starts the next one. Empty text has no lines and
    // therefore fits any size.
    int lines = words.empty() ? 0 : 1;
    std::wstring line;
    for (const std::wstring& word : words) {
        // A word wider than the control cannot be saved by wrapping. It also makes the line count
        // below too high, which does no harm because the height is judged only while `why` is
        // still empty.
        if (extent(word) > width)
            why = "\"" + Utf8(word) + "\" is " + std::to_string(extent(word)) + " wide";
        const std::wstring longer = line.empty() ? word : line + L" " + word;
        if (extent(longer) <= width) {
            line = longer;
        } else {
            ++lines;
            line = word;
        }
    }
    // Three lines of 13 pixels need 39, so they overflow a height of 36 and just fit one of 39.
    // The line height is that of the selected font.
    if (why.empty() && lines * metrics.tmHeight > height)
        why = std::to_string(lines) + " lines of " + std::to_string(metrics.tmHeight) + " pixels";
    SelectObject(dc, old);
    ReleaseDC(w, dc);
    return why.empty() ? why : why + " in " + std::to_string(width) + "x" + std::to_string(height);
}

// A user at another desk: waits on its own thread for a box and answers it.
class Answerer {
  public:
    // The thread starts here, before the test opens its box, because the call that opens a modal
    // box does not return until somebody answers it. The wait ends after the five seconds of
    // WaitForWindow, and then `answer` is not run and `answered` stays false.
    explicit Answerer(std::function<void(HWND)> answer, const wchar_t* cls = L"#32770")
        : thread_([this, answer, cls] {
              HWND box = WaitForWindow(cls);
              if (!box)
                  return;
              // Read first: once `answer` has pressed a button, the box and its texts may be gone.
              shown = Read(box);
              answer(box);
              answered = true;
          }) {}
    // Joins even when no box came, which can take the full five seconds. A std::thread that is
    // destroyed while it can still be joined ends the program.
    ~Answerer() { thread_.join(); }

    Shown shown;
    // Set after `shown` is complete, so a test that has seen it true may read `shown` without a
    // lock.
    std::atomic<bool> answered{false};

  private:
    // Must stay the last member: the thread writes `shown` and `answered` as soon as it runs, so
    // both have to be constructed before it.
    std::thread thread_;
};

// Posted rather than sent, so the helper thread does not hang in the call while the box's thread
// runs the button's handler and closes the box.
void Press(HWND box, int id) {
    PostMessageW(GetDlgItem(box, id), BM_CLICK, 0, 0);
}

// Answers every box that opens with OK, keeping what each showed, until it is destroyed.
class EveryBoxAnswerer {
  public:
    // Unlike Answerer it goes on until it is stopped, so one object serves a test in which several
    // handlers open their boxes one after another.
    EveryBoxAnswerer()
        : thread_([this] {
              while (!stop_) {
                  // A short wait, so that `stop_` is looked at again after about 100 ms when no
                  // box opens and the destructor does not have to wait long.
                  HWND box = WaitForWindow(L"#32770", 100);
                  if (!box)
                      continue;
                  {
                      const std::lock_guard lock(mutex_);
                      shown_.push_back(Read(box));
                  }
                  Press(box, IDOK);
                  // Waits for the answered box to vanish before looking for the next one.
                  // Otherwise the same box would be found again and counted twice. After five
                  // seconds it gives up, so a box that stays open cannot block the destructor for
                  // good.
                  for (int waited = 0; IsWindow(box) && IsWindowVisible(box) && waited < 5000;
                       waited += 10)
                      Sleep(10);
              }
          }) {}
    // The flag has to be set before the join, since the thread's loop has no other way to end.
    ~EveryBoxAnswerer() {
        stop_ = true;
        thread_.join();
    }
    // Hands out a copy made under the lock, because the thread may append to the list while the
    // test is counting.
    std::vector<Shown> Boxes() {
        const std::lock_guard lock(mutex_);
        return shown_;
    }

  private:
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Shown> shown_;
    // Declared last, so that the flag, the mutex and the list exist before the thread that uses
    // them starts.
    std::thread thread_;
};

// A store that refuses every write while `refuse` is set, as a full disk does.
class RefusingSettings final : public SettingsStorage {
  public:
    bool refuse = false;
    // Reading is never refused: the program still sees the values stored before `refuse` was set,
    // and only changes to them fail.
    std::optional<std::string> Read(const std::string& app, const std::string& section,
                                    const std::string& key) override {
        return inner_.Read(app, section, key);
    }
    void Write(const std::string& app, const std::string& section, const std::string& key,
               const std::string& value) override {
        if (refuse)
            err::raise(err::DiskFull);
        inner_.Write(app, section, key, value);
    }
    bool Remove(const std::string& app, const std::string& section,
                const std::string& key) override {
        // Removing a key changes the store too, so it fails in the same way as a write.
        if (refuse)
            err::raise(err::DiskFull);
        return inner_.Remove(app, section, key);
    }

  private:
    MemorySettingsStorage inner_;
};

// Enter, as typed into the box: the key goes to the control that has the focus.
void PressEnter(HWND box) {
    // GetFocus would tell only the focus of the calling thread, but the box belongs to another
    // one. GetGUIThreadInfo answers for the box's thread and needs `cbSize` filled in. When no
    // window there has the focus, the key goes to the box itself.
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(box, nullptr), &info);
    HWND target = info.hwndFocus ? info.hwndFocus : box;
    // The last argument is the usual one of a key message: repeat count 1 in the low word and
    // Enter's scan code 0x1C above it. The release has its two top bits set as well, for a key
    // that was down and is now let go.
    PostMessageW(target, WM_KEYDOWN, VK_RETURN, 0x001C0001);
    PostMessageW(target, WM_KEYUP, VK_RETURN, static_cast<LPARAM>(0xC01C0001u));
}

// A folder of its own under the temporary folder, removed with what it holds.
class TempFolder {
  public:
    TempFolder() {
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        // The process id keeps test programs that run at the same time apart, and the counter
        // keeps the folders within one program apart. GetTempPathW ends its answer with a
        // backslash, so none is added.
        path_ = Utf8(base) + "scenara-win32-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(counter_++);
        CreateDirectoryW(Wide(path_).c_str(), nullptr);
    }
    ~TempFolder() {
        std::wstring from = Wide(path_);
        // SHFileOperationW reads a list of names that ends with an empty one. This null together
        // with the one c_str() supplies makes the double end; without it the call would read on
        // past the name.
        from.push_back(L'\0');
        SHFILEOPSTRUCTW op{};
        op.wFunc = FO_DELETE;
        op.pFrom = from.c_str();
        op.fFlags = FOF_NO_UI;
        SHFileOperationW(&op);
    }
    const std::string& Path() const { return path_; }
    // Makes one level only, so a parent must be made before its child, as with "beta" and then
    // "beta\\inner".
    std::string Make(const std::string& name) const {
        const std::string p = path_ + "\\" + name;
        CreateDirectoryW(Wide(p).c_str(), nullptr);
        return p;
    }

  private:
    static inline int counter_ = 0;
    std::string path_;
};

// The program's window on the real Win32 parts, with its settings in memory and a wallpaper
// that records (the desktop's own is tested on its own below).
class ProgramWindow : public ::testing::Test {
  protected:
    // The form gets its platform first, then the front-end makes the window for the bound form,
    // and only then is the form loaded, so what Load does already meets a real window. The pump
    // lets the messages of the start pass before the test begins.
    ProgramWindow()
        : frm_(Platform{clock_, dialogs_, screen_, fileSystem_, settings_, tray_, foreground_,
                        loader_, saver_, wallpaper_, random_, processStart_, fileDeletion_}),
          frontEnd_(frm_.Bound(), tray_, dialogs_, clock_) {
        frm_.form.Load();
        Pump(frontEnd_, 200);
    }
    // Leaves through the program's own Exit entry while all members are still alive. A test that
    // has already closed the form must not close it a second time.
    ~ProgramWindow() override {
        if (!frm_.form.Closed())
            frm_.mPopExit_Click();
    }

    HWND Form() const { return frontEnd_.Window(); }
    // The native control of the control at `row` of the window's table.
    HWND ControlAt(std::size_t row) const {
        // The ids run from 100 in the order of Controls(), so row 0 is 100 and row 19 is 119.
        // Other tests turn an id back into a row by subtracting 100.
        return GetDlgItem(Form(), 100 + static_cast<int>(row));
    }
    // Finds the row by the object's address, not by its name, and returns nullptr for a control
    // that is not among the form's. The cast is there because Controls() is called from a const
    // method.
    HWND ControlOf(const Control& c) const {
        const auto controls = const_cast<FrmMain&>(frm_).Controls();
        for (std::size_t i = 0; i < controls.size(); ++i)
            if (controls[i] == &c)
                return ControlAt(i);
        return nullptr;
    }
    // The notification area's message for the program's icon (id 1): a mouse message on it.
    void Tray(LPARAM mouseMessage) {
        // Sent, so it returns only when the form has dealt with it. For a message that opens the
        // popup menu, this means after the menu is closed and its entry has run, and another
        // thread has to do the choosing.
        SendMessageW(Form(), Win32NotifyIcon::kCallbackMessage, 1, mouseMessage);
    }
    void Restore() {
        // 514 is WM_LBUTTONUP, a left click on the icon. Pump returns once the window is visible
        // or after 300 ms, and this helper does not report which, so the tests check the
        // visibility themselves.
        Tray(514);
        Pump(frontEnd_, 300, [&] { return IsWindowVisible(Form()) != FALSE; });
    }
    int Px(int twips) const {
        // Rounds to the nearest pixel. At 15 twips to a pixel a width of 1572 twips is 104.8 and
        // becomes 105; cutting it off would give 104.
        return static_cast<int>(std::lround(twips / screen_.TwipsPerPixelX()));
    }
    int Py(int twips) const {
        return static_cast<int>(std::lround(twips / screen_.TwipsPerPixelY()));
    }

    // The order of the members matters. The platform's parts come before `frm_`, which is built
    // from them, and `frontEnd_` comes last, as it is built from the form. Destruction runs the
    // other way, so the front-end goes first.
    SystemClock clock_;
    Win32Dialogs dialogs_;
    Win32Screen screen_;
    WinFileSystem fileSystem_;
    RefusingSettings settings_;
    Win32NotifyIcon tray_;
    Win32Foreground foreground_;
    picture::PictureFileLoader loader_{picture::LinkedCodecs()};
    MemoryPictureSaver saver_;
    RecordingWallpaper wallpaper_;
    ScriptedRandom random_;
    ScriptedProcessStart processStart_;
    WinFileDeletion fileDeletion_;
    FrmMain frm_;
    Win32FrontEnd frontEnd_;
};

// One expected control. The rows stand in the order of FrmMain::Controls(), so an index into the
// table also selects the control object and, plus 100, the native control's id. A row put in the
// wrong place fails at the check of the names.
struct Row {
    const char* name;
    const char* cls;
    TwipRect twips;
    DWORD style;  // style bits the control must have beyond its kind
};

// The control table, as native controls of their kinds.
const Row kTable[] = {
    {"CmdChange", "Button", {120, 120, 1572, 612}, BS_MULTILINE | WS_TABSTOP},
    {"cmdScreenShow", "Button", {1800, 120, 492, 372}, BS_MULTILINE | WS_TABSTOP},
    {"CmdSelectChange", "Button", {2400, 120, 1572, 612}, BS_MULTILINE | WS_TABSTOP},
    {"Label3", "Static", {4080, 120, 612, 612}, 0},
    {"Check1Change", "Button", {4560, 360, 132, 252}, BS_CHECKBOX | WS_TABSTOP},
    {"txtPeriod", "Edit", {1800, 600, 492, 288}, ES_CENTER | WS_TABSTOP},
    {"SliderMinutestoWait", "msctls_trackbar32", {120, 840, 4572, 372}, TBS_AUTOTICKS | WS_TABSTOP},
    {"Label1", "Static", {240, 1200, 132, 252}, SS_CENTER},
    {"Label3Slider", "Static", {240, 1200, 4332, 252}, SS_CENTER},
    {"Label20", "Static", {4320, 1200, 252, 252}, SS_CENTER},
    {"lstDrive", "ComboBox", {120, 1440, 4572, 288}, CBS_DROPDOWNLIST | WS_TABSTOP},
    {"lstDirectory", "ListBox", {120, 1800, 4572, 1152}, LBS_NOTIFY | WS_TABSTOP},
    {"CmdAdd", "Button", {120, 3000, 612, 372}, BS_MULTILINE | WS_TABSTOP},
    {"Label2", "Static", {840, 3000, 612, 372}, 0},
    {"txtNoOfFolders", "Edit", {1440, 3000, 372, 288}, ES_CENTER | WS_TABSTOP},
    {"lblRFList", "Static", {2040, 3000, 1692, 492}, SS_CENTER},
    {"CmdRemove", "Button", {3840, 3000, 852, 372}, BS_MULTILINE | WS_TABSTOP},
    {"ListFolders", "ListBox", {120, 3480, 4572, 816}, LBS_NOTIFY | WS_TABSTOP},
    {"Label4", "Static", {120, 4560, 4452, 252}, SS_CENTER},
    {"lstFile", "ListBox", {120, 3000, 4572, 1800}, LBS_NOTIFY | WS_TABSTOP},
};

// A store that refuses every write, behind the slider, the once box, Add and Remove used on
// their native controls: each failure is shown in its box, and the program goes on.
TEST_F(ProgramWindow, RefusedWritesAreShownAndTheProgramGoesOn) {
    // Stores one folder while writing still works and puts the same folder, selected, into the
    // list, so that Remove has something to remove. Refusal is switched on only after this and
    // after the window is shown.
    settings_.Write("Scenara", "WallpaperLocation", "NoOfPaths", "1");
    settings_.Write("Scenara", "WallpaperLocation", "Path 1", "C:\\a");
    frm_.ListFolders.AddItem("C:\\a");
    frm_.ListFolders.SetListIndex(0);
    Restore();
    settings_.refuse = true;
    std::vector<Shown> shown;
    {
        // Lives in a block of its own, so its thread is joined before the boxes are checked.
        EveryBoxAnswerer answerer;
        HWND slider = ControlOf(frm_.SliderMinutestoWait);
        RECT r;
        GetClientRect(slider, &r);
        // The middle of the slider, far from its starting value of 10 in a range of 1 to 100, so
        // the click really moves it.
        const LPARAM at = MAKELPARAM((r.right - r.left) / 2, (r.bottom - r.top) / 2);
        // All the input is posted and then handled inside Pump. The handlers open modal boxes
        // there, and the answerer's thread presses OK on them.
        PostMessageW(slider, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageW(slider, WM_LBUTTONUP, 0, at);
        PostMessageW(ControlOf(frm_.Check1Change), BM_CLICK, 0, 0);
        PostMessageW(ControlOf(frm_.CmdAdd), BM_CLICK, 0, 0);
        PostMessageW(ControlOf(frm_.CmdRemove), BM_CLICK, 0, 0);
        // The slider, the box and Add once each; Remove's step three times.
        Pump(frontEnd_, 20000, [&] { return answerer.Boxes().size() >= 6; });
        // Runs on after the sixth box, so that a seventh one would still be caught and break the
        // exact count below.
        Pump(frontEnd_, 300);
        shown = answerer.Boxes();
    }
    ASSERT_EQ(shown.size(), 6u);
    for (const Shown& box : shown) {
        EXPECT_EQ(box.title, "Scenara");
        EXPECT_THAT(box.texts, ElementsAre("61\r\nDisk full"));
        EXPECT_THAT(box.buttons, ElementsAre("OK"));
    }
    EXPECT_FALSE(frm_.form.Closed());
    EXPECT_TRUE(IsWindowVisible(Form()));
    // The native slider and its control object must still agree after the failed write, and the
    // once box keeps its tick.
    EXPECT_EQ(SendMessageW(ControlOf(frm_.SliderMinutestoWait), TBM_GETPOS, 0, 0),
              frm_.SliderMinutestoWait.Value());
    EXPECT_EQ(frm_.Check1Change.Value(), CheckBox::Checked);
}

TEST_F(ProgramWindow, EveryControlIsANativeControlWhereTheTablePutsIt) {
    const std::vector<Control*> controls = frm_.Controls();
    ASSERT_GE(controls.size(), std::size(kTable));
    HWND tooltip = nullptr;
    // The tooltip window is a top-level window of this thread and not a child of the form, so it
    // is looked up by its class. The callback stores the handle through the LPARAM.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND w, LPARAM p) -> BOOL {
            if (ClassOf(w) == "tooltips_class32")
                *reinterpret_cast<HWND*>(p) = w;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&tooltip));
    ASSERT_NE(tooltip, nullptr);
    for (std::size_t i = 0; i < std::size(kTable); ++i) {
        const Row& row = kTable[i];
        SCOPED_TRACE(row.name);
        const Control& c = *controls[i];
        ASSERT_EQ(c.Name(), row.name);
        HWND w = ControlAt(i);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(ClassOf(w), row.cls);
        RECT r;
        GetWindowRect(w, &r);
        // Turns both corners of the rectangle from screen to client coordinates, since the table's
        // positions are relative to the form's client area.
        MapWindowPoints(nullptr, Form(), reinterpret_cast<POINT*>(&r), 2);
        EXPECT_EQ(r.left, Px(row.twips.left));
        EXPECT_EQ(r.top, Py(row.twips.top));
        EXPECT_EQ(r.right - r.left, Px(row.twips.width));
        EXPECT_EQ(r.bottom - r.top, Py(row.twips.height));
        // Compares just the bits that the row names; a control may have further ones. A row with 0
        // therefore asks for nothing here.
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(w, GWL_STYLE)) & row.style, row.style);
        // What the control shows is the control object's state.
        if (auto* captioned = dynamic_cast<const CaptionedControl*>(&c)) {
            EXPECT_EQ(TextOf(w), captioned->Caption());
        }
        wchar_t tip[512] = {};
        TTTOOLINFOW tool{};
        // The size stops after `lParam` and leaves out the reserved member that follows it,
        // because common controls before version 6 refuse the longer structure.
        tool.cbSize = offsetof(TTTOOLINFOW, lParam) + sizeof(LPARAM);
        tool.hwnd = Form();
        // A tool is found by its owner window and its id together, and here the id is the
        // control's window handle.
        tool.uId = reinterpret_cast<UINT_PTR>(w);
        tool.lpszText = tip;
        ASSERT_TRUE(SendMessageW(tooltip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool)));
        SendMessageW(tooltip, TTM_GETTEXTW, 512, reinterpret_cast<LPARAM>(&tool));
        EXPECT_EQ(Utf8(tip), c.ToolTipText());
        // Reads the control's own style bit. IsWindowVisible would also ask for a visible parent,
        // and the form is still hidden in this test.
        EXPECT_EQ((GetWindowLongPtrW(w, GWL_STYLE) & WS_VISIBLE) != 0, c.Visible());
        EXPECT_EQ(IsWindowEnabled(w) != FALSE, c.Enabled());
    }
    // A few of the captions and states as the user reads them.
    EXPECT_EQ(TextOf(ControlOf(frm_.CmdSelectChange)), "   Selective  Wallpaper Change");
    EXPECT_EQ(TextOf(ControlOf(frm_.txtPeriod)), "10");
    EXPECT_EQ(TextOf(ControlOf(frm_.txtNoOfFolders)), "0");
    EXPECT_FALSE(IsWindowEnabled(ControlOf(frm_.lstFile)));
    HWND slider = ControlOf(frm_.SliderMinutestoWait);
    EXPECT_EQ(SendMessageW(slider, TBM_GETRANGEMIN, 0, 0), 1);
    EXPECT_EQ(SendMessageW(slider, TBM_GETRANGEMAX, 0, 0), 100);
    EXPECT_EQ(SendMessageW(slider, TBM_GETPOS, 0, 0), 10);
    HWND drives = ControlOf(frm_.lstDrive);
    EXPECT_EQ(SendMessageW(drives, CB_GETCOUNT, 0, 0),
              static_cast<LRESULT>(frm_.lstDrive.Drives().size()));
}

TEST_F(ProgramWindow, StartsHiddenWithTheClientAreaTheIconAndNoTaskbarButton) {
    EXPECT_FALSE(IsWindowVisible(Form()));
    EXPECT_EQ(frm_.form.HWnd(), NumberOf(Form()));
    Restore();
    ASSERT_TRUE(IsWindowVisible(Form()));
    EXPECT_FALSE(IsIconic(Form()));
    // Size and position are those of the client area, without frame and caption. At 15 twips to a
    // pixel they are 316 by 324 pixels at 318, 246, as 4776 / 15 = 318.4 and 3684 / 15 = 245.6.
    RECT client;
    GetClientRect(Form(), &client);
    POINT origin{0, 0};
    ClientToScreen(Form(), &origin);
    EXPECT_EQ(client.right, Px(4740));
    EXPECT_EQ(client.bottom, Py(4860));
    EXPECT_EQ(origin.x, Px(4776));
    EXPECT_EQ(origin.y, Py(3684));
    // Owned by a hidden window and no application window: no taskbar button.
    EXPECT_NE(GetWindow(Form(), GW_OWNER), nullptr);
    EXPECT_EQ(GetWindowLongPtrW(Form(), GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);
    // The large icon at the size of the window's scaling (32 pixels at 96 dpi); the small one,
    // which the tray shows too, is the picture itself.
    const int big = GetSystemMetricsForDpi(SM_CXICON, GetDpiForWindow(Form()));
    for (auto [kind, size] : {std::pair{ICON_BIG, big}, std::pair{ICON_SMALL, 32}}) {
        auto icon = reinterpret_cast<HICON>(SendMessageW(Form(), WM_GETICON, kind, 0));
        ASSERT_NE(icon, nullptr);
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bitmap{};
        // GetIconInfo hands out copies of the icon's two bitmaps, which the caller has to delete.
        // The icon itself belongs to the window and is left alone.
        GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
        EXPECT_EQ(bitmap.bmWidth, size);
        EXPECT_EQ(bitmap.bmHeight, size);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        if (kind == ICON_SMALL) {
            // The form keeps the handle as a 32-bit number, so the native handle is cut to that
            // width for the comparison. Windows uses no more than 32 significant bits for such
            // handles.
            EXPECT_EQ(frm_.form.HIcon(),
                      static_cast<std::uint32_t>(reinterpret_cast<UINT_PTR>(icon)));
        }
    }
}

TEST_F(ProgramWindow, TabOrderFollowsTheTabIndexAndTheFileListLiesOnTop) {
    Restore();
    std::vector<std::string> order;
    HWND first = GetNextDlgTabItem(Form(), nullptr, FALSE);
    const std::vector<Control*> controls = frm_.Controls();
    // GetNextDlgTabItem goes round in a circle, so the loop ends when the next control would be
    // the first again; the limit of 30 guards against a circle that never comes back. Disabled
    // controls are passed over, so lstFile, disabled at the start, is not in the order although it
    // is a tab stop.
    for (HWND w = first; w && order.size() < 30; w = GetNextDlgTabItem(Form(), w, FALSE)) {
        order.push_back(controls[static_cast<std::size_t>(GetDlgCtrlID(w) - 100)]->Name());
        if (GetNextDlgTabItem(Form(), w, FALSE) == first)
            break;
    }
    EXPECT_THAT(order,
                ElementsAre("CmdChange", "SliderMinutestoWait", "txtPeriod", "lstDrive",
                            "lstDirectory", "CmdSelectChange", "CmdRemove", "CmdAdd", "ListFolders",
                            "txtNoOfFolders", "Check1Change", "cmdScreenShow"));
    // Above every control that it overlaps, so it is drawn over them when it is shown.
    std::vector<HWND> stacking;
    // The first child is the topmost, so a smaller place in `stacking` means nearer to the user.
    for (HWND w = GetWindow(Form(), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
        stacking.push_back(w);
    auto place = [&](const Control& c) {
        return std::find(stacking.begin(), stacking.end(), ControlOf(c)) - stacking.begin();
    };
    // lstFile covers the twips from 3000 to 4800 downwards, and each of these controls lies at
    // least partly in that band: CmdAdd starts at 3000 and Label4 at 4560.
    for (const Control* under : std::vector<const Control*>{
             &frm_.CmdAdd, &frm_.Label2, &frm_.txtNoOfFolders, &frm_.lblRFList, &frm_.CmdRemove,
             &frm_.ListFolders, &frm_.Label4})
        EXPECT_LT(place(frm_.lstFile), place(*under)) << under->Name();
    // Check1Change starts at 4560, within Label3, which reaches from 4080 to 4692. Label1 and
    // Label20 lie within the ends of Label3Slider. Each small control has to be the upper one or
    // it would be covered.
    EXPECT_LT(place(frm_.Check1Change), place(frm_.Label3));
    EXPECT_LT(place(frm_.Label1), place(frm_.Label3Slider));
    EXPECT_LT(place(frm_.Label20), place(frm_.Label3Slider));
}

TEST_F(ProgramWindow, MinimisingHidesTheWindowAndClosingClosesTheForm) {
    Restore();
    ASSERT_TRUE(IsWindowVisible(Form()));
    ShowWindow(Form(), SW_MINIMIZE);  // as the caption's button does
    Pump(frontEnd_, 300, [&] { return !IsWindowVisible(Form()); });
    EXPECT_EQ(frm_.form.WindowState(), Form::Minimized);
    EXPECT_FALSE(IsWindowVisible(Form()));
    // Brings it back from the minimised state, not merely from the hidden one, hence the check
    // that it is no longer an icon.
    Restore();
    EXPECT_TRUE(IsWindowVisible(Form()));
    EXPECT_FALSE(IsIconic(Form()));
    // The same command that the caption's close button gives. The fixture's destructor then finds
    // the form closed and does not run Exit.
    SendMessageW(Form(), WM_SYSCOMMAND, SC_CLOSE, 0);
    Pump(frontEnd_, 300, [&] { return frm_.form.Closed(); });
    EXPECT_TRUE(frm_.form.Closed());
    EXPECT_FALSE(IsWindowVisible(Form()));
}

TEST_F(ProgramWindow, TrayRightButtonPopsUpTheMenuAndItsEntryRuns) {
    // The shell's notification of WM_RBUTTONUP on the icon. The user opens About with its access
    // key, and answers its box.
    std::vector<std::string> entries;
    std::vector<std::string> screenShow;
    Shown about;
    // Has to be running before Tray(517), because that call stays in the menu's loop until this
    // thread has chosen an entry and answered the box. If no menu or box comes, the thread returns
    // early and the empty results fail the checks below.
    std::thread user([&] {
        HWND menu = WaitForWindow(L"#32768");
        if (!menu)
            return;
        auto hmenu = reinterpret_cast<HMENU>(SendMessageW(menu, MN_GETHMENU, 0, 0));
        for (int i = 0; i < GetMenuItemCount(hmenu); ++i) {
            wchar_t caption[64] = {};
            GetMenuStringW(hmenu, static_cast<UINT>(i), caption, 64, MF_BYPOSITION);
            // A ">" after the caption marks an entry that opens a submenu, whose own entries are
            // collected in `screenShow`.
            entries.push_back(Utf8(caption) + (GetSubMenu(hmenu, i) ? ">" : ""));
            if (HMENU sub = GetSubMenu(hmenu, i))
                for (int j = 0; j < GetMenuItemCount(sub); ++j) {
                    GetMenuStringW(sub, static_cast<UINT>(j), caption, 64, MF_BYPOSITION);
                    screenShow.push_back(Utf8(caption));
                }
        }
        // "a" is the access key of About alone. "d" would not do for such a choice, since Edit and
        // Delete both have it.
        PostMessageW(menu, WM_CHAR, 'a', 0);
        HWND box = WaitForWindow(L"#32770");
        if (!box)
            return;
        about = Read(box);
        Press(box, IDOK);
    });
    Tray(517);
    // After the join, the lists filled by the thread can be read without a lock.
    user.join();
    EXPECT_THAT(entries, ElementsAre("&Restore", "&Change", "E&dit", "&Delete", "Screen Show>",
                                     "&About", "&Exit"));
    EXPECT_THAT(screenShow, ElementsAre("&Start", "Sto&p"));
    EXPECT_THAT(about.title, ::testing::HasSubstr("About"));
    EXPECT_FALSE(about.texts.empty());
    EXPECT_FALSE(IsWindowVisible(Form()));  // a right click restores nothing
}

TEST_F(ProgramWindow, TrayMessagesOtherThanTheClicksDoNothing) {
    // These are WM_MOUSEMOVE, WM_LBUTTONDOWN and WM_RBUTTONDOWN. Clicks count when the button goes
    // up, 514 on the left and 517 on the right.
    for (LPARAM message : {512, 513, 516}) {
        Tray(message);
        Pump(frontEnd_, 100);
        EXPECT_FALSE(IsWindowVisible(Form())) << message;
        EXPECT_EQ(WaitForWindow(L"#32768", 0), nullptr);
    }
    Tray(515);  // a double click restores
    Pump(frontEnd_, 300, [&] { return IsWindowVisible(Form()) != FALSE; });
    EXPECT_TRUE(IsWindowVisible(Form()));
}

TEST_F(ProgramWindow, TheWindowsOwnMouseMovesAreNeverTrayClicks) {
    // Moves that would read as the clicks (514 to 517 pixels across) restore nothing while the
    // window is hidden, and over every column of the shown window open nothing.
    std::atomic<bool> done{false};
    std::atomic<int> menus{0};
    // Counts every popup menu from a second thread and closes it with Escape, as an open menu
    // would hold the main thread in its loop and the test would hang. The pause lets the closing
    // menu vanish, so it is not counted again.
    std::thread watch([&] {
        while (!done) {
            if (HWND menu = WaitForWindow(L"#32768", 50)) {
                ++menus;
                PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
                Sleep(100);
            }
        }
    });
    for (int x = 510; x <= 520; ++x) PostMessageW(Form(), WM_MOUSEMOVE, 0, MAKELPARAM(x, 10));
    Pump(frontEnd_, 200);
    EXPECT_FALSE(IsWindowVisible(Form()));
    Restore();
    ASSERT_TRUE(IsWindowVisible(Form()));
    RECT client;
    GetClientRect(Form(), &client);
    // Covers each pixel column at the top, the middle and the bottom row of the client area: for a
    // width of 316 pixels that is 948 moves.
    for (int x = 0; x < client.right; ++x)
        for (int y : {0, static_cast<int>(client.bottom) / 2, static_cast<int>(client.bottom) - 1})
            PostMessageW(Form(), WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
    Pump(frontEnd_, 500);
    // Set before the join, because the watcher's loop ends on it; after the join `menus` no longer
    // changes.
    done = true;
    watch.join();
    EXPECT_EQ(menus, 0);
    EXPECT_TRUE(IsWindowVisible(Form()));
    EXPECT_EQ(frm_.form.WindowState(), Form::Normal);
}

TEST_F(ProgramWindow, PaintsItsOwnBackgroundOnceThePictureIsLetGo) {
    Restore();
    ASSERT_TRUE(IsWindowVisible(Form()));
    RECT client;
    GetClientRect(Form(), &client);
    // Points of the form itself, between and around the controls.
    const std::vector<POINT> background{
        {2, 2}, {Px(1750), Py(300)}, {Px(4730), Py(4850)}, {Px(100), Py(3400)}, {2, Py(4850)}};
    // Reads what is really on the screen at each point. The points are chosen from the gaps in the
    // table: 1750 twips across, for example, lies between CmdChange, which ends at 1692, and
    // cmdScreenShow, which starts at 1800.
    auto colours = [&] {
        std::vector<COLORREF> seen;
        HDC dc = GetDC(Form());
        for (const POINT& p : background) seen.push_back(GetPixel(dc, p.x, p.y));
        ReleaseDC(Form(), dc);
        return seen;
    };
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    for (COLORREF c : colours()) EXPECT_EQ(c, face);
    // The same colour as the picture's pixels 0xFFE01020, where red is the higher byte; RGB()
    // builds the value with red in the lowest byte, so the two numbers cannot be compared
    // directly.
    const COLORREF red = RGB(0xE0, 0x10, 0x20);
    frm_.form.SetPicture(
        Picture{client.right,
                client.bottom,
                Pixels(static_cast<std::size_t>(client.right) * client.bottom, 0xFFE01020),
                nullptr,
                {}});
    // There is no Pump before this reading, so the picture has to be on the screen when SetPicture
    // returns. The return to the plain background below is given time to pass through the message
    // loop.
    for (COLORREF c : colours()) EXPECT_EQ(c, red) << "while the picture is loaded";
    frm_.form.SetPicture(Picture{});
    Pump(frontEnd_, 300);
    for (COLORREF c : colours()) EXPECT_EQ(c, face) << "once it is let go";
    // The controls are drawn again over it.
    HWND label = ControlOf(frm_.Label2);
    HDC dc = GetDC(label);
    EXPECT_EQ(GetPixel(dc, 1, 1), face);
    ReleaseDC(label, dc);
}

TEST_F(ProgramWindow, TheIconComesBackWhenTheNotificationAreaIsMadeAnew) {
    // The shell side forgets the icon, as a restarted Explorer has; its broadcast brings it back.
    NOTIFYICONDATAW icon{};
    // Deleting needs only the window and the icon's id, which together name an icon, so the oldest
    // and smallest size of the record is enough.
    icon.cbSize = NOTIFYICONDATAW_V1_SIZE;
    icon.hWnd = Form();
    icon.uID = 1;
    // A deletion succeeds only while the icon is there, which makes it a probe as well: the first
    // call removes the icon and the second proves that it is gone.
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &icon));
    ASSERT_FALSE(Shell_NotifyIconW(NIM_DELETE, &icon));
    // RegisterWindowMessageW gives the same number for the same name to every program in the
    // session, so this is the message that the shell's own broadcast carries.
    SendMessageW(Form(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &icon)) << "the icon was added again";
    // The successful probe has just removed the icon again, so it is brought back a second time
    // before the click is tried.
    SendMessageW(Form(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    // Its notifications still reach the form: a left click restores the window.
    Restore();
    EXPECT_TRUE(IsWindowVisible(Form()));
}

// The table's captions in the window at the dpi it was made for and at others it is moved to.
class Scaling : public ProgramWindow, public ::testing::WithParamInterface<int> {
  protected:
    // What does not fit, control by control, in the window laid out for `dpi`; empty when every
    // text fits.
    std::vector<std::string> Overflowing(int dpi) {
        std::vector<std::string> found;
        const std::vector<Control*> controls = frm_.Controls();
        for (std::size_t i = 0; i < std::size(kTable); ++i) {
            const Control& c = *controls[i];
            HWND w = ControlAt(i);
            RECT r;
            GetClientRect(w, &r);
            std::string why;
            switch (c.Kind()) {
                case Control::Kind::CommandButton:
                    // Leaves 6 pixels of the width and 4 of the height for the button's edges,
                    // within which the caption has to stay.
                    why = Overflow(w, r.right - 6, r.bottom - 4, true);
                    break;
                case Control::Kind::Label:
                    why = Overflow(w, r.right, r.bottom, true);
                    break;
                case Control::Kind::TextBox: {
                    RECT shown;
                    // An edit control draws its text in a formatting rectangle narrower than its
                    // client area, so the width is taken from there.
                    SendMessageW(w, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&shown));
                    why = Overflow(w, shown.right - shown.left, r.bottom, false);
                    break;
                }
                default:  // the check box's caption is not meant to show; lists scroll
                    break;
            }
            if (!why.empty())
                found.push_back(c.Name() + ": " + why);
            // The font is checked on controls with a caption; the others go no further than the
            // overflow check.
            if (!dynamic_cast<const CaptionedControl*>(&c))
                continue;
            // The system's family, never below six points.
            LOGFONTW font{};
            GetObjectW(reinterpret_cast<HFONT>(SendMessageW(w, WM_GETFONT, 0, 0)), sizeof font,
                       &font);
            EXPECT_EQ(Utf8(font.lfFaceName), "Tahoma") << c.Name();
            // A negative height is the size of the characters in pixels, so its opposite is
            // compared. Six points are 8 pixels at 96 dpi and 16 at 192.
            EXPECT_GE(-font.lfHeight, MulDiv(6, dpi, 72)) << c.Name();
        }
        return found;
    }
    // The control table in pixels at `dpi`.
    void ExpectLaidOutFor(int dpi) {
        for (std::size_t i = 0; i < std::size(kTable); ++i) {
            const Row& row = kTable[i];
            SCOPED_TRACE(row.name);
            RECT r;
            GetWindowRect(ControlAt(i), &r);
            MapWindowPoints(nullptr, Form(), reinterpret_cast<POINT*>(&r), 2);
            // Converts for the given `dpi` itself, since Px() and Py() use the screen object's
            // scale and not that of the window's new monitor. 1572 twips at 120 dpi make 131
            // pixels, and at 144 dpi 157.2, rounded to 157.
            auto px = [dpi](int twips) {
                return static_cast<int>(std::lround(twips * dpi / 1440.0));
            };
            EXPECT_EQ(r.left, px(row.twips.left));
            EXPECT_EQ(r.top, px(row.twips.top));
            EXPECT_EQ(r.right - r.left, px(row.twips.width));
            // A closed drop-down list takes its height from its font, so the table's height is not
            // required of it here.
            if (std::string(row.cls) != "ComboBox") {
                EXPECT_EQ(r.bottom - r.top, px(row.twips.height));
            }
        }
        RECT client;
        GetClientRect(Form(), &client);
        EXPECT_EQ(client.right, std::lround(4740 * dpi / 1440.0));
        EXPECT_EQ(client.bottom, std::lround(4860 * dpi / 1440.0));
    }
};

TEST_F(Scaling, EveryTextFitsItsControlAtTheSystemsScaling) {
    Restore();
    EXPECT_THAT(Overflowing(static_cast<int>(GetDpiForWindow(Form()))), ::testing::IsEmpty());
}

TEST_P(Scaling, AMonitorOfAnotherScalingLaysTheWindowOutForIt) {
    Restore();
    const UINT before = GetDpiForWindow(Form());
    // Goes to the other scaling and then back, so a size that was rounded from the previous
    // layout, and not taken from the table, would show on the way back.
    for (const int dpi : {GetParam(), static_cast<int>(before)}) {
        SCOPED_TRACE(dpi);
        RECT frame;
        GetWindowRect(Form(), &frame);
        // Builds the rectangle that the system would suggest: the client size at the new dpi,
        // widened by the frame of that dpi. At 120 dpi the client area is 395 by 405 pixels.
        RECT suggested{frame.left, frame.top, frame.left + MulDiv(4740, dpi, 1440),
                       frame.top + MulDiv(4860, dpi, 1440)};
        AdjustWindowRectExForDpi(
            &suggested, static_cast<DWORD>(GetWindowLongPtrW(Form(), GWL_STYLE)), FALSE,
            static_cast<DWORD>(GetWindowLongPtrW(Form(), GWL_EXSTYLE)), static_cast<UINT>(dpi));
        // What Windows sends when a window reaches another monitor: the new dpi in both halves of
        // the first argument and the suggested frame in the second.
        SendMessageW(Form(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                     reinterpret_cast<LPARAM>(&suggested));
        Pump(frontEnd_, 100);
        ExpectLaidOutFor(dpi);
        EXPECT_THAT(Overflowing(dpi), ::testing::IsEmpty());
        // Fetched anew in each round, as the large icon has to be of the new scaling's size after
        // every change.
        auto icon = reinterpret_cast<HICON>(SendMessageW(Form(), WM_GETICON, ICON_BIG, 0));
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bitmap{};
        GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
        EXPECT_EQ(bitmap.bmWidth, GetSystemMetricsForDpi(SM_CXICON, static_cast<UINT>(dpi)));
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
    }
}

// The usual scalings of 100, 125, 150 and 200 percent.
INSTANTIATE_TEST_SUITE_P(Dpi, Scaling, ::testing::Values(96, 120, 144, 192));

TEST_F(ProgramWindow, DirectoryListHighlightsOnAClickAndOpensOnADoubleClickOrEnter) {
    TempFolder root;
    root.Make("alpha");
    const std::string beta = root.Make("beta");
    root.Make("beta\\inner");
    frm_.lstDirectory.SetPath(root.Path());
    Pump(frontEnd_, 100);
    Restore();
    HWND list = ControlOf(frm_.lstDirectory);
    const auto& entries = frm_.lstDirectory.Entries();
    const int betaRow = static_cast<int>(
        std::find_if(entries.begin(), entries.end(),
                     [](const DirectoryList::Entry& e) { return e.name == "beta"; }) -
        entries.begin());
    // `find_if` gives the end when "beta" is not listed; the row would then equal the number of
    // entries, and using it below would read past them.
    ASSERT_LT(betaRow, static_cast<int>(entries.size()));
    wchar_t line[MAX_PATH] = {};
    // Each line is indented by two blanks per level, so an entry of depth 3 starts with six.
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(betaRow), reinterpret_cast<LPARAM>(line));
    EXPECT_EQ(Utf8(line),
              std::string(static_cast<std::size_t>(entries[betaRow].depth) * 2, ' ') + "beta");
    RECT item;
    SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(betaRow),
                 reinterpret_cast<LPARAM>(&item));
    const LPARAM at = MAKELPARAM(item.left + 5, (item.top + item.bottom) / 2);
    // A single click may only move the highlight; the list's path has to stay at the root until
    // the double click.
    SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(list, WM_LBUTTONUP, 0, at);
    Pump(frontEnd_, 100);
    EXPECT_EQ(frm_.lstDirectory.Highlighted(), betaRow);
    EXPECT_EQ(frm_.lstDirectory.Path(), root.Path());
    SendMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    SendMessageW(list, WM_LBUTTONUP, 0, at);
    Pump(frontEnd_, 100);
    EXPECT_EQ(frm_.lstDirectory.Path(), beta);
    EXPECT_EQ(frm_.lstFile.Path(), beta);  // the file list follows
    // Enter opens the highlighted folder: here the root again, the first entry.
    SetFocus(list);
    SendMessageW(list, LB_SETCURSEL, 0, 0);
    // LB_SETCURSEL moves the selection without telling the parent, as it does for any program's
    // own change. The notification that a user's choice would cause is therefore sent by hand.
    SendMessageW(Form(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(list));
    // Handed to the front-end's Dispatch, the way a key from the queue arrives, and not sent to
    // the list directly.
    MSG enter{list, WM_KEYDOWN, VK_RETURN, 0, 0, {}};
    frontEnd_.Dispatch(enter);
    Pump(frontEnd_, 100);
    EXPECT_NE(frm_.lstDirectory.Path(), beta);
    EXPECT_EQ(frm_.lstDirectory.Highlighted(),
              static_cast<int>(std::find_if(frm_.lstDirectory.Entries().begin(),
                                            frm_.lstDirectory.Entries().end(),
                                            [&](const DirectoryList::Entry& e) {
                                                // The highlight has to move along to the row of the
                                                // folder that was opened.
                                                return e.path == frm_.lstDirectory.Path();
                                            }) -
                               frm_.lstDirectory.Entries().begin()));
}

// The controls alone, bound without the program: each user action raises its control's event.
class Controls : public ::testing::Test {
  protected:
    // The controls are set up completely before the front-end is made, which is why it is held by
    // a pointer and created in the body. The handlers only count, so a test can tell how often an
    // event was raised.
    Controls() : drives_("drives", fileSystem_), files_("files", fileSystem_) {
        form_.SetClientSize(4500, 3000);
        form_.SetPosition(1500, 1500);
        button_.SetGeometry({100, 100, 1000, 400});
        button_.SetCaption("Press");
        button_.onClick = [this] { ++clicks_; };
        check_.SetGeometry({1200, 100, 300, 300});
        text_.SetGeometry({1600, 100, 1000, 300});
        slider_.SetGeometry({100, 600, 4000, 400});
        slider_.SetRange(1, 100);
        slider_.SetValue(10);
        slider_.onClick = [this] { ++sliderClicks_; };
        slider_.onChange = [this] { ++sliderChanges_; };
        list_.SetGeometry({100, 1100, 2000, 800});
        list_.AddItem("one");
        list_.AddItem("two");
        drives_.SetGeometry({2200, 1100, 2000, 300});
        drives_.Refresh();
        drives_.onChange = [this] { ++driveChanges_; };
        files_.SetGeometry({100, 2000, 2000, 800});
        files_.onClick = [this] { ++fileClicks_; };
        timer_.SetInterval(100);
        // Starts off, so that no ticks are recorded until the timer's own test enables it.
        timer_.SetEnabled(false);
        timer_.onTimer = [this] { ticks_.push_back(clock_.MonotonicMs()); };
        frontEnd_ = std::make_unique<Win32FrontEnd>(
            scenara::Window{
                form_,
                {&button_, &check_, &text_, &slider_, &list_, &drives_, &files_, &timer_},
                menu_},
            tray_, dialogs_, clock_);
        form_.Show();
        Pump(*frontEnd_, 200);
    }
    // The index is the control's place in the list given to the front-end: 0 button, 1 check box,
    // 2 text, 3 slider, 4 list, 5 drives, 6 files. The ids 104 and 105 in the tests come from
    // this.
    HWND At(int index) const { return GetDlgItem(frontEnd_->Window(), 100 + index); }

    SystemClock clock_;
    WinFileSystem fileSystem_;
    Win32Dialogs dialogs_;
    Win32NotifyIcon tray_;
    Form form_{"TestForm"};
    MenuItem menu_{"menu", "&File"};
    CommandButton button_{"button"};
    CheckBox check_{"check"};
    TextBox text_{"text"};
    Slider slider_{"slider"};
    ListBox list_{"list"};
    DriveList drives_;
    FileList files_;
    Timer timer_{"timer"};
    std::unique_ptr<Win32FrontEnd> frontEnd_;
    int clicks_ = 0, sliderClicks_ = 0, sliderChanges_ = 0, driveChanges_ = 0, fileClicks_ = 0;
    std::vector<std::int64_t> ticks_;
};

TEST_F(Controls, TheUsersInputRaisesTheControlsEvents) {
    // A sent click has run its handler by the time the call returns, so the counter can be read
    // without a Pump.
    SendMessageW(At(0), BM_CLICK, 0, 0);
    EXPECT_EQ(clicks_, 1);
    SendMessageW(At(1), BM_CLICK, 0, 0);
    // The control object's state reaches the native control from the message loop, so the tick is
    // looked up only after it has run.
    Pump(*frontEnd_, 50);
    EXPECT_EQ(check_.Value(), CheckBox::Checked);
    EXPECT_EQ(SendMessageW(At(1), BM_GETCHECK, 0, 0), BST_CHECKED);
    // Setting the text makes the edit control report a change to its parent, as typing does, so
    // the control object takes it over at once.
    SetWindowTextW(At(2), L"typed \u00fc");
    EXPECT_EQ(text_.Text(), "typed \u00fc");
    SendMessageW(At(4), LB_SETCURSEL, 1, 0);
    SendMessageW(frontEnd_->Window(), WM_COMMAND, MAKEWPARAM(104, LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(At(4)));
    EXPECT_EQ(list_.ListIndex(), 1);
    // The program's changes are drawn once the handler is over, and raise no user event.
    list_.AddItem("three");
    text_.SetText("from the program");
    Pump(*frontEnd_, 50);
    EXPECT_EQ(SendMessageW(At(4), LB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(TextOf(At(2)), "from the program");
    ASSERT_GE(SendMessageW(At(5), CB_GETCOUNT, 0, 0), 1);
    // As with the list box, choosing by message tells the parent nothing, so the notification
    // follows by hand.
    SendMessageW(At(5), CB_SETCURSEL, 0, 0);
    SendMessageW(frontEnd_->Window(), WM_COMMAND, MAKEWPARAM(105, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(At(5)));
    EXPECT_EQ(drives_.Drive(), drives_.Drives().front());
}

TEST_F(Controls, TheSliderTellsAClickFromAChange) {
    HWND slider = At(3);
    RECT channel;
    SendMessageW(slider, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
    // A point on the track near its right end, 10 pixels inside the channel, so the value has to
    // grow from 10.
    const LPARAM trackEnd = MAKELPARAM(channel.right - 10, (channel.top + channel.bottom) / 2);
    SendMessageW(slider, WM_LBUTTONDOWN, MK_LBUTTON, trackEnd);
    SendMessageW(slider, WM_LBUTTONUP, 0, trackEnd);
    Pump(*frontEnd_, 50);
    EXPECT_GT(slider_.Value(), 10);
    EXPECT_EQ(sliderClicks_, 1);
    // One press may pass through more than one value, so the number of changes has only a lower
    // limit, while the click is counted exactly once.
    EXPECT_GE(sliderChanges_, 1);
    // The keyboard changes the value without a click.
    const int before = slider_.Value();
    SetFocus(slider);
    SendMessageW(slider, WM_KEYDOWN, VK_LEFT, 0);
    SendMessageW(slider, WM_KEYUP, VK_LEFT, 0);
    Pump(*frontEnd_, 50);
    EXPECT_EQ(slider_.Value(), before - 1);
    EXPECT_EQ(sliderClicks_, 1);
    // The program's value is drawn and raises the change, not the click.
    slider_.SetValue(42);
    Pump(*frontEnd_, 50);
    EXPECT_EQ(SendMessageW(slider, TBM_GETPOS, 0, 0), 42);
    EXPECT_EQ(sliderClicks_, 1);
}

TEST_F(Controls, ATimerTicksOnItsGridWhileEnabled) {
    const std::int64_t start = clock_.MonotonicMs();
    timer_.SetEnabled(true);
    // 1050 ms hold the ten grid points from 100 to 1000, so ten ticks are the most there can be.
    // Eight are enough, which leaves room for a busy machine.
    Pump(*frontEnd_, 1050);
    timer_.SetEnabled(false);
    const std::size_t ticked = ticks_.size();
    Pump(*frontEnd_, 300);
    EXPECT_EQ(ticks_.size(), ticked);  // a disabled timer is still
    ASSERT_GE(ticked, 8u);
    EXPECT_LE(ticked, 10u);
    for (std::size_t k = 0; k < ticked; ++k) {
        EXPECT_GE(ticks_[k] - start, static_cast<std::int64_t>(k + 1) * 100) << k;  // never early
        // Each tick has to fall within the 100 ms after its own grid point, the fifth from 500 up
        // to 600. Delays must not add up: a timer that restarted 15 ms late every time would have
        // its seventh tick at 805 and fail the limit of 800.
        EXPECT_LT(ticks_[k] - start, static_cast<std::int64_t>(k + 1) * 100 + 100) << k;
    }
}

struct BoxCase {
    int style;
    int press;  // the button the user presses; 0 for Enter on the default one
    // What MsgBox has to return, which is compared apart from the native id that was pressed.
    int answer;
    std::vector<std::string> buttons;
};

class MessageBoxes : public ::testing::TestWithParam<BoxCase> {};

TEST_P(MessageBoxes, AreAnsweredAsTheUserAnswers) {
    const BoxCase& c = GetParam();
    Win32Dialogs dialogs;
    // Created before the box, since MsgBox blocks the test's thread until this one has answered.
    // Title and text contain letters outside ASCII, so the conversion to the native strings is
    // checked as well.
    Answerer user([&](HWND box) {
        if (c.press)
            Press(box, c.press);
        else
            PressEnter(box);
    });
    const int answer = dialogs.MsgBox("Line one\r\nLine \u00fc", c.style, "Scenara \u00e9");
    ASSERT_TRUE(user.answered);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(user.shown.title, "Scenara \u00e9");
    EXPECT_THAT(user.shown.texts, ::testing::Contains("Line one\r\nLine \u00fc"));
    EXPECT_EQ(user.shown.buttons, c.buttons);
}

// Enter without a pressed button shows which one is the default: Yes for a plain question, but No
// once DefButton2 is given.
INSTANTIATE_TEST_SUITE_P(
    Styles, MessageBoxes,
    ::testing::Values(BoxCase{mb::OK | mb::IconExclamation, 0, mb::IdOK, {"OK"}},
                      BoxCase{mb::YesNo | mb::IconQuestion, IDYES, mb::IdYes, {"&Yes", "&No"}},
                      BoxCase{mb::YesNo | mb::IconQuestion, 0, mb::IdYes, {"&Yes", "&No"}},
                      BoxCase{
                          mb::YesNo | mb::IconError | mb::DefButton2, 0, mb::IdNo, {"&Yes", "&No"}},
                      BoxCase{mb::OK | mb::IconInformation, 0, mb::IdOK, {"OK"}}));

struct InputCase {
    const char* typed;  // nullptr keeps the default text
    int press;
    // Empty after Cancel, even if something was typed before.
    const char* answer;
};

class InputBoxes : public ::testing::TestWithParam<InputCase> {};

TEST_P(InputBoxes, ShowTheDefaultAndReturnWhatWasTyped) {
    const InputCase& c = GetParam();
    Win32Dialogs dialogs;
    Answerer user([&](HWND box) {
        HWND edit = FindWindowExW(box, nullptr, L"Edit", nullptr);
        // Sent and not posted: the wide string is a temporary that lives to the end of this
        // statement, and the text has to be in place before the button is pressed.
        if (c.typed)
            SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Wide(c.typed).c_str()));
        Press(box, c.press);
    });
    const std::string answer = dialogs.InputBox("Name the folder", "Scenara", "C:\\Bilder \u00e4");
    ASSERT_TRUE(user.answered);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(user.shown.title, "Scenara");
    EXPECT_THAT(user.shown.texts, ::testing::Contains("Name the folder"));
    // Answerer reads the box before it types, so this is the default text even where the case
    // replaces it.
    EXPECT_EQ(user.shown.edit, "C:\\Bilder \u00e4");
    EXPECT_EQ(user.shown.defaultId, IDOK);
    EXPECT_THAT(user.shown.buttons, ElementsAre("OK", "Cancel"));
}

TEST(InputBox, ItsTextsFitTheBox) {
    // The editor's longer prompt, with its long path that cannot be wrapped.
    const std::string prompt =
        "There seems to be a problem with the path, file name or graphics editor.  Please enter "
        "the full command line for your graphics editor program ie 'C:\\Program Files\\Paint "
        "Shop Pro 6\\Psp.exe'";
    Win32Dialogs dialogs;
    std::vector<std::string> overflowing;
    Answerer user([&](HWND box) {
        RECT frame;
        GetClientRect(box, &frame);
        for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            RECT r;
            GetClientRect(c, &r);
            RECT at;
            GetWindowRect(c, &at);
            // Puts the control's place into the box's client coordinates, so it can be compared
            // with the size of the client area below.
            MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&at), 2);
            // The button's caption is measured as one line within its edges, while the prompt may
            // wrap. The edit field's text is not measured, but its place in the box is checked
            // like that of the others.
            const bool button = ClassOf(c) == "Button";
            // A push button's caption lies within its edges.
            const std::string why =
                ClassOf(c) == "Edit"
                    ? std::string()
                    : Overflow(c, r.right - (button ? 6 : 0), r.bottom - (button ? 4 : 0), !button);
            if (!why.empty())
                overflowing.push_back(TextOf(c) + ": " + why);
            if (at.right > frame.right || at.bottom > frame.bottom)
                overflowing.push_back(TextOf(c) + ": outside the box");
        }
        // Closes the box after everything is measured; what InputBox returns does not matter here.
        Press(box, IDCANCEL);
    });
    dialogs.InputBox(prompt, "Graphics Editor", "");
    ASSERT_TRUE(user.answered);
    EXPECT_THAT(user.shown.buttons, ElementsAre("OK", "Cancel"));
    EXPECT_THAT(user.shown.texts, ElementsAre(prompt));
    EXPECT_THAT(overflowing, ::testing::IsEmpty());
}

// The default kept, a text typed over it, and a typed text thrown away by Cancel.
INSTANTIATE_TEST_SUITE_P(Answers, InputBoxes,
                         ::testing::Values(InputCase{nullptr, IDOK, "C:\\Bilder \u00e4"},
                                           InputCase{"D:\\Fotos \u00df", IDOK, "D:\\Fotos \u00df"},
                                           InputCase{"D:\\Fotos", IDCANCEL, ""}));

class DesktopWallpaper : public ::testing::TestWithParam<const char*> {};

TEST_P(DesktopWallpaper, GoesIntoTheUsersProfile) {
    TempFolder folder;
    // The second folder name mixes a German and a Chinese letter, which a Western single-byte code
    // page cannot hold together, so the path has to get through as wide text.
    const std::string path = folder.Make(GetParam()) + "\\Scenara.bmp";
    Picture p{2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}, nullptr, {}};
    // The file has to exist before the call, as the system loads the picture from it when the
    // wallpaper is set.
    picture::BitmapSaver().SavePicture(p, path);
    Win32Wallpaper wallpaper;
    EXPECT_TRUE(
        wallpaper.SystemParametersInfoA(spi::SetDeskWallpaper, 0, path, spif::UpdateIniFile));
    wchar_t stored[MAX_PATH] = {};
    // Counted in bytes, not in characters, as RegGetValueW expects.
    DWORD size = sizeof stored;
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"Wallpaper",
                           RRF_RT_REG_SZ, nullptr, stored, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(Utf8(stored), path);
}

INSTANTIATE_TEST_SUITE_P(Paths, DesktopWallpaper,
                         ::testing::Values("Pictures", "Bilder \u00fc \u6f22"));

TEST(NotificationArea, TakesTheIconWithAnAsciiOrAWideTip) {
    ASSERT_TRUE(Win32NotifyIcon().HostPresent());
    Form form("F");
    MenuItem menu("m", "m");
    SystemClock clock;
    Win32Dialogs dialogs;
    Win32NotifyIcon tray;
    form.SetIcon(Picture{32, 32, Pixels(32 * 32, 0xFF804020), nullptr, {}});
    // Made before the record is filled, because the form's window handle and icon handle used
    // there come with the front-end. A window without any controls is enough for the tray.
    Win32FrontEnd frontEnd(scenara::Window{form, {}, menu}, tray, dialogs, clock);
    NOTIFYICONDATA record;
    record.cbSize = 88;
    record.hWnd = form.HWnd();
    record.uID = 1;
    record.uFlags = nif::Message | nif::Icon | nif::Tip;
    record.uCallbackMessage = 512;
    record.hIcon = form.HIcon();
    // Writes the text over a field full of blanks and ends it with a null, so the blanks behind it
    // are not part of the tip. The text must be shorter than the field, or the null would land
    // outside it.
    auto tip = [&](std::u32string_view text) {
        record.szTip.fill(U' ');
        std::copy(text.begin(), text.end(), record.szTip.begin());
        record.szTip[text.size()] = 0;
    };
    tip(U"Change Wallpaper");
    EXPECT_TRUE(tray.Shell_NotifyIconA(nim::Add, record));
    // A window and an id name one icon, so adding the same pair again is refused. Likewise the
    // second deletion at the end finds nothing left to delete.
    EXPECT_FALSE(tray.Shell_NotifyIconA(nim::Add, record));
    tip(U"C:\\Bilder \u00fc\\\u6f22.jpg");
    EXPECT_TRUE(tray.Shell_NotifyIconA(nim::Modify, record));
    EXPECT_TRUE(tray.Shell_NotifyIconA(nim::Delete, record));
    EXPECT_FALSE(tray.Shell_NotifyIconA(nim::Delete, record));
}

}  // namespace
}  // namespace scenara
