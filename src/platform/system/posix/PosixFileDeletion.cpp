/*
 * Deletes one file by looking at its directory entry first and unlinking it second, turning the
 * errno of a failing call into one of the program's runtime errors.
 */
#include "platform/system/posix/PosixFileDeletion.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/RuntimeError.h"

namespace scenara {

void PosixFileDeletion::Kill(const std::string& path) {
    // lstat describes a link itself, so a link to a folder passes the folder check below and is
    // unlinked.
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0)
        err::raise(errno == ENOENT || errno == ENOTDIR || path.empty() ? err::FileNotFound
                                                                       : err::PathFileAccess);
    if (S_ISDIR(st.st_mode))
        err::raise(err::PathFileAccess);
    // The entry can vanish after the check above, so ENOENT is mapped here again.
    if (::unlink(path.c_str()) != 0)
        err::raise(errno == ENOENT ? err::FileNotFound : err::PathFileAccess);
}

}  // namespace scenara
