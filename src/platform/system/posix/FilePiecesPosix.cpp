/*
 * Reads ranges of bytes from one regular file through a descriptor that stays open as long as the
 * object. The file's size and modification time are noted at opening, and each completed read
 * compares them with the present ones, so data from a file changed in between is refused.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FilePieces.h"

namespace scenara::picture {

namespace {

class PosixPieces final : public FilePieces {
  public:
    PosixPieces(int fd, const struct stat& opened) : fd_(fd), opened_(opened) {}
    ~PosixPieces() override { ::close(fd_); }
    PosixPieces(const PosixPieces&) = delete;
    PosixPieces& operator=(const PosixPieces&) = delete;

    std::uint64_t Size() const override { return static_cast<std::uint64_t>(opened_.st_size); }

    // Fills all `n` bytes or returns false; `into` may then be partly written. Reaching the end of
    // the file early counts as failure.
    bool Read(std::uint8_t* into, std::uint64_t at, std::size_t n) const override {
        while (n > 0) {
            // pread leaves the descriptor's own position alone, and it may return fewer bytes than
            // asked, hence the loop.
            const ssize_t got = ::pread(fd_, into, n, static_cast<off_t>(at));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            into += got;
            at += static_cast<std::uint64_t>(got);
            n -= static_cast<std::size_t>(got);
        }
        // Checked after the copy, so that a change during the read is noticed too.
        return Unchanged();
    }

    bool Unchanged() const override {
        struct stat now;
        return ::fstat(fd_, &now) == 0 && now.st_size == opened_.st_size &&
               now.st_mtim.tv_sec == opened_.st_mtim.tv_sec &&
               now.st_mtim.tv_nsec == opened_.st_mtim.tv_nsec;
    }

    int Descriptor() const override { return fd_; }

  private:
    int fd_;
    struct stat opened_;
};

}  // namespace

std::shared_ptr<const FilePieces> FilePieces::Open(const std::string& path) {
    // Non-blocking, so that a FIFO or a device is refused below instead of waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return nullptr;
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    // Until the object exists nothing owns `fd`, so a failed allocation has to close it here.
    try {
        return std::make_shared<const PosixPieces>(fd, opened);
    } catch (...) {
        ::close(fd);
        return nullptr;
    }
}

}  // namespace scenara::picture
