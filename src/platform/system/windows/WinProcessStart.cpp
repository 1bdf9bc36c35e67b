#include "platform/system/windows/WinProcessStart.h"

#include <windows.h>

#include "platform/RuntimeError.h"
#include "platform/system/windows/Utf16.h"

namespace scenara {
namespace {

// The window styles of the process start, as ShowWindow takes them.
bool ShowCommand(int windowStyle, WORD& show) {
    switch (windowStyle) {
        case 0:  // hidden
            show = SW_HIDE;
            return true;
        case ProcessStart::vbNormalFocus:
            show = SW_SHOWNORMAL;
            return true;
        case 2:  // minimized, with the focus
            show = SW_SHOWMINIMIZED;
            return true;
        case 3:  // maximized, with the focus
            show = SW_SHOWMAXIMIZED;
            return true;
        case 4:  // normal, without the focus
            show = SW_SHOWNOACTIVATE;
            return true;
        case 6:  // minimized, without the focus
            show = SW_SHOWMINNOACTIVE;
            return true;
        default:
            return false;
    }
}

}  // namespace

std::optional<std::wstring> CommandLine(const std::string& command, const std::string& argument) {
    if (argument.find('"') != std::string::npos)
        return std::nullopt;
    // Backslashes are taken as they are except before a double quote, where each pair stands
    // for one: the ones that end the argument are doubled so that the closing quote stays one.
    std::size_t trailing = 0;
    while (trailing < argument.size() && argument[argument.size() - 1 - trailing] == '\\')
        ++trailing;
    return Wide(command + " \"" + argument + std::string(trailing, '\\') + "\"");
}

std::wstring QuotedArgument(std::wstring_view argument) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

std::int64_t WinProcessStart::Shell(const std::string& command, const std::string& argument,
                                    int windowStyle) {
    WORD show = SW_SHOWNORMAL;
    if (!ShowCommand(windowStyle, show))
        err::raise(err::InvalidCall);
    if (command.find_first_not_of(" \t") == std::string::npos)
        err::raise(err::FileNotFound);
    std::optional<std::wstring> line = CommandLine(command, argument);
    if (!line)
        err::raise(err::InvalidCall);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = show;
    PROCESS_INFORMATION process{};
    // No application name: the system takes the program from the command line and, for an
    // unquoted path with spaces, tries each longer run of its words in turn.
    if (!::CreateProcessW(nullptr, line->data(), nullptr, nullptr, FALSE, CREATE_DEFAULT_ERROR_MODE,
                          nullptr, nullptr, &startup, &process)) {
        switch (::GetLastError()) {
            case ERROR_FILE_NOT_FOUND:
            case ERROR_PATH_NOT_FOUND:
            case ERROR_INVALID_NAME:
            case ERROR_BAD_EXE_FORMAT:
            case ERROR_EXE_MACHINE_TYPE_MISMATCH:
            case ERROR_ACCESS_DENIED:
            case ERROR_DIRECTORY:
                err::raise(err::FileNotFound);
            case ERROR_NOT_ENOUGH_MEMORY:
            case ERROR_OUTOFMEMORY:
                err::raise(err::OutOfMemory);
            default:
                err::raise(err::InvalidCall);
        }
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return static_cast<std::int64_t>(process.dwProcessId);
}

}  // namespace scenara
