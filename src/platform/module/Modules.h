#pragma once

#include <memory>

#include "platform/desktop/Desktop.h"
#include "platform/desktop/WallpaperBackend.h"
#include "platform/picture/Codecs.h"

// What only a change needs, kept out of the program's start: the decoders that need a library of
// their own and the desktops set through GIO. On Linux the program loads them as modules of ours
// (ModuleLoader.h); they are the same functions that the tests and the Windows program link
// directly. Each module exports one function, named by its kEntry, that returns its entries;
// the header's `version` and `size` tell a module built from other sources apart.
namespace scenara::module {

inline constexpr int kModuleVersion = 5;

struct ModuleHeader {
    int version;
    unsigned size;
};

// JPEG, GIF and an icon's PNG entries (libturbojpeg, libgif, libpng), in a table of which the
// metafile entries are empty. Loaded for each picture and let go after it: the libraries' pages
// go back once the picture is decoded.
struct RasterModule {
    static constexpr const char* kFile = "scenara-raster.so";
    static constexpr const char* kEntry = "scenara_raster_module";
    ModuleHeader header;
    picture::Codecs codecs;
};

// The WMF and EMF renderer (cairo and its fonts), in a table of which the raster entries are
// empty. Kept once loaded.
struct MetafileModule {
    static constexpr const char* kFile = "scenara-metafile.so";
    static constexpr const char* kEntry = "scenara_metafile_module";
    ModuleHeader header;
    picture::Codecs codecs;
};

// The desktops set through GIO: GSettings, xfconf and Plasma. Kept once loaded: the backend it
// makes lives as long as the program.
struct DesktopModule {
    static constexpr const char* kFile = "scenara-desktops.so";
    static constexpr const char* kEntry = "scenara_desktop_module";
    ModuleHeader header;
    desktop::BackendMaker makeBackend;
};

}  // namespace scenara::module

// How a module exports its entries: every module's entry has the one type that the loader calls
// it by, and returns the header that begins its entries.
#define SCENARA_MODULE_ENTRY(Type, name, ...)                                               \
    extern "C" __attribute__((visibility("default"))) const scenara::module::ModuleHeader*  \
    name() {                                                                                \
        static const scenara::module::Type entries{                                         \
            {scenara::module::kModuleVersion, sizeof(scenara::module::Type)}, __VA_ARGS__}; \
        return &entries.header;                                                             \
    }
