#include "platform/desktop/DesktopWallpaper.h"

#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace scenara::desktop {

namespace {

// The pages that the change's rasters and buffers freed go back to the system; glibc keeps them
// otherwise, in the main heap and in each thread's arena.
void ReturnFreeMemory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

}  // namespace

DesktopWallpaper::DesktopWallpaper(Facts facts, Factory make)
    : facts_(std::move(facts)), make_(std::move(make)) {}

DesktopWallpaper::~DesktopWallpaper() = default;

void DesktopWallpaper::Detect() {
    if (detected_)
        return;
    // Once only, even when it fails: a desktop does not change under a running program.
    detected_ = true;
    try {
        kind_ = facts_ ? DetectDesktop(facts_()) : DesktopKind::None;
        if (make_)
            backend_ = make_(kind_);
    } catch (...) {
        backend_.reset();
    }
}

std::shared_ptr<const void> DesktopWallpaper::Loading(const std::string& path,
                                                      const ReducedPicture& reduced) {
    Detect();
    return backend_ ? backend_->Loading(path, reduced) : nullptr;
}

void DesktopWallpaper::Saving(const Picture& picture, const std::string& path) {
    Detect();
    if (backend_)
        backend_->Saving(picture, path);
}

void DesktopWallpaper::Saved(const std::string& path, bool whole) {
    if (backend_)
        backend_->Saved(path, whole);
}

bool DesktopWallpaper::SystemParametersInfoA(unsigned uiAction, unsigned uiParam,
                                             const std::string& path, unsigned /*fWinIni*/) {
    if (uiAction != SPI_SETDESKWALLPAPER || uiParam != 0)
        return false;
    Detect();
    const bool set = backend_ && backend_->SetWallpaper(path);
    ReturnFreeMemory();
    return set;
}

}  // namespace scenara::desktop
