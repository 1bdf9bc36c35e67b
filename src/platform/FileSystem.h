#pragma once

#include <string>
#include <vector>

namespace scenara {

// Whether `a` comes before `b` as a file manager sorts names: letters without regard to case, runs
// of digits by their value ("img2" before "img10"), and the bytes themselves when nothing else
// tells them apart.
bool FileManagerOrder(const std::string& a, const std::string& b);

// What the drive, directory and file lists read of the file system, and the platform's paths.
class FileSystem {
  public:
    virtual ~FileSystem() = default;

    struct Entry {
        std::string name;
        bool isDirectory = false;    // a folder, or a link to one
        bool isRegularFile = false;  // a regular file, or a link to one
        bool hidden = false;         // a dot file on POSIX
    };

    // The entries of the folder at `path`, in no particular order, without "." and "..".
    // Fails with RuntimeError 76 when the folder does not exist or is no folder, 75 when it
    // cannot be read.
    virtual std::vector<Entry> ListFolder(const std::string& path) const = 0;

    // Whether `path` names an existing folder.
    virtual bool IsFolder(const std::string& path) const = 0;

    // The roots the platform offers as drives: on POSIX "/", every mounted real file system and
    // the home folder.
    virtual std::vector<std::string> Drives() const = 0;

    // The path separator: "/" on POSIX, "\" on Windows.
    virtual std::string Separator() const = 0;

    // The folder used where no folder is stored: the user's pictures folder on POSIX
    // ("C:\Windows\temp" on Windows). May not exist.
    virtual std::string DefaultFolder() const = 0;

    // The user's home folder.
    virtual std::string HomeFolder() const = 0;

    // The user's pictures folder, which start-up tries when the stored folder cannot be opened:
    // DefaultFolder() on POSIX, where that is the pictures folder already. May be empty or not
    // exist.
    virtual std::string PicturesFolder() const { return DefaultFolder(); }

    // Whether the name `a` comes before `b` in the directory and file lists, as the system's own
    // file manager sorts names: FileManagerOrder on POSIX, Explorer's order on Windows.
    virtual bool NameBefore(const std::string& a, const std::string& b) const {
        return FileManagerOrder(a, b);
    }
};

}  // namespace scenara
