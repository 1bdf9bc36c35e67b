#pragma once

#include "platform/FileSystem.h"

namespace scenara {

class PosixFileSystem final : public FileSystem {
  public:
    std::vector<Entry> ListFolder(const std::string& path) const override;
    bool IsFolder(const std::string& path) const override;
    std::vector<std::string> Drives() const override;
    std::string Separator() const override { return "/"; }
    std::string DefaultFolder() const override;
    std::string HomeFolder() const override;
};

// The user's home folder: $HOME, else the password database's entry, else "/".
std::string HomeFolderPath();

}  // namespace scenara
