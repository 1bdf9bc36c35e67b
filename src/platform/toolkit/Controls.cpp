#include "platform/toolkit/Controls.h"

#include <algorithm>

#include "platform/FileSystem.h"
#include "platform/RuntimeError.h"

namespace scenara {

void CheckBox::SetValue(int v) {
    if (v < Unchecked || v > Grayed)
        err::raise(err::InvalidPropertyValue);
    // An unchanged value raises nothing, which also ends the recursion when an onClick handler
    // sets the same value again.
    if (v == value_)
        return;
    value_ = v;
    Changed();
    if (onClick)
        onClick();
}

const std::string& ListBox::List(int i) const {
    if (i < 0 || i >= ListCount())
        err::raise(err::InvalidIndex);
    return items_[static_cast<std::size_t>(i)];
}

void ListBox::AddItem(const std::string& text, int index) {
    if (index == -1)
        index = ListCount();
    if (index < 0 || index > ListCount())
        err::raise(err::InvalidCall);
    items_.insert(items_.begin() + index, text);
    // Keeps the selection on the same text: with item 2 selected, an insertion at 2 makes it 3.
    // Without a selection (-1) the test cannot hold, as index is at least 0 here.
    if (listIndex_ >= index)
        ++listIndex_;
    Changed();
}

void ListBox::Clear() {
    if (items_.empty() && listIndex_ == -1)
        return;
    items_.clear();
    listIndex_ = -1;
    Changed();
}

void ListBox::SetListIndex(int i) {
    if (i < -1 || i >= ListCount())
        err::raise(err::InvalidPropertyValue);
    Set(listIndex_, i);
}

void Slider::SetRange(int min, int max) {
    min_ = min;
    max_ = max;
    // std::clamp requires min to be no greater than max, so the caller must see to it. A value of
    // 8 under a new range of 0 to 5 becomes 5.
    value_ = std::clamp(value_, min_, max_);
    Changed();
}

void Slider::SetValue(int v) {
    if (v < min_ || v > max_)
        err::raise(err::InvalidPropertyValue);
    if (v == value_)
        return;
    value_ = v;
    Changed();
    if (onChange)
        onChange();
}

void Slider::UserSetValue(int v, bool clicked) {
    // After the clamp SetValue's range check cannot fail. A click at the current value raises
    // onClick without onChange.
    SetValue(std::clamp(v, min_, max_));
    if (clicked && onClick)
        onClick();
}

void DriveList::Refresh() {
    drives_ = fs_.Drives();
    Changed();
}

void DriveList::SetDrive(const std::string& d) {
    if (d == drive_)
        return;
    drive_ = d;
    Changed();
    if (onChange)
        onChange();
}

void DirectoryList::SetPath(const std::string& p) {
    // Collected in a local first, so that a failing ListFolder leaves the open folder and its
    // entries untouched.
    std::vector<std::string> subs;
    for (const auto& e : fs_.ListFolder(p)) {
        if (e.isDirectory && !e.hidden)
            subs.push_back(e.name);
    }
    std::sort(subs.begin(), subs.end(),
              [this](const std::string& a, const std::string& b) { return fs_.NameBefore(a, b); });
    const bool moved = p != path_;
    path_ = p;
    subfolders_ = std::move(subs);
    // UserOpen passes a path that lives inside entries_, which this call clears, so p must not be
    // read from here on.
    BuildEntries();
    Changed();
    if (moved && onChange)
        onChange();
}

namespace {

struct Root {
    std::string path;        // the root itself, ending in the separator
    std::size_t length = 0;  // how much of the path it takes; 0 for a relative path
};

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The root that begins `path`: the separator itself on POSIX ("/"); on Windows, where the
// separator is "\", a drive ("C:\") or a share ("\\server\share\") too.
Root RootOf(const std::string& path, const std::string& sep) {
    if (sep == "\\") {
        if (path.size() >= 2 && IsLetter(path[0]) && path[1] == ':') {
            // "C:" takes 2 characters and "C:\Data" 3, but the root's path is "C:\" for both.
            const std::size_t length = path.size() >= 3 && path[2] == '\\' ? 3 : 2;
            return {path.substr(0, 2) + sep, length};
        }
        if (path.rfind("\\\\", 0) == 0) {
            // The server's name and the share's, each up to the next separator.
            std::size_t end = 2;
            for (int part = 0; part < 2 && end != std::string::npos; ++part) {
                end = path.find('\\', end);
                if (end != std::string::npos)
                    ++end;
            }
            // "\\srv\pub\docs" gives length 10 and root "\\srv\pub\"; "\\srv\pub" has no closing
            // separator, so its length is 8 and the root gains one.
            const std::size_t length = end == std::string::npos ? path.size() : end;
            std::string root = path.substr(0, length);
            if (root.back() != '\\')
                root += sep;
            return {root, length};
        }
    }
    if (path.rfind(sep, 0) == 0)
        return {sep, sep.size()};
    return {};
}

}  // namespace

void DirectoryList::BuildEntries() {
    entries_.clear();
    const std::string sep = fs_.Separator();
    // The chain from the root: the root, then every prefix of the path that ends before a
    // separator.
    const Root root = RootOf(path_, sep);
    if (root.length > 0)
        entries_.push_back({root.path, root.path, 0, true});
    std::size_t start = root.length;
    // For "/usr/lib" the root has depth 0, then come "/usr" at depth 1 and "/usr/lib" at depth 2.
    // Doubled or trailing separators give empty parts, which are skipped.
    while (start < path_.size()) {
        std::size_t end = path_.find(sep, start);
        if (end == std::string::npos)
            end = path_.size();
        if (end > start)
            entries_.push_back({path_.substr(0, end), path_.substr(start, end - start),
                                static_cast<int>(entries_.size()), true});
        start = end + sep.size();
    }
    // Taken before the subfolders are added, so it points at the open folder: 2 for "/usr/lib",
    // whose subfolders get depth 3.
    highlighted_ = static_cast<int>(entries_.size()) - 1;
    const int depth = static_cast<int>(entries_.size());
    // A root such as "/" already ends in the separator; adding another would give "//usr".
    const std::string base =
        path_.size() >= sep.size() && path_.compare(path_.size() - sep.size(), sep.size(), sep) == 0
            ? path_
            : path_ + sep;
    for (const auto& sub : subfolders_) entries_.push_back({base + sub, sub, depth, false});
}

void DirectoryList::UserHighlight(int i) {
    if (i < 0 || i >= static_cast<int>(entries_.size()) || i == highlighted_)
        return;
    highlighted_ = i;
    Changed();
}

void DirectoryList::UserOpen(int i) {
    if (i < 0 || i >= static_cast<int>(entries_.size()))
        return;
    try {
        SetPath(entries_[static_cast<std::size_t>(i)].path);
    } catch (const RuntimeError& e) {
        if (onFailure)
            onFailure(e);
    }
}

void FileList::SetPath(const std::string& p) {
    std::vector<std::string> files;
    for (auto& e : fs_.ListFolder(p)) {
        if (e.isRegularFile && !e.hidden)
            files.push_back(std::move(e.name));
    }
    path_ = p;
    files_ = std::move(files);
    sorted_ = false;
    // Assigned directly, since the one Changed below covers folder, names and selection together.
    listIndex_ = -1;
    Changed();
}

const std::string& FileList::List(int i) const {
    if (i < 0 || i >= ListCount())
        err::raise(err::InvalidIndex);
    return Sorted()[static_cast<std::size_t>(i)];
}

std::string FileList::FileName() const {
    return listIndex_ < 0 ? std::string() : Sorted()[static_cast<std::size_t>(listIndex_)];
}

// Reorders the mutable files_ inside a const call, so names must be read through here for a
// position to mean the same file each time.
const std::vector<std::string>& FileList::Sorted() const {
    // Counting a folder's files needs no order: the names are sorted when one is first read.
    if (!sorted_) {
        std::sort(files_.begin(), files_.end(), [this](const std::string& a, const std::string& b) {
            return fs_.NameBefore(a, b);
        });
        sorted_ = true;
    }
    return files_;
}

void FileList::SetListIndex(int i) {
    if (i < -1 || i >= ListCount()) {
        // Unlike ListBox, which keeps its selection on a bad position, this clears it before
        // failing.
        Set(listIndex_, -1);
        err::raise(err::InvalidIndex);
    }
    Set(listIndex_, i);
}

void FileList::UserSelect(int i) {
    if (i < -1 || i >= ListCount())
        return;
    Set(listIndex_, i);
}

void FileList::UserClick(int i) {
    if (i < 0 || i >= ListCount())
        return;
    // Clicking the name already selected tells no observer, yet still raises onClick.
    Set(listIndex_, i);
    if (onClick)
        onClick();
}

Timer* TimerOf(Control& control) {
    struct Finder final : SomeKindsVisitor {
        using SomeKindsVisitor::Visit;
        Timer* timer = nullptr;
        void Visit(Timer& t) override { timer = &t; }
    } finder;
    control.Accept(finder);
    return finder.timer;
}

}  // namespace scenara
