// The only code that names every backend's factory but the GIO desktops', which the maker it is
// handed makes: the rest of the wallpaper layer (and its tests) links without the backends it
// does not use.
#include "platform/desktop/DesktopWallpaper.h"
#include "platform/desktop/commands/CommandWallpaper.h"
#include "platform/desktop/x11/FluxboxWallpaper.h"
#include "platform/desktop/x11/X11Root.h"

namespace scenara::desktop {
namespace {

// The root window's backend, then a second one told of each wallpaper that the first has set
// (awesome's watch of its restarts, made by the GIO maker).
class RootThen final : public WallpaperBackend {
  public:
    RootThen(std::unique_ptr<WallpaperBackend> root, std::unique_ptr<WallpaperBackend> then)
        : root_(std::move(root)), then_(std::move(then)) {}

    bool SetWallpaper(const std::string& path) override {
        if (!root_->SetWallpaper(path))
            return false;
        if (then_)
            then_->SetWallpaper(path);
        return true;
    }
    void Saving(const Picture& picture, const std::string& path) override {
        root_->Saving(picture, path);
    }
    void Saved(const std::string& path, bool whole) override { root_->Saved(path, whole); }
    std::string Name() const override { return then_ ? then_->Name() : root_->Name(); }

  private:
    std::unique_ptr<WallpaperBackend> root_;
    std::unique_ptr<WallpaperBackend> then_;
};

}  // namespace

std::unique_ptr<WallpaperBackend> MakeBackend(DesktopKind kind, PictureLoader& loader,
                                              BackendMaker gio) {
    switch (kind) {
        case DesktopKind::None:
            return nullptr;
        case DesktopKind::X11Root:
            return WithFluxboxRecord(MakeX11RootBackend(loader));
        case DesktopKind::Awesome: {
            auto root = MakeX11RootBackend(loader);
            if (!root)
                return nullptr;
            return std::make_unique<RootThen>(std::move(root), gio(kind));
        }
        case DesktopKind::Gnome:
        case DesktopKind::Budgie:
        case DesktopKind::Cinnamon:
        case DesktopKind::Mate:
        case DesktopKind::Xfce:
        case DesktopKind::Plasma:
        case DesktopKind::Enlightenment:
            return gio(kind);
        case DesktopKind::Lxqt:
            return MakeLxqtBackend();
        case DesktopKind::Lxde:
            return MakeLxdeBackend();
        case DesktopKind::Sway:
            return MakeSwayBackend();
        case DesktopKind::Hyprland:
            return MakeHyprlandBackend();
        case DesktopKind::Wlroots:
            return MakeSwaybgBackend();
    }
    return nullptr;
}

DesktopWallpaper::DesktopWallpaper(PictureLoader& loader, BackendMaker gio)
    : DesktopWallpaper(
          [] { return ReadSessionFacts(); },
          [&loader, gio](DesktopKind kind) { return MakeBackend(kind, loader, gio); }) {}

}  // namespace scenara::desktop
