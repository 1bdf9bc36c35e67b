#pragma once

#include <memory>
#include <vector>

#include "platform/Picture.h"
#include "platform/desktop/WallpaperBackend.h"
#include "platform/picture/Decoders.h"

// What only a change needs, kept out of the program's start: the decoders that need a library of
// their own and the desktops set through GIO. On Linux the program loads them as modules of ours,
// at their first use; they are the same functions that the tests and the Windows program link
// directly. Each module exports one function, named by its Entry, that returns its entries;
// `version` and `size` tell a module built from other sources apart.
namespace scenara::module {

inline constexpr int kModuleVersion = 3;

// JPEG, GIF and an icon's PNG entries (libturbojpeg, libgif, libpng). Loaded for each picture
// and let go after it: the libraries' pages go back once the picture is decoded.
struct RasterModule {
    static constexpr const char* kFile = "scenara-raster.so";
    static constexpr const char* kEntry = "scenara_raster_module";
    int version;
    unsigned size;
    Picture (*decodeGif)(picture::Bytes);
    Picture (*decodeJpeg)(picture::Bytes);
    Picture (*decodePng)(picture::Bytes);
    Picture (*decodeJpegToCover)(picture::Bytes, const std::vector<ScreenSize>&);
};

// The WMF and EMF renderer (cairo and its fonts). Kept once loaded.
struct MetafileModule {
    static constexpr const char* kFile = "scenara-metafile.so";
    static constexpr const char* kEntry = "scenara_metafile_module";
    int version;
    unsigned size;
    Picture (*decodeWmf)(picture::Bytes);
    Picture (*decodeEmf)(picture::Bytes);
    Picture (*decodeWmfToFill)(picture::Bytes, ScreenSize);
    Picture (*decodeEmfToFill)(picture::Bytes, ScreenSize);
};

// The desktops set through GIO: GSettings, xfconf and Plasma. Kept once loaded: the backend it
// makes lives as long as the program.
enum Backend : int { Gnome, Cinnamon, Mate, Xfce, Plasma };
struct DesktopModule {
    static constexpr const char* kFile = "scenara-desktops.so";
    static constexpr const char* kEntry = "scenara_desktop_module";
    int version;
    unsigned size;
    std::unique_ptr<desktop::WallpaperBackend> (*makeBackend)(int which);  // nullptr: unknown
};

}  // namespace scenara::module

// How a module exports its entries.
#define SCENARA_MODULE_ENTRY(Type, name, ...)                                                   \
    extern "C" __attribute__((visibility("default"))) const scenara::module::Type* name() {     \
        static const scenara::module::Type entries{scenara::module::kModuleVersion,             \
                                                   sizeof(scenara::module::Type), __VA_ARGS__}; \
        return &entries;                                                                        \
    }
