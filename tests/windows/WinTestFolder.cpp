/*
 * Gives the Windows tests a scratch folder and small file helpers that take UTF-8 paths and
 * convert them to UTF-16 before the file system sees them. The folder lasts as long as its object,
 * so files still open at that point can stay behind.
 */
#include "WinTestFolder.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/system/windows/Utf16.h"

namespace scenara::test {

WinTestFolder::WinTestFolder() {
    static int count = 0;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    const std::wstring name = L"scenara-\u00c5\u03a9\u65e5\u672c-" +
                              std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(++count);
    const std::filesystem::path folder = base / name;
    // Windows reuses process ids, so a folder left by an earlier run may bear this name.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    path_ = Utf8(folder.wstring());
}

WinTestFolder::~WinTestFolder() {
    // With an error code, a failed removal does not throw out of the destructor, which would end
    // the program.
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(Wide(path_)), ignored);
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(std::filesystem::path(Wide(path)), std::ios::binary | std::ios::trunc);
    out << content;
    // A failed write may show only when the buffer is flushed; a failed open is caught here too.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(std::filesystem::path(Wide(path)), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void MakeFolder(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(Wide(path)));
}

bool Exists(const std::string& path) {
    return ::GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace scenara::test
