/*
 * Answers questions about folders on a POSIX system: what a folder holds, which mount points to
 * offer as drives, and where the user's home, pictures and settings lie. The locations build on
 * one another: the home folder comes from the environment or the password database, the
 * configuration folder falls back to a path below it, and the pictures folder is read from a file
 * in that configuration folder. Only listing a folder raises errors; the other lookups fall back
 * to a broader answer.
 */
#include "platform/system/posix/PosixFileSystem.h"
#include "platform/UserFolders.h"

#include <dirent.h>
#include <mntent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>

#include "platform/RuntimeError.h"

namespace scenara {
namespace {

// An unset variable and an empty one both come back as an empty string, so callers need a single
// test for either.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// Removes one pair of double quotes and expands a leading $HOME, as the user-dirs file writes it.
std::string ExpandUserDir(std::string v, const std::string& home) {
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
        v = v.substr(1, v.size() - 2);
    // "$HOME" is five characters, so with the home /home/u the text $HOME/Bilder becomes /home/u
    // followed by /Bilder. A value without that prefix passes through unchanged.
    if (v.rfind("$HOME", 0) == 0)
        v = home + v.substr(5);
    return v;
}

// File systems that hold no user files.
bool IsVirtualFileSystem(const std::string& type) {
    static const std::set<std::string> kVirtual = {"proc",        "sysfs",
                                                   "devtmpfs",    "devpts",
                                                   "tmpfs",       "cgroup",
                                                   "cgroup2",     "securityfs",
                                                   "pstore",      "bpf",
                                                   "debugfs",     "tracefs",
                                                   "configfs",    "fusectl",
                                                   "mqueue",      "hugetlbfs",
                                                   "autofs",      "binfmt_misc",
                                                   "rpc_pipefs",  "nsfs",
                                                   "efivarfs",    "overlay",
                                                   "squashfs",    "ramfs",
                                                   "selinuxfs",   "fuse.gvfsd-fuse",
                                                   "fuse.portal", "nfsd",
                                                   "tmpfs",       "devfs"};
    return kVirtual.count(type) != 0;
}

// $XDG_CONFIG_HOME, else ~/.config. A relative value is ignored, as the XDG base directories
// ask.
std::string ConfigFolder() {
    const std::string config = Env("XDG_CONFIG_HOME");
    return !config.empty() && config[0] == '/' ? config : HomeFolderPath() + "/.config";
}

}  // namespace

std::vector<FileSystem::Entry> PosixFileSystem::ListFolder(const std::string& path) const {
    struct stat st {};
    // The empty path is no folder; errno would only tell of some earlier call.
    if (path.empty())
        err::raise(err::PathNotFound);
    // stat needs search permission on the parents only. A folder that may not be read passes here
    // and fails at opendir below, which reports it as an access error.
    if (::stat(path.c_str(), &st) != 0) {
        err::raise(errno == EACCES ? err::PathFileAccess : err::PathNotFound);
    }
    if (!S_ISDIR(st.st_mode))
        err::raise(err::PathNotFound);
    // The pointer closes the stream on every way out, including an exception thrown while the list
    // grows.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
    if (!dir)
        err::raise(errno == ENOENT || errno == ENOTDIR ? err::PathNotFound : err::PathFileAccess);

    // This descriptor belongs to the stream: it serves fstatat below and must not be closed on its
    // own.
    const int dfd = ::dirfd(dir.get());
    std::vector<Entry> out;
    while (const dirent* d = ::readdir(dir.get())) {
        const std::string name = d->d_name;
        if (name == "." || name == "..")
            continue;
        Entry e;
        e.name = name;
        e.hidden = name[0] == '.';
        if (d->d_type == DT_REG || d->d_type == DT_DIR) {
            // The directory tells the type itself: no need to look at each file.
            e.isDirectory = d->d_type == DT_DIR;
            e.isRegularFile = d->d_type == DT_REG;
        } else {
            // Links are followed, as a file manager shows them; some file systems tell no type.
            struct stat es {};
            // Names resolve against the open folder rather than by rebuilding a path. When this
            // fails, as for a link whose target is gone, the entry is still listed, with both type
            // flags as Entry initialises them.
            if (::fstatat(dfd, d->d_name, &es, 0) == 0) {
                e.isDirectory = S_ISDIR(es.st_mode);
                e.isRegularFile = S_ISREG(es.st_mode);
            }
        }
        out.push_back(std::move(e));
    }
    return out;
}

bool PosixFileSystem::IsFolder(const std::string& path) const {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> PosixFileSystem::Drives() const {
    // The root comes first and is there even when the mount table cannot be opened.
    std::vector<std::string> drives = {"/"};
    if (FILE* f = ::setmntent("/proc/self/mounts", "r")) {
        while (const mntent* m = ::getmntent(f)) {
            // getmntent reuses its storage on the next call, so the mount point is copied before
            // it is kept.
            const std::string dir = m->mnt_dir;
            if (IsVirtualFileSystem(m->mnt_type) || dir.rfind("/proc", 0) == 0 ||
                dir.rfind("/sys", 0) == 0 || dir.rfind("/dev", 0) == 0 || dir.rfind("/run", 0) == 0)
                continue;
            // Several mounts can share one mount point, and "/" is in the list already; each path
            // is listed once.
            if (std::find(drives.begin(), drives.end(), dir) == drives.end())
                drives.push_back(dir);
        }
        ::endmntent(f);
    }
    // Home is added last, unless it is a mount point already listed.
    const std::string home = HomeFolder();
    if (std::find(drives.begin(), drives.end(), home) == drives.end())
        drives.push_back(home);
    return drives;
}

std::string PosixFileSystem::DefaultFolder() const {
    const std::string home = HomeFolder();
    std::ifstream dirs(ConfigFolder() + "/user-dirs.dirs");
    for (std::string line; std::getline(dirs, line);) {
        // The key with its equals sign is 17 characters, which is where the value starts. A value
        // that names no existing folder is passed over and the search goes on, ending in
        // ~/Pictures or else the home folder.
        if (line.rfind("XDG_PICTURES_DIR=", 0) == 0) {
            const std::string v = ExpandUserDir(line.substr(17), home);
            if (IsFolder(v))
                return v;
        }
    }
    if (IsFolder(home + "/Pictures"))
        return home + "/Pictures";
    return home;
}

std::string PosixFileSystem::HomeFolder() const {
    return HomeFolderPath();
}

std::string HomeFolderPath() {
    std::string home = Env("HOME");
    // An empty HOME counts as unset. The final "/" keeps the result from ever being empty, so
    // callers can append to it directly.
    if (home.empty()) {
        if (const passwd* pw = ::getpwuid(::getuid()))
            home = pw->pw_dir ? pw->pw_dir : "";
    }
    return home.empty() ? "/" : home;
}

// Only builds the path, for example /home/u/.config/Scenara/settings.db; neither the folder nor
// the file is created here.
std::string SettingsDatabasePath() {
    return ConfigFolder() + "/Scenara/settings.db";
}

}  // namespace scenara
