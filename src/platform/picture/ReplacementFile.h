#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace scenara::picture {

// The new content of a file, written to a hidden temporary file in the same folder and put in the
// file's place only when whole: until Commit returns, the earlier file stays as it was, and a
// replacement that is dropped or fails removes its temporary file. The failures are 61 when the
// disk is full (or the file too large for it) and 75 for any other. The system's part is in
// ReplacementFilePosix.cpp and ReplacementFileWindows.cpp.
class ReplacementFile {
  public:
    // Creates the temporary file for the file at `path`, which may not exist yet.
    explicit ReplacementFile(const std::string& path);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Appends `n` bytes.
    void Write(const std::uint8_t* p, std::size_t n);
    // Makes the content durable and puts it in the target's place.
    void Commit();

  private:
    std::string target_;
    std::string temp_;
    std::string folder_;
    std::intptr_t handle_ = -1;  // the temporary file's descriptor or handle, -1 once closed
    std::uint64_t written_ = 0;
    bool committed_ = false;
};

}  // namespace scenara::picture
