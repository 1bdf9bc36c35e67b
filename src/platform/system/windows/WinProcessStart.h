#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/ProcessStart.h"

namespace scenara {

// The command line CreateProcessW gets: `command`, a space and `argument` in double quotes.
// Nothing when `argument` holds a double quote, which no Windows file name does and which would
// break the line.
std::optional<std::wstring> CommandLine(const std::string& command, const std::string& argument);

// Any `argument` quoted for a command line so that the C runtime's splitting gives it back whole:
// double quotes escaped, and the backslashes before them and before the closing quote doubled.
std::wstring QuotedArgument(std::wstring_view argument);

// Process start with CreateProcessW and no application name, so that the system's own search
// finds the program, an unquoted path with spaces included. The handles are closed at once;
// nothing waits for the program.
class WinProcessStart final : public ProcessStart {
  public:
    std::int64_t Shell(const std::string& command, const std::string& argument,
                       int windowStyle) override;
};

}  // namespace scenara
