/*
 * Gives the tests their files and folders, a temporary folder that cleans up after itself, and an
 * environment variable restored on scope exit. Paths are UTF-8 strings throughout: PathOf turns
 * them into file system paths and Text turns names back, so the file helpers need no platform code
 * of their own. TempDir and ScopedEnv have one implementation for Windows and one for POSIX. Both
 * do their work in the constructor and undo it in the destructor; TempDir's constructor throws
 * when no folder can be made, while its cleanup reports nothing.
 */
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include <atomic>

#include "platform/system/windows/Utf16.h"
#endif

namespace scenara::test {

namespace fs = std::filesystem;

// On POSIX this changes nothing. Repeated slashes are kept one for one, so "//a" becomes two
// separators and not one.
std::string Native(std::string path) {
    std::replace(path.begin(), path.end(), '/', kSeparator);
    return path;
}

namespace {

// The file system's path of a UTF-8 path, and back.
fs::path PathOf(const std::string& path) {
#ifdef _WIN32
    return fs::path(Wide(path));
#else
    return fs::path(path);
#endif
}

std::string Text(const fs::path& path) {
#ifdef _WIN32
    return Utf8(path.wstring());
#else
    return path.string();
#endif
}

}  // namespace

void MakeFolder(const std::string& path) {
    // A folder that already exists is no error; any other failure throws.
    fs::create_directories(PathOf(path));
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(PathOf(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in its failed state, so this one check reports that as well
    // as a failed write.
    if (!out)
        ADD_FAILURE() << "cannot write " << path;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(PathOf(path), std::ios::binary);
    // The failure does not stop the test: the caller goes on with an empty string.
    if (!in) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    std::ostringstream s;
    // For an empty file this sets the failure state of the string stream, but its text is still
    // the empty string, which is right.
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> FolderNames(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(PathOf(path)))
        names.push_back(Text(e.path().filename()));
    // A directory iterator gives its entries in no fixed order, so the sort is what lets tests
    // compare the list with a literal one.
    std::sort(names.begin(), names.end());
    return names;
}

#ifdef _WIN32

namespace {

// Removes the folder at `path` with everything in it; a read-only file or folder loses the
// attribute first.
void RemoveTree(const std::wstring& path) {
    WIN32_FIND_DATAW data{};
    HANDLE find = ::FindFirstFileW((path + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring child = path + L"\\" + name;
            ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            // A folder that is a link or junction is removed itself and never entered, so what it
            // points to outside the tree keeps its content.
            const bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            if (folder && !link)
                RemoveTree(child);
            else if (folder)
                ::RemoveDirectoryW(child.c_str());
            else
                ::DeleteFileW(child.c_str());
        } while (::FindNextFileW(find, &data));
        ::FindClose(find);
    }
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::RemoveDirectoryW(path.c_str());
}

}  // namespace

TempDir::TempDir() {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
    // Zero means failure; a value above MAX_PATH is the size the buffer would have needed, so its
    // content cannot be used.
    if (n == 0 || n > MAX_PATH)
        throw std::runtime_error("GetTempPathW failed");
    std::wstring base(buffer, n);
    if (base.back() != L'\\')
        base += L'\\';
    // The serial number tells apart folders made by one process within the same clock tick.
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::wstring name = L"scenara-test-" + std::to_wstring(::GetCurrentProcessId()) +
                                  L"-" + std::to_wstring(::GetTickCount64()) + L"-" +
                                  std::to_wstring(serial++);
        if (::CreateDirectoryW((base + name).c_str(), nullptr)) {
            path_ = Utf8(base + name);
            return;
        }
        // Only a name that is already taken is worth another try; any other error would come back
        // each time.
        if (::GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
    RemoveTree(Wide(path_));
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const wchar_t* v = ::_wgetenv(Wide(name_).c_str())) {
        // Kept apart from the text, so that the destructor knows whether to put a value back or
        // remove the variable.
        had_ = true;
        old_ = Utf8(v);
    }
    // An empty value removes the variable, as unsetting it does.
    ::_wputenv_s(Wide(name_).c_str(), value ? Wide(value).c_str() : L"");
}

ScopedEnv::~ScopedEnv() {
    ::_wputenv_s(Wide(name_).c_str(), had_ ? Wide(old_).c_str() : L"");
}

#else

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "scenara-test-XXXXXX").string();
    // The six X's are replaced in place, so `pattern` holds the name of the new folder afterwards.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have taken permissions away; give them back so that everything can go.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    // The iterator enters a folder only when it is advanced, after the loop body has given back
    // the right to read it.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Changing permissions follows a symbolic link, which could alter a file outside this
        // folder.
        if (!it->is_symlink())
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* v = std::getenv(name)) {
        had_ = true;
        // Copied at once, because setting the variable may invalidate the pointer that getenv
        // gave.
        old_ = v;
    }
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (had_)
        ::setenv(name_.c_str(), old_.c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

#endif

}  // namespace scenara::test
