#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "platform/MappedFile.h"
#include "platform/RuntimeError.h"
#include "platform/system/windows/Utf16.h"

namespace scenara::picture {

namespace {

class Handle {
  public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() { ::CloseHandle(h_); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE Get() const { return h_; }

  private:
    HANDLE h_;
};

bool IsMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_INVALID_NAME || error == ERROR_INVALID_DRIVE ||
           error == ERROR_BAD_NETPATH;
}

// The size and last write of the file, to tell whether it changed while it was read.
bool Stamp(HANDLE h, ULONGLONG& size, FILETIME& written) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h, &info))
        return false;
    size = ULONGLONG{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
    written = info.ftLastWriteTime;
    return true;
}

bool ReadAll(HANDLE h, std::uint8_t* into, ULONGLONG size) {
    for (ULONGLONG at = 0; at < size;) {
        const DWORD want = static_cast<DWORD>(std::min<ULONGLONG>(size - at, 1 << 24));
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(at);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD got = 0;
        if (!::ReadFile(h, into + at, want, &got, &where) || got == 0)
            return false;
        at += got;
    }
    return true;
}

}  // namespace

MappedFile::MappedFile(const std::string& path) {
    // Others may go on reading, writing, renaming or deleting the file while it is read, as on
    // POSIX; a folder cannot be opened this way and is refused here.
    const HANDLE h = ::CreateFileW(Wide(path).c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        err::raise(IsMissing(::GetLastError()) ? err::FileNotFound : err::PathFileAccess);
    const Handle file(h);
    LARGE_INTEGER size{};
    if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileSizeEx(h, &size) || size.QuadPart < 0)
        err::raise(err::PathFileAccess);
    if (size.QuadPart == 0)
        return;
    ULONGLONG bytes = 0, bytesAfter = 0;
    FILETIME written{}, writtenAfter{};
    if (!Stamp(h, bytes, written))
        err::raise(err::PathFileAccess);
    if (bytes > SIZE_MAX || bytes > kMostBytes)
        err::raise(err::OutOfMemory);
    // A copy, not a view of the file: a view's page that cannot be read any more (the file cut
    // short from outside, a network drive gone) raises an exception wherever a decoder touches
    // it, and a page another program rewrites changes under the decoder's checks.
    void* copy = ::VirtualAlloc(nullptr, static_cast<SIZE_T>(bytes), MEM_RESERVE | MEM_COMMIT,
                                PAGE_READWRITE);
    if (!copy)
        err::raise(err::OutOfMemory);
    data_ = static_cast<const std::uint8_t*>(copy);
    size_ = static_cast<std::size_t>(bytes);
    // What changed while it was read is not a picture that was ever there: the read fails.
    if (!ReadAll(h, static_cast<std::uint8_t*>(copy), bytes) ||
        !Stamp(h, bytesAfter, writtenAfter) || bytesAfter != bytes ||
        ::CompareFileTime(&written, &writtenAfter) != 0) {
        ::VirtualFree(copy, 0, MEM_RELEASE);
        data_ = nullptr;
        size_ = 0;
        err::raise(err::PathFileAccess);
    }
    DWORD old = 0;
    ::VirtualProtect(copy, static_cast<SIZE_T>(bytes), PAGE_READONLY, &old);
}

MappedFile::~MappedFile() {
    if (data_)
        ::VirtualFree(const_cast<std::uint8_t*>(data_), 0, MEM_RELEASE);
}

}  // namespace scenara::picture
