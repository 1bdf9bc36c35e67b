#include "platform/desktop/ShownWhileSaved.h"

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <thread>
#include <utility>

namespace scenara::desktop {
namespace {

// What tells one file from another at the same path: a file replaced, or written again, since
// differs in at least one of these.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t seconds = 0;
    long nanoseconds = 0;
    bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> IdentityOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

}  // namespace

// A picture being shown, or shown, as it was being saved, and the file it was saved as.
struct ShownWhileSaved::Showing {
    std::string path;
    std::thread worker;
    bool shown = false;
    std::optional<FileIdentity> identity;  // once saved whole

    ~Showing() {
        if (worker.joinable())
            worker.join();
    }
};

ShownWhileSaved::ShownWhileSaved(Show show) : show_(std::move(show)) {}

ShownWhileSaved::~ShownWhileSaved() = default;

void ShownWhileSaved::Saving(const Picture& picture, const std::string& path) {
    showing_.reset();
    try {
        showing_ = std::make_unique<Showing>();
        Showing* showing = showing_.get();
        showing->path = path;
        showing->worker = std::thread([this, showing, &picture] {
            try {
                showing->shown = show_(picture);
            } catch (...) {
                showing->shown = false;
            }
        });
    } catch (...) {
        showing_.reset();
    }
}

void ShownWhileSaved::Saved(const std::string& path, bool whole) {
    if (!showing_)
        return;
    showing_->worker.join();
    if (whole && showing_->shown && showing_->path == path)
        showing_->identity = IdentityOf(path);
    if (!showing_->identity)
        showing_.reset();
}

bool ShownWhileSaved::AlreadyShows(const std::string& path) {
    const std::unique_ptr<Showing> showing = std::move(showing_);
    return showing && showing->identity && path == showing->path &&
           IdentityOf(path) == showing->identity;
}

}  // namespace scenara::desktop
