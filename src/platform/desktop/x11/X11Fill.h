#pragma once

#include <cstdint>
#include <vector>

#include "platform/Picture.h"

namespace scenara::desktop::x11 {

// The part of a picture that fills an area keeping its aspect ratio: scaled so that it covers
// the area, centred, and cropped on the sides that overflow.
struct FillGeometry {
    double scale = 1;  // area pixels per picture pixel
    double left = 0;   // picture coordinates of the area's top-left corner
    double top = 0;
    double width = 0;  // the picture's extent that the area shows
    double height = 0;
};

// The fill of a `pictureWidth` x `pictureHeight` picture on an `areaWidth` x `areaHeight` area;
// all four sizes are positive.
FillGeometry Fill(int pictureWidth, int pictureHeight, int areaWidth, int areaHeight);

// Weights are fixed point with this many fraction bits; each output sample's weights add up to
// exactly 1 << kWeightBits, so that a flat colour stays flat.
inline constexpr int kWeightBits = 12;

// How the samples of one axis of the picture make up the samples of that axis of the area:
// reducing, each output sample is the average of the picture's samples under it, weighted by
// how much of each it covers (a box filter); enlarging, it is interpolated linearly between the
// two nearest.
struct AxisFilter {
    struct Taps {
        int first = 0;   // the first picture sample used
        int count = 0;   // how many follow it
        int offset = 0;  // where their weights start in `weights`
    };
    std::vector<Taps> taps;  // one per output sample
    std::vector<std::uint16_t> weights;

    // The lowest and one past the highest picture sample any output sample uses.
    int Begin() const;
    int End() const;
};

// The filter for `outputSize` samples that show the picture's samples from `start` on, `scale`
// output samples per picture sample, of a picture axis of `pictureSize` samples.
AxisFilter MakeAxisFilter(int pictureSize, double start, double scale, int outputSize);

// What the scaler makes of a pixel's alpha.
enum class Alpha {
    Dropped,  // its colour counts as it is
    OnBlack,  // it is composed onto black first, rounded as a saved bitmap has it
};

// How many picture pixels a side of one block of a box reduction takes before the picture is
// scaled to fill a `width` x `height` area: the whole part of 1 / scale when that is 2 or more
// (the picture is then still at least as large as the fill needs), else 1, no reduction.
int BoxFactor(int pictureWidth, int pictureHeight, int width, int height);

// The picture reduced by `factor` on both axes: each pixel the average of a block of factor x
// factor pixels (fewer at the right and bottom edges), with alpha made of them as `alpha` says;
// the result is opaque. ReduceRows(from, to) makes rows [from, to) of it, so that threads may
// share the work; the others are left undefined until made.
class BoxReduction {
  public:
    BoxReduction(const Picture& picture, int factor, Alpha alpha);
    void ReduceRows(int from, int to);
    const Picture& Reduced() const { return reduced_; }

  private:
    const Picture& picture_;
    int factor_;
    Alpha alpha_;
    Picture reduced_;
};

// Rows of the picture scaled to fill a `width` x `height` area, as opaque 0xFFRRGGBB pixels.
// Row() keeps no state between calls other than `scratch`, so threads may make different rows
// at once, each with its own scratch. A picture of the area's own size is copied. A picture held
// as bitmap rows (Picture::rows) is read as its pixels, here and by BoxReduction.
class FillScaler {
  public:
    FillScaler(const Picture& picture, int width, int height, Alpha alpha = Alpha::Dropped);

    int Width() const { return width_; }
    int Height() const { return height_; }

    // Writes row `y` (0 <= y < height) into `out`, `width` pixels.
    void Row(int y, std::uint32_t* out, std::vector<std::uint32_t>& scratch) const;

  private:
    const Picture& picture_;
    int width_;
    int height_;
    Alpha alpha_;
    bool same_;  // the picture is the area's size
    AxisFilter columns_;
    AxisFilter rows_;
    int columnsBegin_ = 0;  // the picture's columns that any output pixel reads
    int columnsEnd_ = 0;
};

}  // namespace scenara::desktop::x11
