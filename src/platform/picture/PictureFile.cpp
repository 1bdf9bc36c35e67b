#include "platform/picture/PictureFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/RuntimeError.h"

namespace scenara::picture {

namespace {

bool Starts(Bytes file, std::size_t at, const void* magic, std::size_t n) {
    return file.size >= at + n && std::memcmp(file.data + at, magic, n) == 0;
}

std::uint32_t U16(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8;
}

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { ::close(fd_); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }

  private:
    int fd_;
};

class Mapping {
  public:
    Mapping(int fd, std::size_t size) : size_(size) {
        addr_ = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (addr_ == MAP_FAILED)
            err::raise(errno == ENOMEM ? err::OutOfMemory : err::PathFileAccess);
    }
    ~Mapping() { ::munmap(addr_, size_); }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    picture::Bytes Bytes() const { return {static_cast<const std::uint8_t*>(addr_), size_}; }

  private:
    void* addr_;
    std::size_t size_;
};

}  // namespace

Format FindFormat(Bytes file) {
    const std::uint8_t* p = file.data;
    if (Starts(file, 0, "BM", 2))
        return Format::Bitmap;
    if (Starts(file, 0, "\0\0\1\0", 4))
        return Format::Icon;
    if (Starts(file, 0, "GIF87a", 6) || Starts(file, 0, "GIF89a", 6))
        return Format::Gif;
    // JPEG data must start the file: the markers after it may hold junk, the file may not.
    if (Starts(file, 0, "\xFF\xD8\xFF", 3))
        return Format::Jpeg;
    if (Starts(file, 0, "\xD7\xCD\xC6\x9A", 4))  // the placeable header
        return Format::Wmf;
    if (file.size >= 18 && (U16(p) == 1 || U16(p) == 2) && U16(p + 2) == 9)  // memory or disk
        return Format::Wmf;
    if (Starts(file, 0, "\1\0\0\0", 4) && Starts(file, 40, " EMF", 4))
        return Format::Emf;
    return Format::Unknown;
}

Picture DecodePicture(Bytes file) {
    switch (FindFormat(file)) {
        case Format::Bitmap:
            return DecodeBmp(file);
        case Format::Icon:
            return DecodeIco(file);
        case Format::Gif:
            return DecodeGif(file);
        case Format::Jpeg:
            return DecodeJpeg(file);
        case Format::Wmf:
            return DecodeWmf(file);
        case Format::Emf:
            return DecodeEmf(file);
        case Format::Unknown:
            break;
    }
    err::raise(err::InvalidPicture);
}

Picture PictureFileLoader::LoadPicture(const std::string& path) {
    if (path.empty())
        return {};
    // Non-blocking, so that a FIFO or a device is refused below instead of waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        err::raise(errno == ENOENT || errno == ENOTDIR ? err::FileNotFound : err::PathFileAccess);
    const Descriptor file(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        err::raise(err::PathFileAccess);
    if (st.st_size == 0)
        err::raise(err::InvalidPicture);
    const Mapping map(fd, static_cast<std::size_t>(st.st_size));
    try {
        return DecodePicture(map.Bytes());
    } catch (const std::bad_alloc&) {
        err::raise(err::OutOfMemory);
    }
}

}  // namespace scenara::picture
