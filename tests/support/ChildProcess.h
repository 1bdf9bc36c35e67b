#pragma once

#ifndef _WIN32
#include <csignal>
#endif

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace scenara::test {

// Another program, started with pipes to its standard input and output. If it is still running
// when the object goes, it is killed and waited for. On Windows a program named without a folder
// is looked for first beside the running one.
class ChildProcess {
  public:
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void WriteLine(const std::string& line);
    // Closes the child's standard input.
    void CloseInput();
    // The next line of its output without the line feed; nothing at the end of its output.
    std::optional<std::string> ReadLine();

    // Ends it at once, without its cleaning up (SIGKILL; TerminateProcess). On POSIX another
    // signal may be sent instead.
#ifdef _WIN32
    void Kill();
#else
    void Kill(int signal = SIGKILL);
#endif
    // Waits for it to end; returns the status as waitpid gives it (on Windows its exit code).
    int Wait();

  private:
    // Reads what the child has written, up to `size` bytes; 0 at the end of its output.
    std::size_t ReadSome(char* buffer, std::size_t size);

#ifdef _WIN32
    void* process_ = nullptr;
    void* in_ = nullptr;
    void* out_ = nullptr;
#else
    int pid_ = -1;
    int in_ = -1;
    int out_ = -1;
#endif
    std::string buffer_;
    bool eof_ = false;
    std::optional<int> status_;
};

// What Wait() gave: the program ended by itself with `code`; it was ended by Kill().
bool ExitedWith(int status, int code);
bool Killed(int status);

}  // namespace scenara::test
