#pragma once

// The reference tools of the picture tests (djpeg, cjpeg, ImageMagick, netpbm) are Debian's
// programs, run through a shell. The Windows build's tests run under Wine, which starts a Unix
// program named by its Unix path: there /bin/sh is started that way, and the files handed to the
// tools are named by their Unix paths, which Wine's kernel32 gives.
// On Windows without Wine there is no such shell, and the tests that need it are skipped.
#include <string>

#ifdef _WIN32

// Before windows.h, which would bring the older winsock.h.
#include <winsock2.h>

#include <windows.h>

#include <optional>

#include "platform/system/windows/WinProcessStart.h"

namespace scenara::host_tools {

namespace detail {

using UnixFileName = char*(__cdecl*)(LPCWSTR);

inline UnixFileName UnixFileNameFunction() {
    static const UnixFileName function = [] {
        const HMODULE kernel = ::GetModuleHandleW(L"kernel32");
        return kernel ? reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(
                            ::GetProcAddress(kernel, "wine_get_unix_file_name")))
                      : nullptr;
    }();
    return function;
}

inline std::wstring Wide(const std::string& text, UINT codePage) {
    if (text.empty())
        return {};
    const int n =
        ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

}  // namespace detail

// Whether Unix programs can be run from here: only under Wine.
inline bool Reachable() {
    return detail::UnixFileNameFunction() != nullptr;
}

// The Unix path of a file named in this program's code page (it need not exist yet); the path as
// it is where there is no Unix side.
inline std::string UnixPath(const std::string& path) {
    const detail::UnixFileName function = detail::UnixFileNameFunction();
    if (!function)
        return path;
    char* converted = function(detail::Wide(path, CP_ACP).c_str());
    if (!converted)
        return path;
    std::string result(converted);
    ::HeapFree(::GetProcessHeap(), 0, converted);
    return result;
}

// What a /bin/sh command wrote to its standard output, and its exit status; -1 with `problem`
// saying why when its output did not arrive whole.
struct Output {
    std::string text;
    int status = -1;
    std::string problem;
};

// Runs a command with /bin/sh, its input from NUL and its complaints on this program's standard
// error; nullopt when no shell could be started. Wine gives a Unix program the Unix descriptor of
// each handle it is started with, and a pipe of Windows has none: the output comes through a
// connected socket instead, read to its end. Nor does the program's handle tell when it has ended
// and how: after the command the shell writes its status as a last line of its own.
inline std::optional<Output> Run(const std::string& command) {
    if (!Reachable())
        return std::nullopt;
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started)
        return std::nullopt;
    SOCKET ours = INVALID_SOCKET, theirs = INVALID_SOCKET;
    const SOCKET listener = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    auto* name = reinterpret_cast<sockaddr*>(&address);
    if (listener != INVALID_SOCKET && ::bind(listener, name, length) == 0 &&
        ::getsockname(listener, name, &length) == 0 && ::listen(listener, 1) == 0) {
        theirs = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, 0);
        if (theirs != INVALID_SOCKET && ::connect(theirs, name, length) == 0)
            ours = ::accept(listener, nullptr, nullptr);
    }
    if (listener != INVALID_SOCKET)
        ::closesocket(listener);
    // Only the shell's end is handed on: a Windows process that Wine starts on the way to the
    // Unix program would otherwise hold our end too.
    if (ours != INVALID_SOCKET)
        ::SetHandleInformation(reinterpret_cast<HANDLE>(ours), HANDLE_FLAG_INHERIT, 0);
    if (ours == INVALID_SOCKET) {
        if (theirs != INVALID_SOCKET)
            ::closesocket(theirs);
        return std::nullopt;
    }

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE nothing = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         &inherit, OPEN_EXISTING, 0, nullptr);
    std::wstring line = L"/bin/sh -c " + QuotedArgument(L"(eval \"$1\"); printf '\\n%d' \"$?\"") +
                        L" sh " + QuotedArgument(detail::Wide(command, CP_UTF8));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing;
    startup.hStdOutput = reinterpret_cast<HANDLE>(theirs);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    const BOOL ran = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &info);
    ::closesocket(theirs);
    if (nothing != INVALID_HANDLE_VALUE)
        ::CloseHandle(nothing);
    if (!ran) {
        ::closesocket(ours);
        return std::nullopt;
    }
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);

    Output output;
    char buffer[65536];
    for (;;) {
        const int n = ::recv(ours, buffer, sizeof buffer, 0);
        if (n > 0) {
            output.text.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n == SOCKET_ERROR && ::WSAGetLastError() == WSAEINTR)
            continue;
        if (n == SOCKET_ERROR)
            output.problem = "reading the output failed (Winsock error " +
                             std::to_string(::WSAGetLastError()) + ")";
        break;
    }
    ::closesocket(ours);
    // The status line: a line break and the digits, at the very end.
    const std::size_t last = output.text.rfind('\n');
    if (output.problem.empty() && last != std::string::npos && last + 1 < output.text.size() &&
        output.text.find_first_not_of("0123456789", last + 1) == std::string::npos) {
        output.status = std::stoi(output.text.substr(last + 1));
        output.text.erase(last);
    } else if (output.problem.empty()) {
        output.problem = "the output ended before the command's status";
    }
    return output;
}

}  // namespace scenara::host_tools

#endif

namespace scenara::host_tools {

// Whether the reference tools can be run here at all.
inline bool ToolsReachable() {
#ifdef _WIN32
    return Reachable();
#else
    return true;
#endif
}

// The name by which the reference tools find one of our files.
inline std::string ToolPath(const std::string& path) {
#ifdef _WIN32
    return UnixPath(path);
#else
    return path;
#endif
}

}  // namespace scenara::host_tools
