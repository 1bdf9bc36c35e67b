#pragma once

#include "platform/FileDeletion.h"

namespace scenara {

// Deletes the one file with DeleteFileW: a symbolic link or junction itself, never its target;
// never a folder; no recycle bin.
class WinFileDeletion final : public FileDeletion {
  public:
    void Kill(const std::string& path) override;
};

}  // namespace scenara
