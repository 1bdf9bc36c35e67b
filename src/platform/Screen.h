#pragma once

namespace scenara {

// The screen's resolution, for converting between pixels and twips (1/1440 inch).
class Screen {
  public:
    virtual ~Screen() = default;
    virtual double TwipsPerPixelX() const = 0;
    virtual double TwipsPerPixelY() const = 0;
};

}  // namespace scenara
