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

// A visitor for the few kinds it overrides; it does nothing for the others. (A front-end's
// binder is a full ControlVisitor, so that a new kind cannot go unbound.)
class SomeKindsVisitor : public ControlVisitor {
  public:
    void Visit(CommandButton&) override {}
    void Visit(CheckBox&) override {}
    void Visit(Label&) override {}
    void Visit(TextBox&) override {}
    void Visit(ListBox&) override {}
    void Visit(Slider&) override {}
    void Visit(DriveList&) override {}
    void Visit(DirectoryList&) override {}
    void Visit(FileList&) override {}
    void Visit(Timer&) override {}
    void Visit(MenuItem&) override {}
};

}  // namespace scenara
