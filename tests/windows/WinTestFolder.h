#pragma once

#include <string>

namespace scenara::test {

// A new, empty folder under %TEMP% whose name holds letters outside every ANSI code page; removed
// with everything in it at the end. Paths are UTF-8, as the program keeps them.
class WinTestFolder {
  public:
    WinTestFolder();
    ~WinTestFolder();
    WinTestFolder(const WinTestFolder&) = delete;
    WinTestFolder& operator=(const WinTestFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

  private:
    std::string path_;
};

// Writes `content` to the file at `path`, replacing it.
void WriteFile(const std::string& path, const std::string& content);
// The whole content of the file at `path` (empty when it cannot be read).
std::string ReadFile(const std::string& path);
void MakeFolder(const std::string& path);
bool Exists(const std::string& path);

}  // namespace scenara::test
