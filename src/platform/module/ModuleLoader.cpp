#include "platform/module/ModuleLoader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "platform/RuntimeError.h"

namespace scenara::module {

LoadedModule<ModuleHeader> OpenModuleFile(const std::string& path, const char* entry,
                                          unsigned size) {
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "scenara: %s\n", ::dlerror());
        return {};
    }
    using Entry = const ModuleHeader* (*)();
    const auto find = reinterpret_cast<Entry>(::dlsym(handle, entry));
    const ModuleHeader* header = find ? find() : nullptr;
    if (!header || header->version != kModuleVersion || header->size != size) {
        std::fprintf(stderr, "scenara: %s is not this program's module\n", path.c_str());
        ::dlclose(handle);
        return {};
    }
    return {handle, header};
}

bool CloseModule(void* handle) {
    return ::dlclose(handle) == 0;
}

std::string ModulePath(const char* file) {
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return file;
    std::string path(self, static_cast<std::size_t>(n));
    path.resize(path.find_last_of('/') + 1);
    return path + SCENARA_MODULE_DIR + "/" + file;
}

namespace {

// A module that stays once loaded (tried once).
template <class Entries>
const Entries* KeptOnceLoaded() {
    static const Entries* const entries = OpenModule<Entries>(ModulePath(Entries::kFile)).entries;
    return entries;
}

// Decodes with the raster module's `decoder`, the module loaded for this picture alone (and each
// picture decoded at the same time on another thread holds it too). The module's own error is
// raised again here, so that nothing of the module is needed once it has gone.
// The owner of a picture's bitmap rows that the module made, with the module itself: the owner's
// own code is the module's, which therefore stays until the picture's rows go.
class RowsFromModule {
  public:
    RowsFromModule(std::shared_ptr<const void> owner, void* handle)
        : owner_(std::move(owner)), handle_(handle) {}
    ~RowsFromModule() {
        owner_.reset();
        CloseModule(handle_);
    }
    RowsFromModule(const RowsFromModule&) = delete;
    RowsFromModule& operator=(const RowsFromModule&) = delete;

  private:
    std::shared_ptr<const void> owner_;
    void* handle_;
};

template <auto decoder, class... More>
Picture DecodeWithRasterModule(picture::Bytes file, More... more) {
    const LoadedModule<RasterModule> m = OpenModule<RasterModule>(ModulePath(RasterModule::kFile));
    if (!m.entries)
        err::raise(err::InvalidPicture);
    Picture picture;
    int number = 0;
    std::string description;
    try {
        picture = (m.entries->codecs.*decoder)(file, more...);
    } catch (const RuntimeError& e) {
        number = e.Number();
        description = e.Description();
    } catch (...) {
        CloseModule(m.handle);  // the standard library's own errors: out of memory
        throw;
    }
    if (number == 0 && picture.HoldsRows() && picture.rows.owner) {
        try {
            picture.rows.owner =
                std::make_shared<const RowsFromModule>(std::move(picture.rows.owner), m.handle);
        } catch (...) {
            picture = {};  // its owner goes while the module is still there
            CloseModule(m.handle);
            throw;
        }
        return picture;
    }
    CloseModule(m.handle);
    if (number != 0)
        throw RuntimeError(number, description);
    return picture;
}

template <auto decoder>
Picture DecodeWithMetafileModule(picture::Bytes file, ScreenSize fill) {
    const MetafileModule* m = KeptOnceLoaded<MetafileModule>();
    if (!m)
        err::raise(err::InvalidPicture);
    return (m->codecs.*decoder)(file, fill);
}

}  // namespace

const picture::Codecs& LoadedCodecs() {
    using picture::Codecs;
    static const Codecs codecs{
        .gif = DecodeWithRasterModule<&Codecs::gif>,
        .jpeg = DecodeWithRasterModule<&Codecs::jpeg>,
        .jpegToCover = DecodeWithRasterModule<&Codecs::jpegToCover, const std::vector<ScreenSize>&>,
        .jpegRows = DecodeWithRasterModule<&Codecs::jpegRows>,
        .png = DecodeWithRasterModule<&Codecs::png>,
        .wmf = DecodeWithMetafileModule<&Codecs::wmf>,
        .emf = DecodeWithMetafileModule<&Codecs::emf>};
    return codecs;
}

std::unique_ptr<desktop::WallpaperBackend> MakeLoadedGioBackend(desktop::DesktopKind kind) {
    // A build without GIO has no desktops' module to look for.
    if (!SCENARA_MODULE_DESKTOPS)
        return nullptr;
    const DesktopModule* m = KeptOnceLoaded<DesktopModule>();
    return m ? m->makeBackend(kind) : nullptr;
}

}  // namespace scenara::module
