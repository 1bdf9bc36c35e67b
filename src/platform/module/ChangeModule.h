#pragma once

#include <memory>

#include "platform/Picture.h"
#include "platform/desktop/WallpaperBackend.h"
#include "platform/picture/Decoders.h"

// What only a change needs, kept out of the program's start: the decoders that need a library of
// their own (JPEG, GIF, an icon's PNG entries, the metafiles' renderer) and the desktops set
// through GIO. On Linux the program loads them as a module of ours, at their first use; they are
// the same functions that the tests and the Windows program link directly.
namespace scenara::module {

// The module's entries. `version` and `size` tell a module built from other sources apart.
struct ChangeModule {
    int version;
    unsigned size;
    Picture (*decodeGif)(picture::Bytes);
    Picture (*decodeJpeg)(picture::Bytes);
    Picture (*decodePng)(picture::Bytes);
    Picture (*decodeWmf)(picture::Bytes);
    Picture (*decodeEmf)(picture::Bytes);
    // nullptr when the module was built without GIO.
    std::unique_ptr<desktop::WallpaperBackend> (*makeBackend)(int which);
};

inline constexpr int kChangeModuleVersion = 1;

// The backends of makeBackend.
enum Backend : int { Gnome, Cinnamon, Mate, Xfce, Plasma };

// The module's file name, and the name of the function it exports, which returns its entries.
inline constexpr const char* kChangeModuleFile = "scenara-change.so";
inline constexpr const char* kChangeModuleEntry = "scenara_change_module";

}  // namespace scenara::module
