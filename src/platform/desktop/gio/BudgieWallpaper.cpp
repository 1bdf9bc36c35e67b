// Budgie. budgie-wm keeps the picture of every file it shows, by file, for as long as it shows
// it, and does not see a file replaced under the same name: handing it the same path again, by
// whatever URI, shows what it kept. So the changes name the file by turns by its own name and by
// a second name, the hard link ".NAME" in the same folder (a symbolic link where the file system
// has no hard links): each change names a file that budgie-wm does not show at that moment, and
// so reads anew. The link is made again at each change that names it and removed at each change
// that does not, so that it never holds a picture older than the last one shown.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/desktop/gio/GSettingsWallpaper.h"

namespace scenara::desktop {
namespace {

// The second name of `path`: ".NAME" beside it.
std::string SecondName(const std::string& path) {
    const auto slash = path.rfind('/');
    return path.substr(0, slash + 1) + "." + path.substr(slash + 1);
}

// Whether `link` may be replaced: missing, or a file or a symbolic link. The name is ours as
// "Scenara.bmp" is; a folder of that name is left alone.
bool Replaceable(const std::string& link) {
    struct stat st {};
    return ::lstat(link.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISLNK(st.st_mode);
}

bool Relink(const std::string& path, const std::string& link) {
    if (!Replaceable(link))
        return false;
    ::unlink(link.c_str());
    return ::link(path.c_str(), link.c_str()) == 0 || ::symlink(path.c_str(), link.c_str()) == 0;
}

void RemoveLink(const std::string& link) {
    if (Replaceable(link))
        ::unlink(link.c_str());
}

class BudgieWallpaper final : public WallpaperBackend {
  public:
    BudgieWallpaper() : gnome_(MakeGnomeBackend()) {}

    bool SetWallpaper(const std::string& path) override {
        if (!gnome_ || path.empty() || path[0] != '/' || path.back() == '/')
            return false;
        const std::string link = SecondName(path);
        // The second name when the path itself is shown (or may be: at the first change).
        if (shown_ != link && Relink(path, link)) {
            if (!gnome_->SetWallpaper(link))
                return false;
            shown_ = link;
            return true;
        }
        if (!gnome_->SetWallpaper(path))
            return false;
        shown_ = path;
        RemoveLink(link);
        return true;
    }

    std::string Name() const override { return "budgie"; }

  private:
    std::unique_ptr<WallpaperBackend> gnome_;
    std::string shown_;  // the name handed over last
};

}  // namespace

std::unique_ptr<WallpaperBackend> MakeBudgieBackend() {
    return std::make_unique<BudgieWallpaper>();
}

}  // namespace scenara::desktop
