#pragma once

#include <memory>
#include <string>

#include "platform/Picture.h"
#include "platform/picture/Decoders.h"

namespace scenara::picture {

// The 24-bit bitmap file at `path` taken as it is with its rows left in the file (RowsInFile),
// read through `pieces` (opened on it) from `place` (FindBitmapRows) when they are wanted. Loading
// it holds no copy of the file. InMemory reads the file at `path` again, as the loader would.
Picture LeaveRowsInFile(std::shared_ptr<const FilePieces> pieces, const BitmapRowsPlace& place,
                        const std::string& path);

}  // namespace scenara::picture
