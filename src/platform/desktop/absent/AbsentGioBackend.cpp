/*
 * A BackendMaker that ignores the kind and answers with null.
 */
#include "platform/desktop/GioBackends.h"

namespace scenara::desktop {

std::unique_ptr<WallpaperBackend> MakeAbsentGioBackend(DesktopKind) {
    return nullptr;
}

}  // namespace scenara::desktop
