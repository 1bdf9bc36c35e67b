#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Picture.h"
#include "platform/toolkit/Control.h"

namespace scenara {

// A top-level window as the program sees it: caption, icon, background picture, window state,
// visibility, and its events. The front-end observes it and makes the real window follow; the
// user's actions on the real window come back through the User* calls.
class Form : public Observable {
  public:
    enum State { Normal = 0, Minimized = 1, Maximized = 2 };
    enum class ScaleMode { Twip, Pixel };

    explicit Form(std::string name) : name_(std::move(name)) {}
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    std::function<void()> onLoad;
    std::function<void()> onResize;
    std::function<void(short button, short shift, float x, float y)> onMouseMove;
    std::function<void(short& cancel)> onUnload;

    const std::string& Name() const { return name_; }

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& c) { Set(caption_, c); }

    const Picture& Icon() const { return icon_; }
    void SetIcon(const Picture& p) {
        icon_ = p;
        Changed();
    }

    // The background picture, drawn from the top-left corner at its own size.
    const Picture& Picture_() const { return picture_; }
    void SetPicture(Picture p) {
        picture_ = std::move(p);
        Changed();
    }

    // Client area size, in twips.
    int ScaleWidth() const { return scaleWidth_; }
    int ScaleHeight() const { return scaleHeight_; }
    void SetClientSize(int w, int h) {
        scaleWidth_ = w;
        scaleHeight_ = h;
        Changed();
    }
    // Position of the client area's top-left corner on the screen, in twips.
    int Left() const { return left_; }
    int Top() const { return top_; }
    void SetPosition(int l, int t) {
        left_ = l;
        top_ = t;
        Changed();
    }

    ScaleMode Scale() const { return scale_; }
    void SetScale(ScaleMode s) { scale_ = s; }

    bool ShowInTaskbar() const { return showInTaskbar_; }
    void SetShowInTaskbar(bool b) { Set(showInTaskbar_, b); }

    // A number that names the window to the platform's window calls.
    std::uint32_t HWnd() const { return hWnd_; }
    void SetHWnd(std::uint32_t h) { hWnd_ = h; }
    // A number that names the window's icon to the notification area.
    std::uint32_t HIcon() const { return hIcon_; }
    void SetHIcon(std::uint32_t h) { hIcon_ = h; }

    int WindowState() const { return state_; }
    // A change of state raises the resize event.
    void SetWindowState(int s);

    bool Visible() const { return visible_; }
    // Makes the window visible (in its current state); raises the resize event when it was hidden.
    void Show();
    void Hide() { Set(visible_, false); }
    // How many times Show() was asked of a window already shown, which brings it to the front.
    int FrontRequests() const { return frontRequests_; }
    // Repaints the window at once.
    void Refresh();
    int RepaintCount() const { return repaints_; }

    // Runs the load event: once, when the window is created.
    void Load();
    // Closes the window: raises the unload event, and unless it is cancelled the window is
    // closed and hidden. Closing a window that is already closing, or closed, does nothing.
    void Close();
    bool Closing() const { return closing_; }
    bool Closed() const { return closed_; }

    // The user's actions on the real window.
    void UserSetWindowState(int s) { SetWindowState(s); }
    void UserClose() { Close(); }
    void UserMouseMove(short button, short shift, float x, float y) {
        if (onMouseMove)
            onMouseMove(button, shift, x, y);
    }

    // Observe registers a function to run after every change of the window's state;
    // ObserveRepaint one to run after Refresh.
    void ObserveRepaint(std::function<void()> f) { repaintObservers_.push_back(std::move(f)); }

  private:
    std::string name_;
    std::string caption_;
    Picture icon_;
    Picture picture_;
    int scaleWidth_ = 0, scaleHeight_ = 0, left_ = 0, top_ = 0;
    ScaleMode scale_ = ScaleMode::Twip;
    bool showInTaskbar_ = true;
    std::uint32_t hWnd_ = 0;
    std::uint32_t hIcon_ = 0;
    int state_ = Normal;
    bool visible_ = false;
    int repaints_ = 0;
    int frontRequests_ = 0;
    bool loaded_ = false;
    bool closing_ = false;
    bool closed_ = false;
    std::vector<std::function<void()>> repaintObservers_;
};

}  // namespace scenara
