#pragma once

#include "platform/FileSystem.h"

namespace scenara {

// Files and drives through the wide Win32 calls: the drives are the logical drives' roots
// ("C:\"), hidden is the hidden attribute, the separator is "\".
class WinFileSystem final : public FileSystem {
  public:
    std::vector<Entry> ListFolder(const std::string& path) const override;
    bool IsFolder(const std::string& path) const override;
    std::vector<std::string> Drives() const override;
    std::string Separator() const override { return "\\"; }
    std::string DefaultFolder() const override { return "C:\\Windows\\temp"; }
    std::string HomeFolder() const override;
    std::string PicturesFolder() const override;
    // Explorer's order (StrCmpLogicalW), the exact code points where that finds no difference.
    bool NameBefore(const std::string& a, const std::string& b) const override;
};

// The user's Pictures folder (empty when the shell knows none).
std::string PicturesFolderPath();

// The user's profile folder: the shell's, else %USERPROFILE%, else "C:\".
std::string ProfileFolderPath();

}  // namespace scenara
