#pragma once

#include <string>

namespace scenara {

// Permanent deletion of one file.
class FileDeletion {
  public:
    virtual ~FileDeletion() = default;

    // Removes the file at `path` at once, without a trash. Never removes a folder and never
    // follows a link to its target. Fails with RuntimeError 53 when nothing is there, 75 when the
    // path names a folder or the file cannot be removed.
    virtual void Kill(const std::string& path) = 0;
};

}  // namespace scenara
