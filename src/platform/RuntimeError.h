#pragma once

#include <stdexcept>
#include <string>

namespace scenara {

// The failure of a platform operation: a number and a description, as the program's messages show
// them ("53" and "File not found"). Handlers decide by the number alone.
class RuntimeError : public std::runtime_error {
  public:
    RuntimeError(int number, std::string description)
        : std::runtime_error(description), number_(number), description_(std::move(description)) {}

    int Number() const noexcept { return number_; }
    const std::string& Description() const noexcept { return description_; }

  private:
    int number_;
    std::string description_;
};

// The numbers the program produces or tests, with their standard descriptions.
namespace err {
inline constexpr int InvalidCall = 5;             // "Invalid procedure call or argument"
inline constexpr int Overflow = 6;                // "Overflow"
inline constexpr int OutOfMemory = 7;             // "Out of memory"
inline constexpr int TypeMismatch = 13;           // "Type mismatch"
inline constexpr int FileNotFound = 53;           // "File not found"
inline constexpr int DeviceIO = 57;               // "Device I/O error"
inline constexpr int DiskFull = 61;               // "Disk full"
inline constexpr int PermissionDenied = 70;       // "Permission denied"
inline constexpr int PathFileAccess = 75;         // "Path/File access error"
inline constexpr int PathNotFound = 76;           // "Path not found"
inline constexpr int InvalidPropertyValue = 380;  // "Invalid property value"
inline constexpr int InvalidIndex = 381;          // "Invalid property array index"
inline constexpr int InvalidPicture = 481;        // "Invalid picture"

// The standard description of a number above ("Application-defined or object-defined error" for
// any other).
const char* describe(int number) noexcept;

[[noreturn]] inline void raise(int number) {
    throw RuntimeError(number, describe(number));
}
}  // namespace err

}  // namespace scenara
