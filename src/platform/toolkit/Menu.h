#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/toolkit/Control.h"

namespace scenara {

// An entry of a menu tree. An ampersand in the caption marks the access key (the letter after
// it). An entry with children opens a submenu; an entry without runs its click.
class MenuItem : public Control {
  public:
    void Accept(ControlVisitor& visitor) override { visitor.Visit(*this); }
    MenuItem(std::string name, std::string caption)
        : Control(std::move(name), Kind::Menu), caption_(std::move(caption)) {}

    std::function<void()> onClick;

    const std::string& Caption() const { return caption_; }

    // Appends `child` (owned by the caller, which outlives the tree) as the last entry.
    void Add(MenuItem& child) { children_.push_back(&child); }
    const std::vector<MenuItem*>& Children() const { return children_; }

    // The access key: the character after the first single ampersand, or 0 for none.
    char AccessKey() const;

    // The user chooses this entry.
    void UserClick() {
        if (onClick)
            onClick();
    }

    // The entry named `name` in this tree (this one included), or nullptr.
    MenuItem* Find(const std::string& name);

  private:
    std::string caption_;
    std::vector<MenuItem*> children_;
};

}  // namespace scenara
