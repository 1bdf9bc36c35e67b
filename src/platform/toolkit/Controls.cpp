#include "platform/toolkit/Controls.h"

#include <algorithm>

#include "platform/FileSystem.h"
#include "platform/RuntimeError.h"

namespace scenara {

void CheckBox::SetValue(int v) {
    if (v < Unchecked || v > Grayed)
        err::raise(err::InvalidPropertyValue);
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

namespace {

bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}
unsigned char Folded(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

}  // namespace

bool FileManagerOrder(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[j]);
        if (IsDigit(ca) && IsDigit(cb)) {
            // Compare the runs of digits by value: without leading zeros, the longer is larger.
            std::size_t ea = i, eb = j;
            while (ea < a.size() && IsDigit(static_cast<unsigned char>(a[ea]))) ++ea;
            while (eb < b.size() && IsDigit(static_cast<unsigned char>(b[eb]))) ++eb;
            std::size_t sa = i, sb = j;
            while (sa + 1 < ea && a[sa] == '0') ++sa;
            while (sb + 1 < eb && b[sb] == '0') ++sb;
            if (ea - sa != eb - sb)
                return ea - sa < eb - sb;
            const int c = a.compare(sa, ea - sa, b, sb, eb - sb);
            if (c != 0)
                return c < 0;
            i = ea;
            j = eb;
            continue;
        }
        if (Folded(ca) != Folded(cb))
            return Folded(ca) < Folded(cb);
        ++i;
        ++j;
    }
    if ((i < a.size()) != (j < b.size()))
        return j < b.size();
    return a < b;
}

void DirectoryList::SetPath(const std::string& p) {
    std::vector<std::string> subs;
    for (const auto& e : fs_.ListFolder(p)) {
        if (e.isDirectory && !e.hidden)
            subs.push_back(e.name);
    }
    std::sort(subs.begin(), subs.end(), FileManagerOrder);
    const bool moved = p != path_;
    path_ = p;
    subfolders_ = std::move(subs);
    BuildEntries();
    Changed();
    if (moved && onChange)
        onChange();
}

void DirectoryList::BuildEntries() {
    entries_.clear();
    const std::string sep = fs_.Separator();
    // The root: the separator alone, or a drive with it ("C:\").
    std::size_t start = 0;
    if (path_.rfind(sep, 0) == 0)
        start = sep.size();
    else if (path_.size() >= 2 && path_[1] == ':' && path_.compare(2, sep.size(), sep) == 0)
        start = 2 + sep.size();
    if (start > 0)
        entries_.push_back({path_.substr(0, start), path_.substr(0, start), 0, true});
    // The chain from the root: every prefix of the path that ends before a separator.
    while (start < path_.size()) {
        std::size_t end = path_.find(sep, start);
        if (end == std::string::npos)
            end = path_.size();
        if (end > start)
            entries_.push_back({path_.substr(0, end), path_.substr(start, end - start),
                                static_cast<int>(entries_.size()), true});
        start = end + sep.size();
    }
    highlighted_ = static_cast<int>(entries_.size()) - 1;
    const int depth = static_cast<int>(entries_.size());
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

const std::vector<std::string>& FileList::Sorted() const {
    // Counting a folder's files needs no order: the names are sorted when one is first read.
    if (!sorted_) {
        std::sort(files_.begin(), files_.end(), FileManagerOrder);
        sorted_ = true;
    }
    return files_;
}

void FileList::SetListIndex(int i) {
    if (i < -1 || i >= ListCount()) {
        Set(listIndex_, -1);
        err::raise(err::InvalidIndex);
    }
    Set(listIndex_, i);
}

void FileList::UserClick(int i) {
    if (i < 0 || i >= ListCount())
        return;
    Set(listIndex_, i);
    if (onClick)
        onClick();
}

}  // namespace scenara
