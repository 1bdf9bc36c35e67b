#include "platform/desktop/ShownWhileSaved.h"

#include <sys/stat.h>

#include <atomic>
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
    std::shared_ptr<const void> mark;  // shown from its load: the loaded picture's mark
    std::thread worker;
    bool shown = false;
    std::atomic<bool> ended{false};  // the worker is done
    // Shown from its load and still being shown as the save began: the picture being saved, to
    // be shown at the end of the save when the showing from the load failed.
    const Picture* saving = nullptr;
    std::optional<FileIdentity> identity;  // once saved whole

    ~Showing() {
        if (worker.joinable())
            worker.join();
    }
};

ShownWhileSaved::ShownWhileSaved(Show show) : show_(std::move(show)) {}

ShownWhileSaved::~ShownWhileSaved() = default;

std::shared_ptr<const void> ShownWhileSaved::ShowingLoaded(std::function<bool()> show) {
    showing_.reset();
    try {
        auto showing = std::make_unique<Showing>();
        showing->mark = std::make_shared<const int>(0);
        Showing* s = showing.get();
        s->worker = std::thread([s, show = std::move(show)] {
            try {
                s->shown = show();
            } catch (...) {
                s->shown = false;
            }
            s->ended = true;
        });
        showing_ = std::move(showing);
        return showing_->mark;
    } catch (...) {
        showing_.reset();
        return nullptr;
    }
}

void ShownWhileSaved::Saving(const Picture& picture, const std::string& path) {
    if (showing_ && showing_->mark && picture.mark == showing_->mark) {
        showing_->path = path;
        showing_->identity.reset();
        showing_->saving = nullptr;
        // Still being shown (a picture that was had at once, as a bitmap's rows): the file is
        // written meanwhile, and the end of the save sees to it.
        if (!showing_->ended) {
            showing_->saving = &picture;
            return;
        }
        // Shown from its load: the small decode is done long before the whole one. When it was
        // not shown, the whole picture is shown now.
        if (showing_->worker.joinable())
            showing_->worker.join();
        if (showing_->shown)
            return;
    }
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
    if (showing_->worker.joinable())
        showing_->worker.join();
    if (showing_->saving != nullptr && !showing_->shown) {
        try {
            showing_->shown = show_(*showing_->saving);
        } catch (...) {
            showing_->shown = false;
        }
    }
    showing_->saving = nullptr;
    if (whole && showing_->shown && showing_->path == path)
        showing_->identity = IdentityOf(path);
    // A picture shown from its load waits for another save of it (in a stand-in's place).
    if (!showing_->identity && !(showing_->mark && showing_->shown))
        showing_.reset();
}

bool ShownWhileSaved::AlreadyShows(const std::string& path) {
    const std::unique_ptr<Showing> showing = std::move(showing_);
    return showing && showing->identity && path == showing->path &&
           IdentityOf(path) == showing->identity;
}

}  // namespace scenara::desktop
