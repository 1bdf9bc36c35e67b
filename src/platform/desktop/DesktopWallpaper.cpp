/*
 * Forwards saves and wallpaper calls to one backend, made by whichever of Saving or
 * SystemParametersInfoA comes first; without a backend, saves pass unnoticed and the wallpaper
 * call returns false.
 */
#include "platform/desktop/DesktopWallpaper.h"

#include <utility>

namespace scenara::desktop {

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
        // When make_ throws, kind_ already holds the desktop found; when facts_ throws, it stays
        // None. Either way later calls find no backend.
        backend_.reset();
    }
}

void DesktopWallpaper::Saving(const Picture& picture, const std::string& path) {
    Detect();
    if (backend_)
        backend_->Saving(picture, path);
}

void DesktopWallpaper::Saved(const std::string& path, bool whole) {
    // No Detect here: a backend made now would have missed the matching Saving.
    if (backend_)
        backend_->Saved(path, whole);
}

bool DesktopWallpaper::SystemParametersInfoA(unsigned uiAction, unsigned uiParam,
                                             const std::string& path, unsigned /*fWinIni*/) {
    if (uiAction != spi::SetDeskWallpaper || uiParam != 0)
        return false;
    Detect();
    return backend_ && backend_->SetWallpaper(path);
}

}  // namespace scenara::desktop
