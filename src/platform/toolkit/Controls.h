#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/RuntimeError.h"
#include "platform/toolkit/Control.h"

namespace scenara {

class CommandButton : public CaptionedControl {
  public:
    void Accept(ControlVisitor& visitor) override { visitor.Visit(*this); }
    explicit CommandButton(std::string name)
        : CaptionedControl(std::move(name), Kind::CommandButton) {}

    std::function<void()> onClick;

    // The user's click (or the keyboard's press) on the button.
    void UserClick() {
        if (onClick)
            onClick();
    }
};

class Label : public CaptionedControl {
  public:
    void Accept(ControlVisitor& visitor) override { visitor.Visit(*this); }
    explicit Label(std::string name) : CaptionedControl(std::move(name), Kind::Label) {}

    // Text colour as 0xRRGGBB.
    std::uint32_t ForeColor() const { return foreColor_; }
    void SetForeColor(std::uint32_t c) { Set(foreColor_, c); }

  private:
    std::uint32_t foreColor_ = 0x000000;
};

// A text box; its text is its caption.
class TextBox : public CaptionedControl {
  public:
    void Accept(ControlVisitor& visitor) override { visitor.Visit(*this); }
    explicit TextBox(std::string name) : CaptionedControl(std::move(name), Kind::TextBox) {}
    const std::string& Text() const { return Caption(); }
    void SetText(const std::string& t) { SetCaption(t); }
};

class CheckBox : public CaptionedControl {
  public:
    void Accept(ControlVisitor& visitor) override { visitor.Visit(*this); }
    static constexpr int Unchecked = 0, Checked = 1, Grayed = 2;
    explicit CheckBox(std::string name) : CaptionedControl(std::move(name), Kind::CheckBox) {}

    // Fires whenever the value changes, by the user or by the program.
    std::function<void()> onClick;

    int Value() const { return value_; }
    // Sets the state (0, 1 or 2); a change raises the click. Other values fail with
    // RuntimeError 380 and change nothing.
    void SetValue(int v);
    // The user's click: checked becomes unchecked, anything else checked.
    void UserClick() { SetValue(value_ == Checked ? Unchecked : Checked); }

  private:
    int value_ = Unchecked;
};

class ListBox : public Control {
  public:
    void Accept(ControlVisitor& visitor) override { visitor.Visit(*this); }
    explicit ListBox(std::string name) : Control(std::move(name), Kind::ListBox) {}

    int ListCount() const { return static_cast<int>(items_.size()); }
    // The text at position i; fails with RuntimeError 381 outside the list.
    const std::string& List(int i) const;
    // Inserts at position `index` (the end when -1); fails with RuntimeError 5 past the end.
    void AddItem(const std::string& text, int index = -1);
    void Clear();

    // The selected position, -1 for none.
    int ListIndex() const { return listIndex_; }
    // Selects position i (-1 for none); fails with RuntimeError 380 outside the list.
    void SetListIndex(int i);

  private:
    std::vector<std::string> items_;
    int listIndex_ = -1;
};

class Slider : public Control {
  public:
    void Accept(ControlVisitor& visitor) override { visitor.Visit(*this); }
    explicit Slider(std::string name) : Control(std::move(name), Kind::Slider) {}

    // Raised by the user's click on the track or at the end of a drag.
    std::function<void()> onClick;
    // Raised by every change of the value, by the user or by the program.
    std::function<void()> onChange;

    int Min() const { return min_; }
    int Max() const { return max_; }
    void SetRange(int min, int max);

    int Value() const { return value_; }
    // Sets the value; fails with RuntimeError 380 outside the range, changing nothing.
    void SetValue(int v);

    // The user moves the slider to `v` (clamped to the range); `clicked` when the move ends with
    // the mouse button released over it, which raises the click after the change.
    void UserSetValue(int v, bool clicked);

  private:
    int min_ = 0;
    int max_ = 10;
    int value_ = 0;
};

// A list of the platform's roots (drives) with the current one.
class DriveList : public Control {
  public:
    void Accept(ControlVisitor& visitor) override { visitor.Visit(*this); }
    DriveList(std::string name, const FileSystem& fs)
        : Control(std::move(name), Kind::DriveList), fs_(fs) {}

    std::function<void()> onChange;

