// Built in place of x11/ when the program is built without X11: no session is served by the
// root-window setter.
#include "platform/desktop/x11/FluxboxWallpaper.h"
#include "platform/desktop/x11/X11Root.h"

namespace scenara::desktop {

std::unique_ptr<WallpaperBackend> MakeX11RootBackend(PictureLoader&, const std::string&) {
    return nullptr;
}

std::unique_ptr<WallpaperBackend> WithFluxboxRecord(std::unique_ptr<WallpaperBackend> root,
                                                    std::string) {
    return root;
}

}  // namespace scenara::desktop
