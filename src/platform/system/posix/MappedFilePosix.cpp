#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/MappedFile.h"
#include "platform/RuntimeError.h"

namespace scenara::picture {

namespace {

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { ::close(fd_); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

  private:
    int fd_;
};

bool Same(const struct stat& a, const struct stat& b) {
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Reads [from, to) of the file into `into` + from; false when the file ends sooner.
bool ReadRange(int fd, std::uint8_t* into, off_t from, off_t to) {
    while (from < to) {
        const std::size_t want = static_cast<std::size_t>(std::min<off_t>(to - from, 1 << 24));
        const ssize_t got = ::pread(fd, into + from, want, from);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        from += got;
    }
    return true;
}

// As ReadRange; a large range in up to four pieces read at once, since filling fresh pages
// costs more than the copy and each core fills its own.
bool ReadRangeShared(int fd, std::uint8_t* into, off_t from, off_t to) {
    constexpr off_t kPiece = off_t{8} << 20;
    const unsigned cores = std::max(1u, std::min(std::thread::hardware_concurrency(), 4u));
    const auto pieces = static_cast<unsigned>(std::min<off_t>((to - from) / kPiece, cores));
    if (pieces < 2)
        return ReadRange(fd, into, from, to);
    const auto bound = [&](unsigned i) {
        return i == pieces ? to : from + (to - from) / pieces * i / 4096 * 4096;
    };
    std::vector<std::thread> threads;
    std::vector<char> whole(pieces, 0);
    for (unsigned i = 1; i < pieces; ++i) {
        try {
            threads.emplace_back(
                [&, i] { whole[i] = ReadRange(fd, into, bound(i), bound(i + 1)); });
        } catch (const std::system_error&) {
            whole[i] = ReadRange(fd, into, bound(i), bound(i + 1));
        }
    }
    whole[0] = ReadRange(fd, into, from, bound(1));
    for (std::thread& t : threads) t.join();
    return std::all_of(whole.begin(), whole.end(), [](char w) { return w != 0; });
}

enum class Read { Whole, Short, TooMuch };

// Reads the whole file into `into`, which holds zeros: only the parts that hold data are read,
// so that the holes of a sparse file cost neither time nor memory.
Read ReadAll(int fd, std::uint8_t* into, off_t size) {
    std::uint64_t data = 0;
    for (off_t at = 0; at < size;) {
        off_t start = ::lseek(fd, at, SEEK_DATA);
        if (start < 0) {
            if (errno == ENXIO)
                return Read::Whole;  // a hole to the end
            start = at;              // the file system cannot tell: read everything
        }
        if (start >= size)
            return Read::Whole;
        off_t hole = ::lseek(fd, start, SEEK_HOLE);
        if (hole < 0 || hole > size)
            hole = size;
        data += static_cast<std::uint64_t>(hole - start);
        if (data > MappedFile::kMostBytes)
            return Read::TooMuch;
        if (!ReadRangeShared(fd, into, start, hole))
            return Read::Short;
        at = hole;
    }
    return Read::Whole;
}

}  // namespace

MappedFile::MappedFile(const std::string& path) {
    // Non-blocking, so that a FIFO or a device is refused below instead of waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        err::raise(errno == ENOENT || errno == ENOTDIR ? err::FileNotFound : err::PathFileAccess);
    const Descriptor file(fd);
    struct stat before;
    if (::fstat(fd, &before) != 0 || !S_ISREG(before.st_mode))
        err::raise(err::PathFileAccess);
    if (before.st_size == 0)
        return;
    // A copy, not a mapping of the file: a mapped page that another program cuts off the file
    // faults (SIGBUS) wherever a decoder touches it, and a page it rewrites changes under the
    // decoder's checks. The copy lives in pages of its own that read as zeros until written.
    const auto size = static_cast<std::size_t>(before.st_size);
    void* addr = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (addr == MAP_FAILED)
        err::raise(err::OutOfMemory);
#ifdef MADV_HUGEPAGE
    // Large pages where the system gives them, for a file with no holes: a few hundred page
    // faults instead of one for each 4 KiB, which cost more than the copy itself. A sparse file
    // keeps small pages, so that a byte of data between holes takes no large page.
    if (static_cast<std::uint64_t>(before.st_blocks) * 512 >= static_cast<std::uint64_t>(size))
        ::madvise(addr, size, MADV_HUGEPAGE);
#endif
    data_ = static_cast<const std::uint8_t*>(addr);
    size_ = size;
    // What changed while it was read (cut short, grown, written to) is not a picture that was
    // ever there: the read fails, and nothing is decoded from it.
    struct stat after;
    const Read read = ReadAll(fd, static_cast<std::uint8_t*>(addr), before.st_size);
    if (read != Read::Whole || ::fstat(fd, &after) != 0 || !Same(before, after)) {
        ::munmap(addr, size);
        data_ = nullptr;
        size_ = 0;
        err::raise(read == Read::TooMuch ? err::OutOfMemory : err::PathFileAccess);
    }
    ::mprotect(addr, size, PROT_READ);
}

MappedFile::~MappedFile() {
    if (data_)
        ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

}  // namespace scenara::picture
