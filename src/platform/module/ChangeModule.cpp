// The module's side: its entries are the decoders and backends themselves.
#include "platform/module/ChangeModule.h"

#include "platform/picture/Dib.h"

#if SCENARA_CHANGE_MODULE_GIO
#include "platform/desktop/gio/GSettingsWallpaper.h"
#include "platform/desktop/gio/XfceWallpaper.h"
#include "platform/desktop/plasma/PlasmaWallpaper.h"
#endif

namespace scenara::module {
namespace {

#if SCENARA_CHANGE_MODULE_GIO
// Takes a plain int because the number comes from the program's side of the module boundary; one
// outside Backend gives nullptr.
std::unique_ptr<desktop::WallpaperBackend> MakeBackend(int which) {
    switch (which) {
        case Gnome:
            return desktop::MakeGnomeBackend();
        case Cinnamon:
            return desktop::MakeCinnamonBackend();
        case Mate:
            return desktop::MakeMateBackend();
        case Xfce:
            return desktop::MakeXfceBackend();
        case Plasma:
            return desktop::MakePlasmaBackend();
        default:
            return nullptr;
    }
}
#endif

// The order must follow the fields of ChangeModule. The five decoders share one signature, so
// swapping two would still compile and send files to the wrong decoder.
const ChangeModule kEntries {
    kChangeModuleVersion, sizeof(ChangeModule), picture::DecodeGif, picture::DecodeJpeg,
        picture::icon::DecodePng, picture::DecodeWmf, picture::DecodeEmf,
#if SCENARA_CHANGE_MODULE_GIO
        MakeBackend
#else
        nullptr
#endif
};

}  // namespace
}  // namespace scenara::module

// C linkage keeps the name unmangled, so that dlsym finds it by kChangeModuleEntry. The returned
// pointer refers to the module's own data and holds only while the module stays loaded.
extern "C" __attribute__((visibility("default"))) const scenara::module::ChangeModule*
scenara_change_module() {
    return &scenara::module::kEntries;
}
