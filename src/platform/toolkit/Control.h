#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/toolkit/ControlVisitor.h"
#include "platform/toolkit/Observable.h"

namespace scenara {

// Position and size in twips, within the window's client area.
struct TwipRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const TwipRect&) const = default;
};

class CaptionedControl;

// The state every control shares. A control is a plain object: it holds what the program reads
// and writes, raises its events when its state changes (from the program or from the user), and
// tells its observers (the front-end that draws it) after every change.
class Control : public Observable {
  public:
    enum class Kind {
        CommandButton,
        CheckBox,
        Label,
        TextBox,
        ListBox,
        Slider,
        DriveList,
        DirectoryList,
        FileList,
        Timer,
        Menu
    };
    static constexpr int NoTabStop = -1;

    Control(std::string name, Kind kind) : name_(std::move(name)), kind_(kind) {}
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;
    virtual ~Control() = default;

    // Hands the control to `visitor` as what it is.
    virtual void Accept(ControlVisitor& visitor) = 0;

    const std::string& Name() const { return name_; }
    Kind Kind() const { return kind_; }

    const TwipRect& Geometry() const { return geometry_; }
    void SetGeometry(const TwipRect& r) { Set(geometry_, r); }

    const std::string& ToolTipText() const { return toolTip_; }
    void SetToolTipText(const std::string& t) { Set(toolTip_, t); }

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool e) { Set(enabled_, e); }

    bool Visible() const { return visible_; }
    void SetVisible(bool v) { Set(visible_, v); }

    int TabIndex() const { return tabIndex_; }
    void SetTabIndex(int i) { Set(tabIndex_, i); }

    // The label that names this control on the screen, for assistive tools (nullptr: none).
    CaptionedControl* LabelledBy() const { return labelledBy_; }
    void SetLabelledBy(CaptionedControl* label) { labelledBy_ = label; }

    // Whether keyboard focus can land here: labels, timers, disabled and hidden controls never
    // take it.
    bool TakesFocus() const {
        return enabled_ && visible_ && tabIndex_ != NoTabStop && kind_ != Kind::Label &&
               kind_ != Kind::Timer && kind_ != Kind::Menu;
    }

  protected:
  private:
    std::string name_;
    enum Kind kind_;  // "enum": within the class, the accessor Kind() hides the type
    TwipRect geometry_;
    std::string toolTip_;
    bool enabled_ = true;
    bool visible_ = true;
    int tabIndex_ = NoTabStop;
    CaptionedControl* labelledBy_ = nullptr;
};

// A control with a caption or text, shown left-aligned or centred.
class CaptionedControl : public Control {
  public:
    using Control::Control;

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& c) { Set(caption_, c); }

    bool Centered() const { return centered_; }
    void SetCentered(bool c) { Set(centered_, c); }

  private:
    std::string caption_;
    bool centered_ = false;
};

}  // namespace scenara
