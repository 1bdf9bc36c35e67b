#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/RuntimeError.h"
#include "platform/picture/ReplacementFile.h"

namespace scenara::picture {

namespace {

[[noreturn]] void RaiseFor(int error) {
    err::raise(error == ENOSPC || error == EDQUOT || error == EFBIG ? err::DiskFull
                                                                    : err::PathFileAccess);
}

// The permissions of the file being replaced, else those of a new file.
mode_t ModeFor(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return st.st_mode & 07777;
    const mode_t mask = ::umask(0);  // umask can only be read by setting it
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

ReplacementFile::ReplacementFile(const std::string& path) : target_(path) {
    const std::size_t cut = path.rfind('/') + 1;  // 0 without a folder
    folder_ = path.substr(0, cut);
    const std::string name = path.substr(cut);
    if (name.empty())
        err::raise(err::PathFileAccess);
    // A dot file, so that file lists never show a file being written.
    temp_ = folder_ + "." + name + ".XXXXXX";
    const int fd = ::mkostemp(temp_.data(), O_CLOEXEC);
    if (fd < 0)
        RaiseFor(errno);
    handle_ = fd;
    if (::fchmod(fd, ModeFor(path)) != 0)
        RaiseFor(errno);
}

ReplacementFile::~ReplacementFile() {
    if (handle_ >= 0)
        ::close(static_cast<int>(handle_));
    if (!committed_)
        ::unlink(temp_.c_str());
}

void ReplacementFile::Write(const std::uint8_t* p, std::size_t n) {
    const int fd = static_cast<int>(handle_);
    const auto start = static_cast<off_t>(written_);
    const std::size_t total = n;
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            RaiseFor(errno);
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    written_ += total;
    // Start writing the chunk to the disk now, so that the fsync of Commit finds most of the file
    // already there instead of waiting for all of it.
    ::sync_file_range(fd, start, static_cast<off_t>(total), SYNC_FILE_RANGE_WRITE);
}

void ReplacementFile::Commit() {
    const int fd = static_cast<int>(handle_);
    if (::fsync(fd) != 0)
        RaiseFor(errno);
    handle_ = -1;
    if (::close(fd) != 0)
        RaiseFor(errno);
    if (::rename(temp_.c_str(), target_.c_str()) != 0)
        RaiseFor(errno);
    committed_ = true;

    // Make the rename itself durable; the new file is already whole either way.
    const int dir =
        ::open(folder_.empty() ? "." : folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace scenara::picture
