#include "platform/system/windows/WinFileSystem.h"
#include "platform/UserFolders.h"

#include <shlobj.h>
#include <shlwapi.h>
#include <windows.h>

#include <cstdlib>

#include "platform/RuntimeError.h"
#include "platform/system/windows/Utf16.h"

namespace scenara {
namespace {

bool EndsWithSeparator(const std::wstring& p) {
    return !p.empty() && (p.back() == L'\\' || p.back() == L'/');
}

std::string KnownFolder(REFKNOWNFOLDERID id) {
    PWSTR raw = nullptr;
    std::string out;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &raw)) && raw)
        out = Utf8(raw);
    ::CoTaskMemFree(raw);
    return out;
}

std::string Env(const wchar_t* name) {
    const wchar_t* v = ::_wgetenv(name);
    return v ? Utf8(v) : std::string();
}

}  // namespace

std::vector<FileSystem::Entry> WinFileSystem::ListFolder(const std::string& path) const {
    if (path.empty())
        err::raise(err::PathNotFound);
    const std::wstring wide = Wide(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        err::raise(::GetLastError() == ERROR_ACCESS_DENIED ? err::PathFileAccess
                                                           : err::PathNotFound);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        err::raise(err::PathNotFound);

    const std::wstring base = EndsWithSeparator(wide) ? wide : wide + L'\\';
    WIN32_FIND_DATAW data{};
    HANDLE find = ::FindFirstFileExW((base + L'*').c_str(), FindExInfoBasic, &data,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    std::vector<Entry> out;
    if (find == INVALID_HANDLE_VALUE) {
        // A drive's root may hold nothing at all, not even "." and "..".
        const DWORD e = ::GetLastError();
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_NO_MORE_FILES)
            return out;
        err::raise(e == ERROR_PATH_NOT_FOUND || e == ERROR_DIRECTORY ? err::PathNotFound
                                                                     : err::PathFileAccess);
    }
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..")
            continue;
        DWORD a = data.dwFileAttributes;
        if (a & FILE_ATTRIBUTE_REPARSE_POINT) {
            // A link is shown as what it points to, as Explorer opens it; a broken one as neither.
            a = ::GetFileAttributesW((base + name).c_str());
            if (a == INVALID_FILE_ATTRIBUTES)
                a = FILE_ATTRIBUTE_DEVICE;
        }
        Entry e;
        e.name = Utf8(name);
        e.hidden = (data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0;
        e.isDirectory = (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
        e.isRegularFile = !(a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
        out.push_back(std::move(e));
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return out;
}

bool WinFileSystem::IsFolder(const std::string& path) const {
    if (path.empty())
        return false;
    const DWORD a = ::GetFileAttributesW(Wide(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::string> WinFileSystem::Drives() const {
    std::vector<std::string> drives;
    const DWORD n = ::GetLogicalDriveStringsW(0, nullptr);
    if (n == 0)
        return drives;
    std::wstring buffer(n + 1, L'\0');
    const DWORD got = ::GetLogicalDriveStringsW(n, buffer.data());
    if (got == 0 || got > n)
        return drives;
    // "A:\", "C:\" and so on, each ended by a NUL, the whole by another.
    for (const wchar_t* p = buffer.c_str(); *p; p += std::wcslen(p) + 1) drives.push_back(Utf8(p));
    return drives;
}

std::string WinFileSystem::HomeFolder() const {
    return ProfileFolderPath();
}

std::string WinFileSystem::PicturesFolder() const {
    return PicturesFolderPath();
}

bool WinFileSystem::NameBefore(const std::string& a, const std::string& b) const {
    const std::wstring wa = Wide(a), wb = Wide(b);
    const int c = ::StrCmpLogicalW(wa.c_str(), wb.c_str());
    return c != 0 ? c < 0 : wa < wb;
}

std::string PicturesFolderPath() {
    return KnownFolder(FOLDERID_Pictures);
}

std::string ProfileFolderPath() {
    std::string profile = KnownFolder(FOLDERID_Profile);
    if (profile.empty())
        profile = Env(L"USERPROFILE");
    return profile.empty() ? "C:\\" : profile;
}

std::string SettingsDatabasePath() {
    std::string appData = Env(L"APPDATA");
    if (appData.empty())
        appData = KnownFolder(FOLDERID_RoamingAppData);
    if (appData.empty())
        appData = ProfileFolderPath() + "\\AppData\\Roaming";
    return appData + "\\Scenara\\settings.db";
}

}  // namespace scenara
