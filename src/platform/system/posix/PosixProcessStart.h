#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ProcessStart.h"

namespace scenara {

// Splits `command` into words as a POSIX shell does, with no expansion of any kind: blanks
// separate words; single quotes keep everything up to the next one; double quotes keep everything
// but a backslash before ", \, $, ` or a newline; a backslash outside quotes keeps the next
// character. An unfinished quote runs to the end.
std::vector<std::string> SplitCommand(const std::string& command);

// The program file that `word` names: a path when it holds a slash, else the first match in
// $PATH; nothing when there is no executable regular file.
std::optional<std::string> FindProgram(const std::string& word);

// Process start on POSIX, without a shell. When the command's first word names no program but a
// longer run of its first words joined by single spaces does (a path with spaces written without
// quotes), the shortest such run is the program, as the Windows process start takes it. The
// program runs in a session of its own with standard input from /dev/null, and is not this
// program's child once started, so nothing waits for it.
class PosixProcessStart final : public ProcessStart {
  public:
    std::int64_t Shell(const std::string& command, const std::string& argument,
                       int windowStyle) override;
};

}  // namespace scenara
