/*
 * Moves a window through loading, showing, resizing and closing; state is stored before the
 * observers and onResize hear of it, and a closed window cannot be shown again.
 */
#include "platform/toolkit/Form.h"

namespace scenara {

void Form::SetWindowState(int s) {
    if (state_ == s)
        return;
    state_ = s;
    Changed();
    if (onResize)
        onResize();
}

void Form::Show() {
    if (closed_)
        return;
    if (visible_) {
        ++frontRequests_;  // showing a shown window brings it to the front
        Changed();
        return;
    }
    visible_ = true;
    Changed();
    if (onResize)
        onResize();
}

void Form::Refresh() {
    ++repaints_;
    for (auto& f : repaintObservers_) f();
}

void Form::Load() {
    if (loaded_)
        return;
    loaded_ = true;
    if (onLoad)
        onLoad();
}

void Form::Close() {
    if (closing_ || closed_)
        return;
    // Makes a Close called from within onUnload return at once. After a cancel, a later Close asks
    // again.
    closing_ = true;
    short cancel = 0;
    if (onUnload)
        onUnload(cancel);
    closing_ = false;
    if (cancel != 0)
        return;
    closed_ = true;
    visible_ = false;
    Changed();
}

}  // namespace scenara
