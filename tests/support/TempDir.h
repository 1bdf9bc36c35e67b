#pragma once

#include <string>
#include <vector>

namespace scenara::test {

// The system's path separator: "/" on POSIX, "\\" on Windows.
#ifdef _WIN32
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

// `path` with each "/" written as the system's separator.
std::string Native(std::string path);

// A fresh folder under the system's temporary folder, removed with everything in it (whatever
// its permissions) when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    // The path of `name` inside the folder; a "/" in `name` is the system's separator.
    std::string operator/(const std::string& name) const {
        return path_ + kSeparator + Native(name);
    }

  private:
    std::string path_;
};

// Creates the folder `path` with its parents.
void MakeFolder(const std::string& path);
// Writes `bytes` to the file at `path`, replacing it.
void WriteFile(const std::string& path, const std::string& bytes);
// The whole content of the file at `path`; fails the test when it cannot be read.
std::string ReadFile(const std::string& path);
// The names in the folder at `path`, sorted.
std::vector<std::string> FolderNames(const std::string& path);

// Sets an environment variable (or unsets it, for nullptr) for the object's lifetime.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};

}  // namespace scenara::test
