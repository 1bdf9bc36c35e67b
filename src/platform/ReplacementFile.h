#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace scenara::picture {

class FilePieces;

// The new content of a file, written to a temporary file in the same folder and put in the file's
// place only when whole: until Commit returns, the earlier file stays as it was, and a replacement
// that is dropped or fails removes its temporary file. On POSIX the temporary file has no name
// until it is whole where the file system allows it (else it is the hidden ".name.XXXXXX"), so a
// crash leaves nothing behind, and a replacement first removes the temporary files of the same
// name that an earlier, ended run left in that folder. The new file takes the permissions of the
// regular file it replaces (a link is replaced, never followed), else those of a new file by the
// umask, never setuid, setgid or sticky. The failures are 61 when the disk is full (or the file
// too large for it) and 75 for any other. The system's part is in ReplacementFilePosix.cpp and
// ReplacementFileWindows.cpp.
class ReplacementFile {
  public:
    // Creates the temporary file for the file at `path`, which may not exist yet.
    explicit ReplacementFile(const std::string& path);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Appends `n` bytes.
    void Write(const std::uint8_t* p, std::size_t n);
    // Appends the `n` bytes of `from` at `at`, copied by the system where it can (without
    // passing through this process), else read and written in pieces: false, with what was
    // appended left, when `from` holds fewer or has changed since it was opened.
    bool Copy(const FilePieces& from, std::uint64_t at, std::uint64_t n);
    // Makes the content durable and puts it in the target's place.
    void Commit();

  private:
    // Copy's way on any system: read into a buffer and written, a few MiB at a time.
    bool CopyByReading(const FilePieces& from, std::uint64_t at, std::uint64_t n);

    std::string target_;
    std::string temp_;
    std::string folder_;
    std::intptr_t handle_ = -1;  // the temporary file's descriptor or handle, -1 once closed
    std::uint64_t written_ = 0;
    bool committed_ = false;
    bool unnamed_ = false;  // the temporary file has no name yet
};

}  // namespace scenara::picture
