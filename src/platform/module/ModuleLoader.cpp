// The program's side of its modules: the decoders and backends that they hold, by the names the
// rest of the program calls them by. A module is looked for in the folder that the program's
// build or installation puts it in, relative to the program's own file, and loaded at the first
// call that needs it; what it cannot be loaded for fails as a picture or desktop this program
// cannot handle, and says why on the standard error.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "platform/RuntimeError.h"
#include "platform/module/Modules.h"
#include "platform/picture/Dib.h"

#if SCENARA_MODULE_DESKTOPS
#include "platform/desktop/gio/GSettingsWallpaper.h"
#include "platform/desktop/gio/XfceWallpaper.h"
#include "platform/desktop/plasma/PlasmaWallpaper.h"
#endif

namespace scenara::module {
namespace {

std::string PathOf(const char* file) {
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return file;
    std::string path(self, static_cast<std::size_t>(n));
    path.resize(path.find_last_of('/') + 1);
    return path + SCENARA_MODULE_DIR + "/" + file;
}

// A loaded module and its entries; both null when it cannot be loaded.
template <class Entries>
struct Opened {
    void* handle = nullptr;
    const Entries* entries = nullptr;
};

template <class Entries>
Opened<Entries> Open() {
    const std::string path = PathOf(Entries::kFile);
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "scenara: %s\n", ::dlerror());
        return {};
    }
    using Entry = const Entries* (*)();
    const auto entry = reinterpret_cast<Entry>(::dlsym(handle, Entries::kEntry));
    const Entries* entries = entry ? entry() : nullptr;
    if (!entries || entries->version != kModuleVersion || entries->size != sizeof(Entries)) {
        std::fprintf(stderr, "scenara: %s is not this program's module\n", path.c_str());
        ::dlclose(handle);
        return {};
    }
    return {handle, entries};
}

// A module that stays once loaded (tried once).
template <class Entries>
const Entries* Kept() {
    static const Entries* const entries = Open<Entries>().entries;
    return entries;
}

// Decodes with the raster module, loaded for this picture alone (and each picture decoded at
// the same time on another thread holds it too). The module's own error is raised again here,
// so that nothing of the module is needed once it has gone.
template <class Decode>
Picture DecodeRaster(const Decode& decode) {
    const Opened<RasterModule> m = Open<RasterModule>();
    if (!m.entries)
        err::raise(err::InvalidPicture);
    Picture picture;
    int number = 0;
    std::string description;
    try {
        picture = decode(*m.entries);
    } catch (const RuntimeError& e) {
        number = e.Number();
        description = e.Description();
    } catch (...) {
        ::dlclose(m.handle);  // the standard library's own errors: out of memory
        throw;
    }
    ::dlclose(m.handle);
    if (number != 0)
        throw RuntimeError(number, description);
    return picture;
}

Picture DecodeRaster(Picture (*RasterModule::*decoder)(picture::Bytes), picture::Bytes file) {
    return DecodeRaster([&](const RasterModule& m) { return (m.*decoder)(file); });
}

const MetafileModule& Metafiles() {
    const MetafileModule* m = Kept<MetafileModule>();
    if (!m)
        err::raise(err::InvalidPicture);
    return *m;
}

#if SCENARA_MODULE_DESKTOPS
std::unique_ptr<desktop::WallpaperBackend> Make(Backend which) {
    const DesktopModule* m = Kept<DesktopModule>();
    return m ? m->makeBackend(which) : nullptr;
}
#endif

}  // namespace
}  // namespace scenara::module

namespace scenara::picture {

Picture DecodeGif(Bytes file) {
    return module::DecodeRaster(&module::RasterModule::decodeGif, file);
}
Picture DecodeJpeg(Bytes file) {
    return module::DecodeRaster(&module::RasterModule::decodeJpeg, file);
}
Picture DecodeJpegToCover(Bytes file, const std::vector<ScreenSize>& areas) {
    return module::DecodeRaster(
        [&](const module::RasterModule& m) { return m.decodeJpegToCover(file, areas); });
}
Picture icon::DecodePng(Bytes png) {
    return module::DecodeRaster(&module::RasterModule::decodePng, png);
}
Picture DecodeWmf(Bytes file) {
    return module::Metafiles().decodeWmf(file);
}
Picture DecodeEmf(Bytes file) {
    return module::Metafiles().decodeEmf(file);
}
Picture DecodeWmfToFill(Bytes file, ScreenSize fill) {
    return module::Metafiles().decodeWmfToFill(file, fill);
}
Picture DecodeEmfToFill(Bytes file, ScreenSize fill) {
    return module::Metafiles().decodeEmfToFill(file, fill);
}

}  // namespace scenara::picture

#if SCENARA_MODULE_DESKTOPS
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
