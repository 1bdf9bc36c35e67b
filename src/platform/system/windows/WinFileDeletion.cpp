#include "platform/system/windows/WinFileDeletion.h"

#include <windows.h>

#include "platform/RuntimeError.h"
#include "platform/system/windows/Utf16.h"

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
    // The name itself is opened, a link's own entry and not its target, and removed through that
    // handle: what is removed is exactly what was looked at.
    const HANDLE h = ::CreateFileW(
        Wide(path).c_str(), DELETE | FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        err::raise(IsMissing(::GetLastError()) ? err::FileNotFound : err::PathFileAccess);
    BY_HANDLE_FILE_INFORMATION info{};
    bool removed = false;
    if (::GetFileInformationByHandle(h, &info)) {
        const DWORD a = info.dwFileAttributes;
        // A symbolic link to a folder or a junction is an entry of its own: removing it leaves
        // the folder it points to as it is. A real folder is never removed, nor a read-only file.
        const bool folder = (a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT);
        if (!folder && !(a & FILE_ATTRIBUTE_READONLY)) {
            FILE_DISPOSITION_INFO disposition{};
            disposition.DeleteFile = TRUE;
            removed = ::SetFileInformationByHandle(h, FileDispositionInfo, &disposition,
                                                   sizeof disposition) != 0;
        }
    }
    ::CloseHandle(h);
    if (!removed)
        err::raise(err::PathFileAccess);
}

}  // namespace scenara
