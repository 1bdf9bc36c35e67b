#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "platform/FilePieces.h"
#include "platform/ReplacementFile.h"
#include "platform/RuntimeError.h"
#include "platform/UserFolders.h"

namespace scenara::picture {

namespace {

[[noreturn]] void RaiseFor(int error) {
    err::raise(error == ENOSPC || error == EDQUOT || error == EFBIG ? err::DiskFull
                                                                    : err::PathFileAccess);
}

// The permissions of the regular file being replaced (a link is replaced, never followed), else
// those of a new file; never setuid, setgid or sticky.
mode_t ModeFor(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return st.st_mode & 0777;
    const mode_t mask = ::umask(0);  // umask can only be read by setting it
    ::umask(mask);
    return 0666 & ~mask & 0777;
}

constexpr std::size_t kSuffixLength = 6;  // as mkostemp makes it

// Whether `entry` is the name of a temporary file of `name`: "." + name + "." and six letters or
// digits.
bool IsTemporaryOf(const std::string& entry, const std::string& name) {
    const std::string prefix = "." + name + ".";
    if (entry.size() != prefix.size() + kSuffixLength || entry.compare(0, prefix.size(), prefix))
        return false;
    for (std::size_t i = prefix.size(); i < entry.size(); ++i) {
        const char c = entry[i];
        if (!(c >= '0' && c <= '9') && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z'))
            return false;
    }
    return true;
}

// Removes the temporary files of `name` in `folder` that a save which ended without cleaning up
// (a crash, a kill) left behind. A save holds a lock on its temporary file for as long as it
// runs, so a file whose lock can be taken belongs to no running save, in this program or another.
void RemoveStaleTemporaries(const std::string& folder, const std::string& name) {
    const int dir =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return;
    DIR* list = ::fdopendir(dir);
    if (!list) {
        ::close(dir);
        return;
    }
    while (const dirent* e = ::readdir(list)) {
        if (!IsTemporaryOf(e->d_name, name))
            continue;
        const int fd = ::openat(dir, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held, named;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
            S_ISREG(held.st_mode) && ::fstatat(dir, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            ::unlinkat(dir, e->d_name, 0);
        ::close(fd);
    }
    ::closedir(list);
}

std::string RandomSuffix() {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937 draw{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string s;
    for (std::size_t i = 0; i < kSuffixLength; ++i) s += kLetters[pick(draw)];
    return s;
}

std::string DescriptorPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

ReplacementFile::ReplacementFile(const std::string& path) : target_(path) {
    const std::size_t cut = path.rfind('/') + 1;  // 0 without a folder
    folder_ = path.substr(0, cut);
    const std::string name = path.substr(cut);
    if (name.empty())
        err::raise(err::PathFileAccess);
    RemoveStaleTemporaries(folder_, name);
    // A dot file, so that file lists never show a file being written.
    temp_ = folder_ + "." + name + ".XXXXXX";
    const mode_t mode = ModeFor(path);

    // Where the file system allows, the content goes to a file without a name, which a crash
    // takes with it; it is named only when whole. Naming it needs /proc.
    int fd =
        ::open(folder_.empty() ? "." : folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd >= 0 && ::access(DescriptorPath(fd).c_str(), F_OK) != 0) {
        ::close(fd);
        fd = -1;
    }
    unnamed_ = fd >= 0;
    if (fd < 0) {
        fd = ::mkostemp(temp_.data(), O_CLOEXEC);
        if (fd < 0)
            RaiseFor(errno);
    }
    handle_ = fd;
    // Held until the file is closed: the mark of a save in progress (see RemoveStaleTemporaries).
    ::flock(fd, LOCK_EX | LOCK_NB);
    if (::fchmod(fd, mode) != 0)
        RaiseFor(errno);
}

ReplacementFile::~ReplacementFile() {
    if (handle_ >= 0)
        ::close(static_cast<int>(handle_));
    if (!committed_ && !unnamed_)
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

bool ReplacementFile::Copy(const FilePieces& from, std::uint64_t at, std::uint64_t n) {
    // In pieces of a few MiB, each handed to the disk as it is copied, as Write does.
    constexpr std::uint64_t kPiece = std::uint64_t{4} << 20;
    const int fd = static_cast<int>(handle_);
    while (n > 0) {
        auto in = static_cast<off_t>(at);
        const ssize_t k = ::copy_file_range(from.Descriptor(), &in, fd, nullptr,
                                            static_cast<std::size_t>(std::min(n, kPiece)), 0);
        if (k < 0 && errno == EINTR)
            continue;
        if (k < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                      errno == EBADF || errno == EPERM))
            return CopyByReading(from, at, n);  // no copy by the system between these two
        if (k < 0)
            RaiseFor(errno);
        if (k == 0)
            return false;  // the file ends sooner than it did
        ::sync_file_range(fd, static_cast<off_t>(written_), k, SYNC_FILE_RANGE_WRITE);
        written_ += static_cast<std::uint64_t>(k);
        at += static_cast<std::uint64_t>(k);
        n -= static_cast<std::uint64_t>(k);
    }
    return from.Unchanged();
}

void ReplacementFile::Commit() {
    const int fd = static_cast<int>(handle_);
    if (::fsync(fd) != 0)
        RaiseFor(errno);
    if (unnamed_) {
        // A name of its own first (a link cannot replace a file), then the rename over the target,
        // while the lock still marks the named file as in use.
        const std::string pattern = temp_;
        for (int attempt = 0;; ++attempt) {
            temp_ = pattern.substr(0, pattern.size() - kSuffixLength) + RandomSuffix();
            if (::linkat(AT_FDCWD, DescriptorPath(fd).c_str(), AT_FDCWD, temp_.c_str(),
                         AT_SYMLINK_FOLLOW) == 0)
                break;
            if (errno != EEXIST || attempt == 100)
                RaiseFor(errno);
        }
        unnamed_ = false;
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0)
        RaiseFor(errno);
    committed_ = true;
    handle_ = -1;
    if (::close(fd) != 0)
        RaiseFor(errno);

    // Make the rename itself durable; the new file is already whole either way.
    const int dir =
        ::open(folder_.empty() ? "." : folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace scenara::picture

namespace scenara {

std::string CacheFolder() {
    std::string base;
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/') {
        base = cache;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') {
            const passwd* user = ::getpwuid(::getuid());
            home = user ? user->pw_dir : nullptr;
        }
        if (!home || home[0] != '/')
            return {};
        base = std::string(home) + "/.cache";
    }
    const std::string folder = base + "/Scenara";
    // Each missing level is made private to the user, as the cache should be.
    for (std::size_t at = 1; at != std::string::npos;) {
        at = folder.find('/', at + 1);
        const std::string level = folder.substr(0, at);
        if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST)
            return {};
    }
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    return folder;
}

}  // namespace scenara
