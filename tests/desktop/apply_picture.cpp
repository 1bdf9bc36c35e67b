// Applies one picture as the wallpaper the way the program does, on the headless toolkit with
// the X11 root-window setter:
//
//     scenara_apply_picture <folder> <file name>
//
// It saves <folder>/Scenara.bmp and shows it on $DISPLAY's root window; it exits 0 when the
// desktop took it, 1 when it refused, 2 when the file is not in the folder's list.
#include <iostream>
#include <memory>
#include <string>

#include "app/FrmMain.h"
#include "platform/RuntimeError.h"
#include "platform/desktop/x11/X11Root.h"
#include "platform/frontend/headless/HeadlessParts.h"
#include "platform/frontend/headless/HeadlessShell.h"
#include "platform/picture/BitmapSaver.h"
#include "platform/picture/Codecs.h"
#include "platform/picture/PictureFile.h"
#if SCENARA_APPLY_WITH_MODULES
#include "platform/module/ModuleLoader.h"
#endif

namespace {

using namespace scenara;

// The wallpaper call handed to the root-window setter, with its answer kept; the loader's and
// the saver's watcher, as the program's wallpaper is.
class RootWallpaper final : public Wallpaper, public SaveWatcher, public LoadWatcher {
  public:
    explicit RootWallpaper(PictureLoader& loader) : backend_(desktop::MakeX11RootBackend(loader)) {}

    bool SystemParametersInfoA(unsigned uiAction, unsigned uiParam, const std::string& path,
                               unsigned) override {
        called = true;
        answer = uiAction == spi::SetDeskWallpaper && uiParam == 0 && backend_->SetWallpaper(path);
        return answer;
    }
    void Saving(const Picture& picture, const std::string& path) override {
        backend_->Saving(picture, path);
    }
    void Saved(const std::string& path, bool whole) override { backend_->Saved(path, whole); }
    std::shared_ptr<const void> Loading(const std::string& path,
                                        const ReducedPicture& reduced) override {
        return backend_->Loading(path, reduced);
    }

    bool called = false;
    bool answer = false;

  private:
    std::unique_ptr<desktop::WallpaperBackend> backend_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: scenara_apply_picture <folder> <file name>\n";
        return 2;
    }
    const std::string folder = argv[1];
    const std::string name = argv[2];

    HeadlessParts parts;
    parts.dialogs.whileOpen = [](const ScriptedDialogs::Shown& shown) {
        if (shown.kind == ScriptedDialogs::Kind::MsgBox)
            std::cerr << shown.title << ": " << shown.text << "\n";
    };
    MemorySettingsStorage settings;
#if SCENARA_APPLY_WITH_MODULES
    picture::PictureFileLoader loader{module::LoadedCodecs()};  // as the program's
#else
    picture::PictureFileLoader loader{picture::LinkedCodecs()};
#endif
    RootWallpaper wallpaper(loader);
    loader.SetWatcher(&wallpaper);
    loader.KeepBitmapRows(true);
    picture::BitmapSaver saver(&wallpaper);

    FrmMain frm(parts.With(settings, loader, saver, wallpaper));
    try {
        frm.lstFile.SetPath(folder);
    } catch (const RuntimeError& e) {
        std::cerr << "cannot list " << folder << ": " << e.what() << "\n";
        return 2;
    }
    int index = -1;
    for (int i = 0; i < frm.lstFile.ListCount(); ++i)
        if (frm.lstFile.List(i) == name)
            index = i;
    if (index < 0) {
        std::cerr << name << " is not listed in " << folder << "\n";
        return 2;
    }
    frm.lstFile.SetListIndex(index);
    frm.ApplySelectedPicture();
    if (!wallpaper.called || !wallpaper.answer) {
        std::cerr << "the desktop refused " << folder << "/Scenara.bmp\n";
        return 1;
    }
    return 0;
}
