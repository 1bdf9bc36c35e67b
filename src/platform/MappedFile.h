#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/picture/Decoders.h"

namespace scenara::picture {

// The bytes of a regular file, read into memory of their own for as long as the object lives: a
// snapshot that no other program can cut short or change while a decoder reads it. The system's
// part is in MappedFilePosix.cpp and MappedFileWindows.cpp.
class MappedFile {
  public:
    // Reads the file at `path`: 53 when nothing is there, 75 when it is no regular file, cannot be
    // read, or changes while it is read, 7 when there is no room for it or it holds more than
    // kMostBytes of data. An empty file gives no bytes.
    explicit MappedFile(const std::string& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    picture::Bytes Bytes() const { return {data_, size_}; }

    // More than the largest raster that any picture may have (kMaxPixels at four bytes, 716 MB)
    // with its headers: no file that can be shown holds more. The holes of a sparse file are
    // not data.
    static constexpr std::uint64_t kMostBytes = std::uint64_t{1} << 30;

  private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace scenara::picture
