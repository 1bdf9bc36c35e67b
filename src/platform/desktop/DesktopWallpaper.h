#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/Picture.h"
#include "platform/SaveWatcher.h"
#include "platform/Wallpaper.h"
#include "platform/desktop/Desktop.h"
#include "platform/desktop/WallpaperBackend.h"

namespace scenara::desktop {

// The backend for `kind`, the GIO desktops' made by `gio` (GioBackends.h); nullptr for
// DesktopKind::None.
std::unique_ptr<WallpaperBackend> MakeBackend(DesktopKind kind, PictureLoader& loader,
                                              BackendMaker gio);

// The wallpaper call on Linux desktops: the running desktop is detected once, at the first call
// (or the first save watched), and every call is handed to that desktop's backend. As the
// picture saver's watcher it hands the backend each picture being saved.
class DesktopWallpaper final : public Wallpaper, public SaveWatcher {
  public:
    using Facts = std::function<SessionFacts()>;
    using Factory = std::function<std::unique_ptr<WallpaperBackend>(DesktopKind)>;

    // This session's desktop: ReadSessionFacts, then MakeBackend with `loader` and `gio`.
    DesktopWallpaper(PictureLoader& loader, BackendMaker gio);
    DesktopWallpaper(Facts facts, Factory make);
    ~DesktopWallpaper() override;

    // spi::SetDeskWallpaper with uiParam 0 sets the wallpaper through the backend; any other action
    // is refused. Returns the backend's answer (false with no backend).
    bool SystemParametersInfoA(unsigned uiAction, unsigned uiParam, const std::string& path,
                               unsigned fWinIni) override;

    void Saving(const Picture& picture, const std::string& path) override;
    void Saved(const std::string& path, bool whole) override;

    // The desktop found at the first call (None before it).
    DesktopKind Kind() const { return kind_; }

  private:
    void Detect();

    Facts facts_;
    Factory make_;
    bool detected_ = false;
    DesktopKind kind_ = DesktopKind::None;
    std::unique_ptr<WallpaperBackend> backend_;
};

}  // namespace scenara::desktop
