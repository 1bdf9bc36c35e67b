#include "platform/toolkit/Controls.h"

#include <algorithm>

#include "platform/FileSystem.h"
#include "platform/RuntimeError.h"

namespace scenara {

void CheckBox::SetValue(int v) {
    if (v < Unchecked || v > Grayed) err::raise(err::InvalidPropertyValue);
    if (v == value_) return;
    value_ = v;
    Changed();
    if (onClick) onClick();
}

const std::string& ListBox::List(int i) const {
    if (i < 0 || i >= ListCount()) err::raise(err::InvalidIndex);
    return items_[static_cast<std::size_t>(i)];
}

void ListBox::AddItem(const std::string& text, int index) {
    if (index == -1) index = ListCount();
    if (index < 0 || index > ListCount()) err::raise(err::InvalidCall);
    items_.insert(items_.begin() + index, text);
    if (listIndex_ >= index) ++listIndex_;
    Changed();
}

void ListBox::Clear() {
    if (items_.empty() && listIndex_ == -1) return;
    items_.clear();
    listIndex_ = -1;
    Changed();
}

void ListBox::SetListIndex(int i) {
    if (i < -1 || i >= ListCount()) err::raise(err::InvalidPropertyValue);
    Set(listIndex_, i);
}

void Slider::SetRange(int min, int max) {
    min_ = min;
    max_ = max;
    value_ = std::clamp(value_, min_, max_);
    Changed();
}

void Slider::SetValue(int v) {
    if (v < min_ || v > max_) err::raise(err::InvalidPropertyValue);
    if (v == value_) return;
    value_ = v;
    Changed();
    if (onChange) onChange();
}

void Slider::UserSetValue(int v, bool clicked) {
    SetValue(std::clamp(v, min_, max_));
    if (clicked && onClick) onClick();
}

void DriveList::Refresh() {
    drives_ = fs_.Drives();
    Changed();
}

void DriveList::SetDrive(const std::string& d) {
    if (d == drive_) return;
    drive_ = d;
    Changed();
    if (onChange) onChange();
}

void DirectoryList::SetPath(const std::string& p) {
    std::vector<std::string> subs;
    for (const auto& e : fs_.ListFolder(p)) {
        if (e.isDirectory && !e.hidden) subs.push_back(e.name);
    }
    std::sort(subs.begin(), subs.end());
    const bool moved = p != path_;
    path_ = p;
    subfolders_ = std::move(subs);
    Changed();
    if (moved && onChange) onChange();
}

void FileList::SetPath(const std::string& p) {
    std::vector<std::string> files;
    for (const auto& e : fs_.ListFolder(p)) {
        if (e.isRegularFile && !e.hidden) files.push_back(e.name);
    }
    std::sort(files.begin(), files.end());
    path_ = p;
    files_ = std::move(files);
    listIndex_ = -1;
    Changed();
}

const std::string& FileList::List(int i) const {
    if (i < 0 || i >= ListCount()) err::raise(err::InvalidIndex);
    return files_[static_cast<std::size_t>(i)];
}

std::string FileList::FileName() const {
    return listIndex_ < 0 ? std::string() : files_[static_cast<std::size_t>(listIndex_)];
}

void FileList::SetListIndex(int i) {
    if (i < -1 || i >= ListCount()) {
        Set(listIndex_, -1);
        err::raise(err::InvalidIndex);
    }
    Set(listIndex_, i);
}

void FileList::UserClick(int i) {
    if (i < 0 || i >= ListCount()) return;
    Set(listIndex_, i);
    if (onClick) onClick();
}

}  // namespace scenara
