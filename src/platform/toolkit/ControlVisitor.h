#pragma once

namespace scenara {

class CommandButton;
class CheckBox;
class Label;
class TextBox;
class ListBox;
class Slider;
class DriveList;
class DirectoryList;
class FileList;
class Timer;
class MenuItem;

// One operation on each kind of control: a front-end binds every kind through one visitor, and
// a control hands itself to it as what it is (Control::Accept).
class ControlVisitor {
  public:
    virtual ~ControlVisitor() = default;
    virtual void Visit(CommandButton& control) = 0;
    virtual void Visit(CheckBox& control) = 0;
    virtual void Visit(Label& control) = 0;
    virtual void Visit(TextBox& control) = 0;
    virtual void Visit(ListBox& control) = 0;
    virtual void Visit(Slider& control) = 0;
    virtual void Visit(DriveList& control) = 0;
    virtual void Visit(DirectoryList& control) = 0;
    virtual void Visit(FileList& control) = 0;
    virtual void Visit(Timer& control) = 0;
    virtual void Visit(MenuItem& control) = 0;
};

}  // namespace scenara
