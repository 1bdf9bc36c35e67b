#include <windows.h>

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

[[noreturn]] void RaiseForMapping(DWORD error) {
    err::raise(error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY ||
                       error == ERROR_COMMITMENT_LIMIT
                   ? err::OutOfMemory
                   : err::PathFileAccess);
}

}  // namespace

MappedFile::MappedFile(const std::string& path) {
    // Others may go on reading, writing, renaming or deleting the file while it is mapped, as on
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
        return;  // no mapping can be made of an empty file
    const HANDLE mapping = ::CreateFileMappingW(h, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (!mapping)
        RaiseForMapping(::GetLastError());
    // The view keeps the mapping alive by itself.
    const Handle mappingHandle(mapping);
    const void* view = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (!view)
        RaiseForMapping(::GetLastError());
    data_ = static_cast<const std::uint8_t*>(view);
    size_ = static_cast<std::size_t>(size.QuadPart);
}

MappedFile::~MappedFile() {
    if (data_)
        ::UnmapViewOfFile(data_);
}

}  // namespace scenara::picture
