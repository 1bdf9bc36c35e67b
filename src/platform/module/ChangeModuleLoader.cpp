// The program's side of the change module: the decoders and backends that it holds, by the names
// the rest of the program calls them by. The module is loaded at the first call to any of them
// (and kept: the pictures and backends it made live on), from the folder the program's build or
// installation puts it in, relative to the program's own file.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/RuntimeError.h"
#include "platform/module/ChangeModule.h"
#include "platform/picture/Dib.h"

#if SCENARA_CHANGE_MODULE_GIO
#include "platform/desktop/gio/GSettingsWallpaper.h"
#include "platform/desktop/gio/XfceWallpaper.h"
#include "platform/desktop/plasma/PlasmaWallpaper.h"
#endif

namespace scenara::module {
namespace {

std::string ModulePath() {
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return kChangeModuleFile;
    std::string path(self, static_cast<std::size_t>(n));
    path.resize(path.find_last_of('/') + 1);
    return path + SCENARA_CHANGE_MODULE_DIR + "/" + kChangeModuleFile;
}

const ChangeModule* Load() {
    const std::string path = ModulePath();
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "scenara: %s\n", ::dlerror());
        return nullptr;
    }
    using Entry = const ChangeModule* (*)();
    auto entry = reinterpret_cast<Entry>(::dlsym(handle, kChangeModuleEntry));
    const ChangeModule* m = entry ? entry() : nullptr;
    if (!m || m->version != kChangeModuleVersion || m->size != sizeof(ChangeModule)) {
        std::fprintf(stderr, "scenara: %s is not this program's module\n", path.c_str());
        return nullptr;
    }
    return m;
}

// The module's entries; nullptr when it cannot be loaded (said once, on the standard error).
const ChangeModule* Module() {
    static const ChangeModule* const m = Load();
    return m;
}

Picture Decode(Picture (*ChangeModule::*entry)(picture::Bytes), picture::Bytes file) {
    const ChangeModule* m = Module();
    if (!m)
        err::raise(err::InvalidPicture);  // a format this program cannot read now
    return (m->*entry)(file);
}

#if SCENARA_CHANGE_MODULE_GIO
std::unique_ptr<desktop::WallpaperBackend> Make(Backend which) {
    const ChangeModule* m = Module();
    return m && m->makeBackend ? m->makeBackend(which) : nullptr;
}
#endif

}  // namespace
}  // namespace scenara::module

namespace scenara::picture {

Picture DecodeGif(Bytes file) {
    return module::Decode(&module::ChangeModule::decodeGif, file);
}
Picture DecodeJpeg(Bytes file) {
    return module::Decode(&module::ChangeModule::decodeJpeg, file);
}
Picture DecodeWmf(Bytes file) {
    return module::Decode(&module::ChangeModule::decodeWmf, file);
}
Picture DecodeEmf(Bytes file) {
    return module::Decode(&module::ChangeModule::decodeEmf, file);
}
Picture icon::DecodePng(Bytes png) {
    return module::Decode(&module::ChangeModule::decodePng, png);
}

}  // namespace scenara::picture

#if SCENARA_CHANGE_MODULE_GIO
namespace scenara::desktop {

std::unique_ptr<WallpaperBackend> MakeGnomeBackend() {
    return module::Make(module::Gnome);
}
std::unique_ptr<WallpaperBackend> MakeCinnamonBackend() {
    return module::Make(module::Cinnamon);
}
std::unique_ptr<WallpaperBackend> MakeMateBackend() {
    return module::Make(module::Mate);
}
std::unique_ptr<WallpaperBackend> MakeXfceBackend() {
    return module::Make(module::Xfce);
}
std::unique_ptr<WallpaperBackend> MakePlasmaBackend() {
    return module::Make(module::Plasma);
}

}  // namespace scenara::desktop
#endif
