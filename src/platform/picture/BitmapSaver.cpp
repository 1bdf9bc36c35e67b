#include "platform/picture/BitmapSaver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/RuntimeError.h"

namespace scenara::picture {

namespace {

constexpr std::size_t kHeaderBytes = 14 + 40;
constexpr std::size_t kBufferBytes = 1 << 20;
constexpr std::int32_t kPixelsPerMetre = 3780;  // 96 dpi

[[noreturn]] void RaiseFor(int error) {
    err::raise(error == ENOSPC || error == EDQUOT || error == EFBIG ? err::DiskFull
                                                                    : err::PathFileAccess);
}

// The temporary file, removed unless it has become the target.
class TempFile {
  public:
    explicit TempFile(std::string pattern) : path_(std::move(pattern)) {
        fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
        if (fd_ < 0)
            RaiseFor(errno);
    }
    ~TempFile() {
        if (fd_ >= 0)
            ::close(fd_);
        if (!kept_)
            ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int Fd() const { return fd_; }
    void Close() {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            RaiseFor(errno);
    }
    void RenameTo(const std::string& target) {
        if (::rename(path_.c_str(), target.c_str()) != 0)
            RaiseFor(errno);
        kept_ = true;
    }

  private:
    std::string path_;
    int fd_ = -1;
    bool kept_ = false;
};

void WriteAll(int fd, const std::uint8_t* p, std::size_t n) {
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
}

void Put16(std::uint8_t*& p, std::uint32_t v) {
    *p++ = static_cast<std::uint8_t>(v);
    *p++ = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t*& p, std::uint32_t v) {
    Put16(p, v & 0xFFFF);
    Put16(p, v >> 16);
}

void PutHeader(std::uint8_t* p, const Picture& picture, std::uint32_t imageBytes) {
    *p++ = 'B';
    *p++ = 'M';
    Put32(p, static_cast<std::uint32_t>(kHeaderBytes) + imageBytes);
    Put32(p, 0);  // reserved
    Put32(p, kHeaderBytes);
    Put32(p, 40);
    Put32(p, static_cast<std::uint32_t>(picture.width));
    Put32(p, static_cast<std::uint32_t>(picture.height));  // positive: bottom-up
    Put16(p, 1);                                           // planes
    Put16(p, 24);
    Put32(p, 0);  // BI_RGB
    Put32(p, imageBytes);
    Put32(p, kPixelsPerMetre);
    Put32(p, kPixelsPerMetre);
    Put32(p, 0);  // colours used
    Put32(p, 0);  // colours important
}

std::uint8_t OnBlack(std::uint32_t channel, std::uint32_t alpha) {
    return static_cast<std::uint8_t>((channel * alpha + 127) / 255);
}

void PutRow(std::uint8_t* p, const std::uint32_t* row, int width, std::size_t stride) {
    std::uint8_t* const end = p + stride;
    for (int x = 0; x < width; ++x) {
        const std::uint32_t px = row[x];
        const std::uint32_t a = px >> 24;
        if (a == 255) {
            *p++ = static_cast<std::uint8_t>(px);
            *p++ = static_cast<std::uint8_t>(px >> 8);
            *p++ = static_cast<std::uint8_t>(px >> 16);
        } else {
            *p++ = OnBlack(px & 0xFF, a);
            *p++ = OnBlack(px >> 8 & 0xFF, a);
            *p++ = OnBlack(px >> 16 & 0xFF, a);
        }
    }
    while (p < end) *p++ = 0;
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

void BitmapSaver::SavePicture(const Picture& picture, const std::string& path) {
    const std::uint64_t width = picture.width > 0 ? static_cast<std::uint64_t>(picture.width) : 0;
    const std::uint64_t height =
        picture.height > 0 ? static_cast<std::uint64_t>(picture.height) : 0;
    const std::uint64_t stride = (width * 3 + 3) / 4 * 4;
    if (picture.Empty() || picture.pixels.size() != width * height ||
        kHeaderBytes + stride * height > UINT32_MAX)
        err::raise(err::InvalidPropertyValue);

    const std::size_t cut = path.rfind('/') + 1;  // 0 without a folder
    const std::string folder = path.substr(0, cut);
    const std::string name = path.substr(cut);
    if (name.empty())
        err::raise(err::PathFileAccess);
    // A dot file, so that file lists never show a bitmap being written.
    TempFile temp(folder + "." + name + ".XXXXXX");
    if (::fchmod(temp.Fd(), ModeFor(path)) != 0)
        RaiseFor(errno);

    const std::size_t rowBytes = static_cast<std::size_t>(stride);
    const std::size_t rowsPerWrite = kBufferBytes / rowBytes > 0 ? kBufferBytes / rowBytes : 1;
    std::vector<std::uint8_t> buffer(kHeaderBytes + rowsPerWrite * rowBytes);
    PutHeader(buffer.data(), picture, static_cast<std::uint32_t>(stride * height));
    std::size_t used = kHeaderBytes;
    off_t written = 0;
    for (int y = picture.height - 1; y >= 0; --y) {
        if (used + rowBytes > buffer.size()) {
            WriteAll(temp.Fd(), buffer.data(), used);
            // Start writing the chunk to the disk now, so that the fsync below finds most of
            // the file already there instead of waiting for all of it.
            ::sync_file_range(temp.Fd(), written, static_cast<off_t>(used), SYNC_FILE_RANGE_WRITE);
            written += static_cast<off_t>(used);
            used = 0;
        }
        PutRow(buffer.data() + used, &picture.pixels[static_cast<std::size_t>(y) * width],
               picture.width, rowBytes);
        used += rowBytes;
    }
    WriteAll(temp.Fd(), buffer.data(), used);
    if (::fsync(temp.Fd()) != 0)
        RaiseFor(errno);
    temp.Close();
    temp.RenameTo(path);

    // Make the rename itself durable; the new file is already whole either way.
    const int dir =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace scenara::picture
