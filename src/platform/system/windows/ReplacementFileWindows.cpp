#include <windows.h>

#include <atomic>
#include <cstdio>

#include "platform/ReplacementFile.h"
#include "platform/RuntimeError.h"
#include "platform/UserFolders.h"
#include "platform/system/windows/Utf16.h"

namespace scenara::picture {

namespace {

[[noreturn]] void RaiseFor(DWORD error) {
    err::raise(error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ||
                       error == ERROR_FILE_TOO_LARGE
                   ? err::DiskFull
                   : err::PathFileAccess);
}

HANDLE Native(std::intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}

// The attributes the new file takes: those of the file it replaces that are no state of the
// file's own (hidden, system, archive, not indexed), else none.
DWORD AttributesFor(const std::wstring& target) {
    constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const DWORD a = ::GetFileAttributesW(target.c_str());
    const DWORD kept = a == INVALID_FILE_ATTRIBUTES ? 0 : a & kKept;
    return kept ? kept : FILE_ATTRIBUTE_NORMAL;
}

// A name no other save in this or another program is using: the process and a count.
std::string UniqueSuffix() {
    static std::atomic<unsigned> count{0};
    char buf[40];
    std::snprintf(buf, sizeof buf, ".%lx-%x.tmp",
                  static_cast<unsigned long>(::GetCurrentProcessId()),
                  count.fetch_add(1) ^ static_cast<unsigned>(::GetTickCount64()));
    return buf;
}

}  // namespace

ReplacementFile::ReplacementFile(const std::string& path) : target_(path) {
    const std::size_t cut = path.find_last_of("\\/") + 1;  // 0 without a folder
    folder_ = path.substr(0, cut);
    const std::string name = path.substr(cut);
    if (name.empty() || name.back() == ':')
        err::raise(err::PathFileAccess);
    // Hidden, so that file lists never show a file being written.
    for (int attempt = 0;; ++attempt) {
        temp_ = folder_ + "." + name + UniqueSuffix();
        const HANDLE h = ::CreateFileW(Wide(temp_).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            handle_ = reinterpret_cast<std::intptr_t>(h);
            return;
        }
        const DWORD e = ::GetLastError();
        if ((e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS) || attempt == 100) {
            temp_.clear();  // nothing of ours to remove
            RaiseFor(e);
        }
    }
}

ReplacementFile::~ReplacementFile() {
    if (handle_ != -1)
        ::CloseHandle(Native(handle_));
    if (!committed_ && !temp_.empty())
        ::DeleteFileW(Wide(temp_).c_str());
}

void ReplacementFile::Write(const std::uint8_t* p, std::size_t n) {
    const HANDLE h = Native(handle_);
    while (n > 0) {
        const DWORD chunk = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
        DWORD w = 0;
        if (!::WriteFile(h, p, chunk, &w, nullptr))
            RaiseFor(::GetLastError());
        if (w == 0)
            RaiseFor(ERROR_WRITE_FAULT);
        p += w;
        n -= w;
        written_ += w;
    }
}

bool ReplacementFile::Copy(const FilePieces& from, std::uint64_t at, std::uint64_t n) {
    return CopyByReading(from, at, n);
}

void ReplacementFile::Commit() {
    const HANDLE h = Native(handle_);
    const std::wstring target = Wide(target_);
    // The file stops being hidden before it takes the target's name.
    FILE_BASIC_INFO info{};
    info.FileAttributes = AttributesFor(target);
    if (!::SetFileInformationByHandle(h, FileBasicInfo, &info, sizeof info))
        RaiseFor(::GetLastError());
    if (!::FlushFileBuffers(h))
        RaiseFor(::GetLastError());
    handle_ = -1;
    if (!::CloseHandle(h))
        RaiseFor(::GetLastError());
    if (!::MoveFileExW(Wide(temp_).c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        RaiseFor(::GetLastError());
    committed_ = true;
}

}  // namespace scenara::picture

namespace scenara {

std::string CacheFolder() {
    // %LOCALAPPDATA%: the user's own data on this machine, which a roaming profile leaves alone.
    wchar_t base[MAX_PATH];
    const DWORD n = ::GetEnvironmentVariableW(L"LOCALAPPDATA", base, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return {};
    const std::wstring folder = std::wstring(base, n) + L"\\Scenara";
    if (!::CreateDirectoryW(folder.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
        return {};
    const DWORD a = ::GetFileAttributesW(folder.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY))
        return {};
    return Utf8(folder);
}

}  // namespace scenara
