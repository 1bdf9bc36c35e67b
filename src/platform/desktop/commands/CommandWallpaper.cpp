#include "platform/desktop/commands/CommandWallpaper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <wordexp.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>
#include <vector>

#include "platform/desktop/commands/ProgramRunner.h"

namespace scenara::desktop {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Only absolute paths are handed on: one can never be taken for an option.
bool Usable(const std::string& path) {
    return !path.empty() && path[0] == '/' && path.find('\0') == std::string::npos;
}

// Several programs run for one change share kTimeLimit.
class Deadline {
  public:
    Deadline() : end_(Clock::now() + kTimeLimit) {}
    milliseconds Left() const {
        return std::max(milliseconds{0},
                        std::chrono::duration_cast<milliseconds>(end_ - Clock::now()));
    }

  private:
    Clock::time_point end_;
};

std::string Trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// The same file under another name: "/dir/./name" for "/dir/name".
std::string OtherNameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return path.substr(0, slash) + "/." + path.substr(slash);
}

// LXQt. pcmanfm-qt ignores --set-wallpaper with the path it already shows, and keeps its scaled
// copy under the file's name, so each change names the file another way first and then by its
// own path, which is what stays recorded.
class LxqtBackend final : public WallpaperBackend {
  public:
    bool SetWallpaper(const std::string& path) override {
        if (!Usable(path))
            return false;
        const Deadline deadline;
        for (const std::string& name : {OtherNameOf(path), path}) {
            if (!RunProgram({"pcmanfm-qt", "--set-wallpaper", name}, deadline.Left()).Succeeded())
                return false;
        }
        return true;
    }
    std::string Name() const override { return "lxqt"; }
};

// LXDE. pcmanfm reloads the file at each --set-wallpaper unless it has a scaled copy for that
// name with the same modification time in whole seconds; a file rewritten within the second it
// was last shown is given the next second as its time.
class LxdeBackend final : public WallpaperBackend {
  public:
    bool SetWallpaper(const std::string& path) override {
        if (!Usable(path))
            return false;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            return false;
        time_t shown = st.st_mtime;
        if (path == lastPath_ && shown <= lastTime_) {
            shown = lastTime_ + 1;
            const timespec times[2] = {{0, UTIME_OMIT}, {shown, 0}};
            if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
                return false;
        }
        if (!RunProgram({"pcmanfm", "--set-wallpaper", path}).Succeeded())
            return false;
        lastPath_ = path;
        lastTime_ = shown;
        return true;
    }
    std::string Name() const override { return "lxde"; }

  private:
    std::string lastPath_;
    time_t lastTime_ = 0;
};

// The path as one word of a sway command. swaymsg joins its arguments into one command; sway
// splits it again on blanks, ',' and ';' (quotes protect), replaces $variables and passes the file
// name to wordexp, which substitutes commands and joins the words it splits with blanks. Every
// byte that any of these would read is therefore single-quoted; a quote is double-quoted and a
// backslash escaped, and a newline, which no quoting carries through sway, is the one-character
// pattern '?' that wordexp matches against the folder. SwayWordNames checks the result.
std::string SwayWord(const std::string& path) {
    std::string word;
    for (const char c : path) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || u >= 0x80 || c == '/' || c == '.' || c == '_' || c == '-' ||
            c == '+' || c == '@' || c == '%' || c == ':') {
            word += c;
        } else if (c == '\'') {
            word += "\"'\"";
        } else if (c == '\\') {
            word += "\\\\";
        } else if (c == '\n') {
            word += '?';
        } else {
            word += '\'';
            word += c;
            word += '\'';
        }
    }
    return word;
}

// Whether wordexp, as sway uses it, reads `word` as `path` and nothing else; a newline's '?' could
// match another file too.
bool SwayWordNames(const std::string& word, const std::string& path) {
    wordexp_t words{};
    const int result = ::wordexp(word.c_str(), &words, WRDE_NOCMD | WRDE_UNDEF);
    const bool same = result == 0 && words.we_wordc == 1 && path == words.we_wordv[0];
    if (result == 0 || result == WRDE_NOSPACE)
        ::wordfree(&words);
    return same;
}

// Whether a swaymsg reply, "[ { "success": true } ]", says that every command succeeded.
bool SwayReplySucceeded(const std::string& reply) {
    const std::string key = "\"success\"";
    bool any = false;
    for (auto at = reply.find(key); at != std::string::npos; at = reply.find(key, at + 1)) {
        auto p = reply.find_first_not_of(" \t\r\n", at + key.size());
        if (p == std::string::npos || reply[p] != ':')
            return false;
        p = reply.find_first_not_of(" \t\r\n", p + 1);
        if (p == std::string::npos || reply.compare(p, 4, "true") != 0)
            return false;
        any = true;
    }
    return any;
}

// sway and compatible compositors. Each bg command makes sway start a new swaybg, which reads the
// file again, so the same path shows the new content. sway accepts a file that is not there (and
// swaybg then shows nothing), so the file is looked for first.
class SwayBackend final : public WallpaperBackend {
  public:
    bool SetWallpaper(const std::string& path) override {
        struct stat st {};
        if (!Usable(path) || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return false;
        const std::string word = SwayWord(path);
        if (!SwayWordNames(word, path))
            return false;
        const auto result = RunProgram({"swaymsg", "output", "*", "bg", word, "fill"});
        return result.Succeeded() && SwayReplySucceeded(result.output);
    }
    std::string Name() const override { return "sway"; }
};

// Hyprland with hyprpaper, through hyprctl (hyprpaper's IPC: "unload <path>", "preload <path>",
// "wallpaper <monitor>,<path>", an empty monitor meaning all of them; each answers "ok").
// hyprpaper keeps every preloaded file by its name and ignores a preload of a name it holds, so
// the name is unloaded first and the file is read again.
class HyprlandBackend final : public WallpaperBackend {
  public:
    bool SetWallpaper(const std::string& path) override {
        if (!Usable(path))
            return false;
        const Deadline deadline;
        const std::vector<std::vector<std::string>> steps = {
            {"hyprctl", "hyprpaper", "unload", path},
            {"hyprctl", "hyprpaper", "preload", path},
            {"hyprctl", "hyprpaper", "wallpaper", "," + path},
        };
        for (const auto& step : steps) {
            const auto result = RunProgram(step, deadline.Left());
            if (!result.Succeeded() || Trimmed(result.output) != "ok")
                return false;
        }
        return true;
    }
    std::string Name() const override { return "hyprland"; }
};

}  // namespace

std::unique_ptr<WallpaperBackend> MakeLxqtBackend() {
    return std::make_unique<LxqtBackend>();
}

std::unique_ptr<WallpaperBackend> MakeLxdeBackend() {
    return std::make_unique<LxdeBackend>();
}

std::unique_ptr<WallpaperBackend> MakeSwayBackend() {
    return std::make_unique<SwayBackend>();
}

std::unique_ptr<WallpaperBackend> MakeHyprlandBackend() {
    return std::make_unique<HyprlandBackend>();
}

}  // namespace scenara::desktop
