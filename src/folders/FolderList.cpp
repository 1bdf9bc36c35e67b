#include <string>

#include "app/Conversions.h"
#include "app/FrmMain.h"
#include "platform/RuntimeError.h"

namespace scenara {

namespace {
std::string FolderKey(int n) { return "Path " + std::to_string(n); }
}  // namespace

void FrmMain::LoadFolderList() {
    const std::string count = store_.GetSetting(kAppName, "WallpaperLocation", "NoOfPaths", "0");
    txtNoOfFolders.SetText(count);
    const int n = CInt(count);
    if (n < 0) err::raise(err::Overflow);
    for (int i = 0; i != n;) {
        ++i;
        const std::string folder = store_.GetSetting(kAppName, "WallpaperLocation", FolderKey(i),
                                                     p_.fileSystem.DefaultFolder());
        ListFolders.AddItem(folder, i - 1);
    }
}

void FrmMain::lstDirectory_Change() { lstFile.SetPath(lstDirectory.Path()); }

}  // namespace scenara
