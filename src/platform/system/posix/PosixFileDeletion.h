#pragma once

#include "platform/FileDeletion.h"

namespace scenara {

// Unlinks the one file: a link itself, never its target; never a folder; no trash.
class PosixFileDeletion final : public FileDeletion {
  public:
    void Kill(const std::string& path) override;
};

}  // namespace scenara
