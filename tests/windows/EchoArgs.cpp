// Writes the command line it was started with, then each argument as the C runtime splits it, one
// per line, to the file its last argument names (or, when its first argument is --to=FILE, to
// FILE: a program that appends an argument of its own, as an editor command does, can start it
// too): first beside it, then renamed into place, so that a test that waits for the file reads it
// whole.
#include <windows.h>

#include <shellapi.h>

#include <string>

#include "platform/system/windows/Utf16.h"

int main() {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (!argv || argc < 2)
        return 2;
    std::string text = scenara::Utf8(::GetCommandLineW()) + "\n";
    for (int i = 1; i < argc; ++i) text += scenara::Utf8(argv[i]) + "\n";
    const std::wstring to = L"--to=";
    const std::wstring first = argv[1];
    const std::wstring target =
        first.compare(0, to.size(), to) == 0 ? first.substr(to.size()) : argv[argc - 1];
    const std::wstring part = target + L".part";
    const HANDLE h = ::CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return 3;
    DWORD written = 0;
    ::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(h);
    return ::MoveFileExW(part.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 4;
}
