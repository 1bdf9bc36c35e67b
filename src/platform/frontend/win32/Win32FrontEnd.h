#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/Clock.h"
#include "platform/frontend/win32/Win32Platform.h"
#include "platform/toolkit/Controls.h"
#include "platform/toolkit/Window.h"

struct HFONT__;
struct tagMSG;
struct tagRECT;

namespace scenara {

class Win32TimerDriver;

// The real window of a program's form: one native control per control object, drawn from the
// object's state, with the user's input turned into the object's events. It holds no behaviour
// of its own.
class Win32FrontEnd final {
  public:
    Win32FrontEnd(scenara::Window window, Win32NotifyIcon& tray, Win32Dialogs& dialogs,
                  const Clock& clock);
    ~Win32FrontEnd();
    Win32FrontEnd(const Win32FrontEnd&) = delete;
    Win32FrontEnd& operator=(const Win32FrontEnd&) = delete;

    HWND__* Window() const { return window_; }

    // Handles one message of the thread's queue (keyboard navigation among the controls first).
    // A RuntimeError that a handler let escape while the message was handled is shown as the
    // unexpected-failure message, and the loop goes on; any other exception is rethrown.
    void Dispatch(const tagMSG& message);
    // Runs the message loop until the form has closed; returns its exit code.
    int Run();

    // The window procedure's work, for the messages of the form and its controls.
    std::intptr_t Handle(HWND__* window, unsigned message, std::uintptr_t wParam,
                         std::intptr_t lParam);
    std::intptr_t HandleChild(std::size_t index, HWND__* child, unsigned message,
                              std::uintptr_t wParam, std::intptr_t lParam);

  private:
    struct Bound;

    void CreateForm();
    void CreateControls();
    void AddTooltip(HWND__* control);
    void StackControls();
    void CreateIcon();
    void SetBigIcon();
    HFONT__* FontOf(int height);
    // The controls' font, and the smallest that a caption that does not fit is shrunk to.
    int FontHeight() const;
    int SmallestFontHeight() const;
    void FitFont(std::size_t index);
    // Lays the window and its controls out anew for `dpi`, in the frame `suggested` if given.
    void Rescale(unsigned dpi, const tagRECT* suggested);
    int HeightOf(const Bound& b) const;  // of the window, in pixels
    void ScheduleWindowSync();
    void ScheduleRender(std::size_t index);
    void RenderPending();
    void SyncWindow();
    void Paint();
    void Command(std::size_t index, unsigned code);
    int Px(int twips) const;
    int Py(int twips) const;

    scenara::Window bound_;  // named in full: the accessor Window() hides the type here
    Win32NotifyIcon& tray_;
    Win32Dialogs& dialogs_;
    const Clock& clock_;
    double twipsPerPixelX_, twipsPerPixelY_;
    unsigned dpi_;
    // Six points: the smallest size a caption is shrunk to (8 pixels at 96 dpi).
    static constexpr int kSmallestPoints = 6;
    HWND__* window_ = nullptr;
    HWND__* owner_ = nullptr;  // hidden; owning the form keeps it off the taskbar
    HWND__* tooltip_ = nullptr;
    std::map<int, HFONT__*> fonts_;  // the controls' font by its height in pixels
    HICON__* icon_ = nullptr;
    HICON__* bigIcon_ = nullptr;
    unsigned taskbarCreated_ = 0;
    std::vector<Bound> controls_;
    std::vector<std::unique_ptr<Win32TimerDriver>> timers_;
    bool renderPending_ = false;
    bool syncPending_ = false;
    bool applying_ = false;   // the front-end changes the window itself
    bool rendering_ = false;  // the front-end changes a control itself
    int fronted_ = 0;
    std::exception_ptr escaped_;
};

}  // namespace scenara
