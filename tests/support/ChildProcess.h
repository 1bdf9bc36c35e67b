#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace scenara::test {

// Another program, started with pipes to its standard input and output. If it is still running
// when the object goes, it is killed (by its process id) and reaped.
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

    void Kill(int signal);
    // Waits for it to end; returns the status as waitpid gives it.
    int Wait();

  private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffer_;
    bool eof_ = false;
    std::optional<int> status_;
};

}  // namespace scenara::test
