#include "platform/windows/WinFileDeletion.h"

#include <windows.h>

#include "platform/RuntimeError.h"
#include "platform/windows/Utf16.h"

namespace scenara {
namespace {

bool IsMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH ||
           error == ERROR_INVALID_DRIVE;
}

}  // namespace

void WinFileDeletion::Kill(const std::string& path) {
    if (path.empty())
        err::raise(err::FileNotFound);
    const std::wstring wide = Wide(path);
    // The attributes of the name itself: a link's own, not its target's.
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        err::raise(IsMissing(::GetLastError()) ? err::FileNotFound : err::PathFileAccess);
    BOOL removed = FALSE;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        // A symbolic link to a folder or a junction is a folder entry of its own: removing it
        // leaves the folder it points to as it is. A real folder is never removed.
        if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            err::raise(err::PathFileAccess);
        removed = ::RemoveDirectoryW(wide.c_str());
    } else {
        removed = ::DeleteFileW(wide.c_str());
    }
    if (!removed)
        err::raise(IsMissing(::GetLastError()) ? err::FileNotFound : err::PathFileAccess);
}

}  // namespace scenara