    // Reads the platform's roots again.
    void Refresh();
    const std::vector<std::string>& Drives() const { return drives_; }
    const std::string& Drive() const { return drive_; }
    // Makes `d` the current drive; a change raises onChange.
    void SetDrive(const std::string& d);

  private:
    const FileSystem& fs_;
    std::vector<std::string> drives_;
    std::string drive_;
};

// A list of folders as a classic directory list shows them: the chain of folders from the root
// down to the open one, then the open folder's subfolders, each one step further in. A single
// click highlights an entry; a double click (or Enter) opens it. The open folder, not the
// highlighted entry, is the list's current folder.
class DirectoryList : public Control {
  public:
    void Accept(ControlVisitor& visitor) override { visitor.Visit(*this); }
    struct Entry {
        std::string path;
        std::string name;
        int depth = 0;
        bool onChain = false;  // the open folder or one of the folders above it
    };

    DirectoryList(std::string name, const FileSystem& fs)
        : Control(std::move(name), Kind::DirectoryList), fs_(fs) {}

    // Raised whenever the open folder changes, by the user or by the program.
    std::function<void()> onChange;
    // Raised when a folder that the user opened cannot be opened (or its change failed); the list
    // then stays where it was.
    std::function<void(const RuntimeError&)> onFailure;

    // The open folder.
    const std::string& Path() const { return path_; }
    // Opens the folder `p`; fails with RuntimeError (76, 75) when it cannot be opened and then
    // stays where it was. Opening another folder raises onChange.
    void SetPath(const std::string& p);

    // The subfolders of the open folder, sorted by name as a file manager sorts them.
    const std::vector<std::string>& Subfolders() const { return subfolders_; }

    const std::vector<Entry>& Entries() const { return entries_; }
    // The highlighted entry: the open folder's own after every open.
    int Highlighted() const { return highlighted_; }
    void UserHighlight(int i);
    void UserOpen(int i);

  private:
    void BuildEntries();

    const FileSystem& fs_;
    std::string path_;
    std::vector<std::string> subfolders_;
    std::vector<Entry> entries_;
    int highlighted_ = -1;
};

// The regular files of one folder (no subfolders, no hidden files), sorted by name as a file
// manager sorts them.
class FileList : public Control {
  public:
    void Accept(ControlVisitor& visitor) override { visitor.Visit(*this); }
    FileList(std::string name, const FileSystem& fs)
        : Control(std::move(name), Kind::FileList), fs_(fs) {}

    // Raised only by the user's click on a name.
    std::function<void()> onClick;

    const std::string& Path() const { return path_; }
    // Lists the folder `p` with nothing selected; fails with RuntimeError (76, 75) when it cannot
    // be opened and then keeps the folder and list it had.
    void SetPath(const std::string& p);

    int ListCount() const { return static_cast<int>(files_.size()); }
    // The name at position i; fails with RuntimeError 381 outside the list.
    const std::string& List(int i) const;

    int ListIndex() const { return listIndex_; }
    // The selected name, empty when nothing is selected.
    std::string FileName() const;
    // The program selects position i; raises no click. Fails with RuntimeError 381 outside the
    // list, leaving nothing selected.
    void SetListIndex(int i);
    // The user clicks the name at position i: it becomes the selection and the click is raised.
    void UserClick(int i);
    // The user moves the selection to position i (-1 for none) with the keyboard or the mouse
    // button's press, without choosing: the selection changes and nothing is raised.
    void UserSelect(int i);

  private:
    const FileSystem& fs_;
    std::string path_;
    const std::vector<std::string>& Sorted() const;

    mutable std::vector<std::string> files_;
    mutable bool sorted_ = true;
    int listIndex_ = -1;
};

// An interval timer. Its front-end (a real timer, or the manual clock in tests) raises onTimer
// every Interval() milliseconds while it is enabled.
class Timer : public Control {
  public:
    void Accept(ControlVisitor& visitor) override { visitor.Visit(*this); }
    explicit Timer(std::string name) : Control(std::move(name), Kind::Timer) {}

    std::function<void()> onTimer;

    int Interval() const { return interval_; }
    void SetInterval(int ms) { Set(interval_, ms); }

    void Tick() {
        if (onTimer)
            onTimer();
    }

  private:
    int interval_ = 0;
};

// The timer that `control` is; nullptr for the other kinds.
Timer* TimerOf(Control& control);

}  // namespace scenara
