#pragma once

namespace scenara {

// A size in the screen's own pixels; zero when there is no screen to know it from.
struct ScreenSize {
    int width = 0;
    int height = 0;

    bool Known() const { return width > 0 && height > 0; }
};

// The screen's resolution, for converting between pixels and twips (1/1440 inch).
class Screen {
  public:
    virtual ~Screen() = default;
    virtual double TwipsPerPixelX() const = 0;
    virtual double TwipsPerPixelY() const = 0;
};

}  // namespace scenara
