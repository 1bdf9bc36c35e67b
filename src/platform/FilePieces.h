#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace scenara::picture {

// A regular file open for reads of pieces at any offset, from any thread, into the caller's own
// buffers: for a reader that needs a part of a file soon rather than all of it. Each read checks
// that the file is still as it was opened, so that what was read is what the file held. The
// system's part is in FilePiecesPosix.cpp; other systems have none.
class FilePieces {
  public:
    // The file at `path`, or nullptr when it is no regular file that can be read, or the system
    // has no such reads.
    static std::shared_ptr<const FilePieces> Open(const std::string& path);
    virtual ~FilePieces() = default;

    virtual std::uint64_t Size() const = 0;
    // Reads `n` bytes at `at` into `into`: false when fewer are there or the file has been
    // changed (its size or modification time) since it was opened.
    virtual bool Read(std::uint8_t* into, std::uint64_t at, std::size_t n) const = 0;
    // Whether the file is still as it was opened.
    virtual bool Unchanged() const = 0;
    // The system's descriptor of the open file, for copies that the system makes itself.
    virtual int Descriptor() const = 0;
};

}  // namespace scenara::picture
