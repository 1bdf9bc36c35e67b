#include "platform/desktop/DesktopWallpaper.h"

#include <utility>

namespace scenara::desktop {

DesktopWallpaper::DesktopWallpaper(Facts facts, Factory make)
    : facts_(std::move(facts)), make_(std::move(make)) {}

DesktopWallpaper::~DesktopWallpaper() = default;

bool DesktopWallpaper::SystemParametersInfoA(unsigned uiAction, unsigned uiParam,
                                             const std::string& path, unsigned /*fWinIni*/) {
    if (uiAction != SPI_SETDESKWALLPAPER || uiParam != 0)
        return false;
    if (!detected_) {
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
    return backend_ && backend_->SetWallpaper(path);
}

}  // namespace scenara::desktop
