#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/picture/Decoders.h"

namespace scenara::picture {

// A regular file mapped read-only for as long as the object lives, so that a decoder reads it in
// place without a copy. The system's part is in MappedFilePosix.cpp and MappedFileWindows.cpp.
class MappedFile {
  public:
    // Maps the file at `path`: 53 when nothing is there, 75 when it is no regular file or cannot
    // be read, 7 when there is no room to map it. An empty file maps to no bytes.
    explicit MappedFile(const std::string& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    picture::Bytes Bytes() const { return {data_, size_}; }

  private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace scenara::picture
