#pragma once

#include <cstdint>
#include <string>

namespace scenara {

// Starts another program.
class ProcessStart {
  public:
    virtual ~ProcessStart() = default;

    // The window styles the program uses.
    static constexpr int vbNormalFocus = 1;

    // Starts the program that `command` names, with the words that follow it in `command` as its
    // first arguments and `argument` as its last one, whole, whatever characters it holds (on
    // Windows the command line is `command`, a space and `argument` in double quotes). The
    // program runs detached from this one, with its window in `windowStyle`. Returns the new
    // task's identifier (never 0 for a start that happened). Fails with RuntimeError 53 when the
    // program file is not found or cannot be run, with other numbers for other failures.
    virtual std::int64_t Shell(const std::string& command, const std::string& argument,
                               int windowStyle) = 0;
};

}  // namespace scenara
