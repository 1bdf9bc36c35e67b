/*
 * Runs a child process over two pipes, with one implementation for POSIX, one for Windows and a
 * shared ReadLine at the end. The constructor makes the pipes, starts the child and keeps the
 * parent's ends; WriteLine feeds in_, and ReadLine gathers in buffer_ what ReadSome takes from
 * out_ until a line is whole. The first Wait fills status_, which from then on marks the child as
 * gone, so that Kill and the destructor send it nothing more. If the child reads to the end of its
 * input, CloseInput must come before Wait, or both sides wait forever.
 */
#include "support/ChildProcess.h"

#include <stdexcept>

#ifdef _WIN32
#include <windows.h>

#include "platform/system/windows/Utf16.h"
#include "platform/system/windows/WinProcessStart.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;
#endif

namespace scenara::test {

#ifndef _WIN32

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    int toChild[2], fromChild[2];
    // O_CLOEXEC keeps these four descriptors out of the child, while the dup2 copies made for its
    // standard input and output lack the flag and survive. Without it the child would hold the
    // write end of its own input and never see that input end.
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int rc = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + argv[0]);
    }
}

ChildProcess::~ChildProcess() {
    if (in_ >= 0)
        ::close(in_);
    // A child already waited for is skipped, since its pid may belong to another process by now.
    // Waiting after the kill reaps it, so no zombie stays behind.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        Wait();
    }
    if (out_ >= 0)
        ::close(out_);
}

void ChildProcess::WriteLine(const std::string& line) {
    const std::string data = line + "\n";
    // A write may take only part of the data: of the 4 bytes for "abc" it may take 3, and the next
    // round sends the last one.
    for (std::size_t done = 0; done < data.size();) {
        const ssize_t n = ::write(in_, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error("cannot write to the child");
        done += static_cast<std::size_t>(n);
    }
}

void ChildProcess::CloseInput() {
    if (in_ >= 0)
        ::close(in_);
    // Keeps the destructor from closing a descriptor number that may have been reused since.
    in_ = -1;
}

std::size_t ChildProcess::ReadSome(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(out_, buffer, size);
        if (n < 0 && errno == EINTR)
            continue;
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
}

void ChildProcess::Kill(int signal) {
    if (pid_ > 0 && !status_)
        ::kill(pid_, signal);
}

int ChildProcess::Wait() {
    if (status_)
        return *status_;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = status;
    return status;
}

// The status is encoded: on Linux exit code 3 arrives as 0x300, so it cannot be compared with
// `code` directly.
bool ExitedWith(int status, int code) {
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

bool Killed(int status) {
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

#else

namespace {

// The exit code TerminateProcess gives the killed program.
constexpr UINT kKilledCode = 0xDEAD;

void Close(void*& handle) {
    if (handle)
        ::CloseHandle(handle);
    handle = nullptr;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE childIn = nullptr, childOut = nullptr, in = nullptr, out = nullptr;
    if (!::CreatePipe(&childIn, &in, &inherit, 0) || !::CreatePipe(&out, &childOut, &inherit, 0))
        throw std::runtime_error("CreatePipe failed");
    // Our ends stay ours.
    ::SetHandleInformation(in, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(out, HANDLE_FLAG_INHERIT, 0);
    in_ = in;
    out_ = out;

    std::wstring line;
    for (const auto& a : argv) line += (line.empty() ? L"" : L" ") + QuotedArgument(Wide(a));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childIn;
    startup.hStdOutput = childOut;
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    // CreateProcessW may change the command line in place, hence the writable buffer. With no
    // application name given, the program is taken from the line's first argument.
    const BOOL started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                          nullptr, &startup, &info);
    ::CloseHandle(childIn);
    ::CloseHandle(childOut);
    // The destructor does not run when a constructor throws, so both ends are closed here.
    if (!started) {
        Close(in_);
        Close(out_);
        throw std::runtime_error("cannot start " + argv[0]);
    }
    ::CloseHandle(info.hThread);
    process_ = info.hProcess;
}

ChildProcess::~ChildProcess() {
    Close(in_);
    if (process_ && !status_) {
        Kill();
        Wait();
    }
    Close(out_);
    Close(process_);
}

void ChildProcess::WriteLine(const std::string& line) {
    const std::string data = line + "\n";
    for (std::size_t done = 0; done < data.size();) {
        DWORD n = 0;
        if (!::WriteFile(in_, data.data() + done, static_cast<DWORD>(data.size() - done), &n,
                         nullptr) ||
            n == 0)
            throw std::runtime_error("cannot write to the child");
        done += n;
    }
}

void ChildProcess::CloseInput() {
    Close(in_);
}

std::size_t ChildProcess::ReadSome(char* buffer, std::size_t size) {
    DWORD n = 0;
    // Once the child's end is closed and the pipe is drained, ReadFile fails; that is the normal
    // end of output.
    if (!::ReadFile(out_, buffer, static_cast<DWORD>(size), &n, nullptr))
        return 0;
    return n;
}

void ChildProcess::Kill() {
    if (process_ && !status_)
        ::TerminateProcess(process_, kKilledCode);
}

int ChildProcess::Wait() {
    if (status_)
        return *status_;
    ::WaitForSingleObject(process_, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process_, &code);
    status_ = static_cast<int>(code);
    return *status_;
}

bool ExitedWith(int status, int code) {
    // kKilledCode is reserved for Kill, so one status never counts as both exited and killed.
    return status == code && status != static_cast<int>(kKilledCode);
}

bool Killed(int status) {
    return status == static_cast<int>(kKilledCode);
}

#endif

std::optional<std::string> ChildProcess::ReadLine() {
    for (;;) {
        const auto nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        // Checked after the search, so lines already buffered still come out once the pipe has
        // ended. From "ab\ncd" the first call returns "ab" and "cd" waits for its line feed.
        if (eof_)
            return std::nullopt;
        char chunk[4096];
        const std::size_t n = ReadSome(chunk, sizeof chunk);
        if (n == 0)
            eof_ = true;
        buffer_.append(chunk, n);
    }
}

}  // namespace scenara::test
