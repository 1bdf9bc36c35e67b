#pragma once

#include <memory>
#include <string>

#include "platform/desktop/Desktop.h"
#include "platform/module/Modules.h"
#include "platform/picture/Codecs.h"

// The program's side of its modules (Modules.h) on Linux: the loaded implementations of the
// decoders' table and of the GIO desktops' backend maker, which the composition root hands to
// the picture loader and the wallpaper. A module is looked for in the folder that the program's
// build or installation puts it in, relative to the program's own file, and loaded at the first
// call that needs it; what it cannot be loaded for fails as a picture or desktop this program
// cannot handle, and says why on the standard error.
namespace scenara::module {

// A module file opened, and the entries it exports; both null when it cannot be opened or is
// not this program's module (its version or its entries' size differ).
template <class Entries>
struct LoadedModule {
    void* handle = nullptr;
    const Entries* entries = nullptr;
};

// Opens the module file at `path` and finds its entries by `entry`, checking their header
// against `size`; says why on the standard error when it cannot.
LoadedModule<ModuleHeader> OpenModuleFile(const std::string& path, const char* entry,
                                          unsigned size);

template <class Entries>
LoadedModule<Entries> OpenModule(const std::string& path) {
    const LoadedModule<ModuleHeader> m = OpenModuleFile(path, Entries::kEntry, sizeof(Entries));
    // The header begins the entries (Modules.h).
    return {m.handle, reinterpret_cast<const Entries*>(m.entries)};
}

// Lets go of a module opened with OpenModule; true when the system did.
bool CloseModule(void* handle);

// The path of the program's module `file`: in its folder relative to the program's own file.
std::string ModulePath(const char* file);

// The decoders of the raster module (loaded for each picture and let go after it) and of the
// metafile module (kept once loaded).
const picture::Codecs& LoadedCodecs();

// The GIO desktops' backends, from the desktops' module (kept once loaded); nullptr for a desktop
// it does not serve, and in a build without GIO.
std::unique_ptr<desktop::WallpaperBackend> MakeLoadedGioBackend(desktop::DesktopKind kind);

}  // namespace scenara::module
