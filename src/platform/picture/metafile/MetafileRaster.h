#pragma once

#include <cairo.h>

#include <optional>

#include "platform/Picture.h"
#include "platform/Screen.h"

// The picture a metafile is drawn into, and its size from the metafile's frame.
namespace scenara::picture::mf {

// The longest side of a rendered metafile, in pixels.
inline constexpr int kMaxMetafileSide = 4096;

struct RasterSize {
    int width = 0;
    int height = 0;
};

// The raster of a frame `width` x `height` pixels at 96 dpi, scaled to fill `fill` when that is
// known (covering it, proportions kept): rounded, at least one pixel, the longer side at most
// kMaxMetafileSide. Nothing for a frame without a usable size.
std::optional<RasterSize> RasterForFrame(double width, double height, ScreenSize fill = {});

// A white opaque picture with a cairo surface over its own pixels.
class MetafileRaster {
  public:
    explicit MetafileRaster(RasterSize size);  // fails with RuntimeError 7 as AllocatePicture
    ~MetafileRaster();
    MetafileRaster(const MetafileRaster&) = delete;
    MetafileRaster& operator=(const MetafileRaster&) = delete;

    cairo_surface_t* Surface() const { return surface_; }
    int Width() const { return picture_.width; }
    int Height() const { return picture_.height; }
    // The drawn picture; the surface is finished first.
    Picture Take();

  private:
    Picture picture_;
    cairo_surface_t* surface_ = nullptr;
};

}  // namespace scenara::picture::mf
