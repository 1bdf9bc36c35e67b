/*
 * Scales a picture to cover an area, cropping what sticks out evenly on both sides. Fill finds the
 * visible part and the scale, MakeAxisFilter turns them into a list of source pixels and
 * fixed-point weights for each output column and row, and FillScaler applies both lists one output
 * row at a time. BoxFactor tells by what whole number a picture can be averaged down while still
 * covering the area, and BoxReduction does that averaging into a smaller picture. Both take pixels
 * or bitmap rows through Span, and both give opaque pixels.
 */
#include "platform/desktop/x11/X11Fill.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace scenara::desktop::x11 {
namespace {

// The weight that counts as 1. Raising kWeightBits above 14 would break two things: the SSE2
// multiply reads weights as signed 16-bit words, and the second pass in FillScaler::Row would
// overflow 32 bits.
constexpr int kOne = 1 << kWeightBits;

// Rounds real weights to fixed point adding up to exactly kOne: the rounding error goes to the
// largest weight, where it matters least.
void AppendWeights(const std::vector<double>& real, std::vector<std::uint16_t>& out) {
    // `real` must have a positive sum, since each weight is divided by it. If kOne were 16384,
    // three equal weights would round to 5461 each, 16383 together, and the first would be raised
    // to 5462.
    double sum = 0;
    for (double w : real) sum += w;
    int total = 0;
    std::size_t largest = 0;
    const std::size_t base = out.size();
    for (std::size_t i = 0; i < real.size(); ++i) {
        const int w = static_cast<int>(std::lround(real[i] / sum * kOne));
        out.push_back(static_cast<std::uint16_t>(w));
        total += w;
        if (real[i] > real[largest])
            largest = i;
    }
    // `out` already holds the weights of earlier samples, so the index counts from `base`.
    out[base + largest] = static_cast<std::uint16_t>(out[base + largest] + (kOne - total));
}

}  // namespace

FillGeometry Fill(int pictureWidth, int pictureHeight, int areaWidth, int areaHeight) {
    FillGeometry g;
    // The larger ratio covers the area in both directions. A 4000x3000 picture on 1920x1080 has
    // ratios 0.48 and 0.36, so the scale is 0.48, the visible part 4000x2250, and `top` 375. All
    // sizes must be positive.
    g.scale = std::max(static_cast<double>(areaWidth) / pictureWidth,
                       static_cast<double>(areaHeight) / pictureHeight);
    // The division can land a hair above the picture's size; the cap keeps `left` and `top` from
    // going below zero.
    g.width = std::min(areaWidth / g.scale, static_cast<double>(pictureWidth));
    g.height = std::min(areaHeight / g.scale, static_cast<double>(pictureHeight));
    g.left = (pictureWidth - g.width) / 2;
    g.top = (pictureHeight - g.height) / 2;
    return g;
}

// Begin and End bound the source pixels that the samples read, as a half-open range; an empty
// filter gives 0 and 0.
int AxisFilter::Begin() const {
    int begin = taps.empty() ? 0 : taps.front().first;
    for (const Taps& t : taps) begin = std::min(begin, t.first);
    return begin;
}

int AxisFilter::End() const {
    int end = 0;
    for (const Taps& t : taps) end = std::max(end, t.first + t.count);
    return end;
}

// Shrinking averages the pixels under each output sample by how much of them it covers; enlarging
// blends the two nearest. The weights of all samples lie in one vector, where `offset` and `count`
// mark each sample's share.
AxisFilter MakeAxisFilter(int pictureSize, double start, double scale, int outputSize) {
    AxisFilter f;
    f.taps.resize(static_cast<std::size_t>(outputSize));
    std::vector<double> real;
    const double last = pictureSize - 1;
    for (int i = 0; i < outputSize; ++i) {
        real.clear();
        AxisFilter::Taps& t = f.taps[static_cast<std::size_t>(i)];
        t.offset = static_cast<int>(f.weights.size());
        // With start 0 and scale 0.4, sample 0 covers [0, 2.5): pixels 0 and 1 count 1 and pixel 2
        // counts 0.5, which become 0.4, 0.4 and 0.2 of kOne.
        if (scale < 1) {
            // The output sample covers [from, to) of the picture.
            const double from = std::clamp(start + i / scale, 0.0, last + 1);
            const double to = std::clamp(start + (i + 1) / scale, from, last + 1);
            // When `from` is clamped to the picture's far edge, this still picks the last pixel,
            // and the next line makes sure of at least one.
            int first = std::min(static_cast<int>(std::floor(from)), pictureSize - 1);
            int end = std::max(static_cast<int>(std::ceil(to)), first + 1);
            for (int j = first; j < end; ++j)
                real.push_back(
                    std::max(0.0, std::min<double>(j + 1, to) - std::max<double>(j, from)));
            // Drop the slivers that rounding leaves at either end.
            while (real.size() > 1 && real.back() * kOne < 0.5) {
                real.pop_back();
                --end;
            }
            // `first` moves with each entry erased, so that the weights stay lined up with their
            // pixels.
            while (real.size() > 1 && real.front() * kOne < 0.5) {
                real.erase(real.begin());
                ++first;
            }
            // A lone pixel at the clamped edge may have a coverage of 0, which would make
            // AppendWeights divide by zero.
            if (real.size() == 1)
                real[0] = 1;
            t.first = first;
            t.count = end - first;
        } else {
            // Pixel centres lie at half positions. With start 0 and scale 2, sample 1 falls at
            // 0.25, giving 0.75 of pixel 0 and 0.25 of pixel 1; sample 0 falls at -0.25 and is
            // clamped to pixel 0.
            const double centre = std::clamp(start + (i + 0.5) / scale - 0.5, 0.0, last);
            const int first = static_cast<int>(std::floor(centre));
            const double frac = centre - first;
            t.first = first;
            // The second pixel is taken only if it lies in the picture and its weight would not
            // round to zero.
            if (first + 1 <= last && frac * kOne >= 0.5) {
                t.count = 2;
                real = {1 - frac, frac};
            } else {
                t.count = 1;
                real = {1};
            }
        }
        AppendWeights(real, f.weights);
    }
    return f;
}

namespace {

// A pixel composed onto black, rounded as the bitmap writer rounds it: what reading the saved
// bitmap back gives.
std::uint32_t Opaque(std::uint32_t p) {
    const std::uint32_t a = p >> 24;
    if (a == 0xFF)
        return p;
    // Adding 127 rounds to the nearest value: colour 200 at alpha 128 gives 25727 / 255, which is
    // 100.
    const auto on = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    return 0xFF000000u | on(p >> 16 & 0xFF) << 16 | on(p >> 8 & 0xFF) << 8 | on(p & 0xFF);
}

// Adds `w` times each pixel's blue, green and red (as `pixel` gives them) to the lanes of `acc`,
// four a pixel.
template <class Pixel>
void AddWeighted(const std::uint32_t* src, int count, std::uint32_t w, std::uint32_t* acc,
                 const Pixel& pixel) {
    // Adds to what `acc` holds, so the caller zeroes it before the first row. The fourth lane
    // makes each pixel as wide as one SSE2 register.
    for (int x = 0; x < count; ++x, acc += 4) {
        const std::uint32_t p = pixel(src[x]);
        acc[0] += w * (p & 0xFF);
        acc[1] += w * ((p >> 8) & 0xFF);
        acc[2] += w * ((p >> 16) & 0xFF);
    }
}

// The same for pixels taken as they are: two at a time where the processor has SSE2 (the
// fourth lane then takes the alpha, which nothing reads).
void AddWeightedOpaque(const std::uint32_t* src, int count, std::uint32_t w, std::uint32_t* acc) {
    int x = 0;
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(__BIG_ENDIAN__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i weight = _mm_set1_epi32(static_cast<int>(w));  // (w, 0) in each pair of words
    for (; x + 2 <= count; x += 2, acc += 8) {
        // Loads two pixels and widens their bytes to words. Pairing each word with a zero below
        // lets the multiply-add give byte times weight as one 32-bit lane.
        const __m128i bytes =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + x)), zero);
        auto* a = reinterpret_cast<__m128i*>(acc);
        _mm_storeu_si128(a, _mm_add_epi32(_mm_loadu_si128(a),
                                          _mm_madd_epi16(_mm_unpacklo_epi16(bytes, zero), weight)));
        _mm_storeu_si128(a + 1,
                         _mm_add_epi32(_mm_loadu_si128(a + 1),
                                       _mm_madd_epi16(_mm_unpackhi_epi16(bytes, zero), weight)));
    }
#endif
    // Takes the odd last pixel, or the whole row where there is no SSE2; `acc` has moved along
    // with `x`.
    AddWeighted(src + x, count - x, w, acc, [](std::uint32_t p) { return p; });
}

// `count` pixels of row `y` from `begin` on as 32-bit pixels: the picture's own, or those of its
// bitmap rows put into `buffer`.
const std::uint32_t* Span(const Picture& picture, int y, int begin, int count,
                          std::vector<std::uint32_t>& buffer) {
    // The result points into the picture or into `buffer`, so it holds only until `buffer` is next
    // filled. `begin` and `count` must stay within the row.
    if (!picture.HoldsRows())
        return picture.pixels.data() +
               static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) + begin;
    buffer.resize(static_cast<std::size_t>(count));
    const std::uint8_t* p = picture.rows.Row(y) + 3 * static_cast<std::ptrdiff_t>(begin);
    for (int x = 0; x < count; ++x, p += 3)
        buffer[static_cast<std::size_t>(x)] =
            0xFF000000u | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
    return buffer.data();
}

}  // namespace

int BoxFactor(int pictureWidth, int pictureHeight, int width, int height) {
    const double scale = Fill(pictureWidth, pictureHeight, width, height).scale;
    // The small addition keeps a ratio that is really whole, such as 5760 to 1920, from being
    // floored to 2 when the division comes out just under 3. A ratio of 2.08 gives 2.
    const double factor = std::floor(1 / scale + 1e-9);
    return factor >= 2 ? static_cast<int>(std::min(factor, 1e6)) : 1;
}

BoxReduction::BoxReduction(const Picture& picture, int factor, Alpha alpha)
    : picture_(picture), factor_(factor), alpha_(alpha) {
    // Rounds up, so leftover pixels get a narrower block of their own: 1001 columns at factor 2
    // make 501.
    reduced_.width = (picture.width + factor - 1) / factor;
    reduced_.height = (picture.height + factor - 1) / factor;
    reduced_.pixels.resize(static_cast<std::size_t>(reduced_.width) *
                           static_cast<std::size_t>(reduced_.height));
}

// Takes reduced rows from `from` up to but not including `to`. It writes only those rows and works
// in local buffers, so calls for separate ranges do not touch each other's output.
void BoxReduction::ReduceRows(int from, int to) {
    const int k = factor_;
    const std::size_t w = static_cast<std::size_t>(picture_.width);
    const std::size_t rw = static_cast<std::size_t>(reduced_.width);
    const bool onBlack = alpha_ == Alpha::OnBlack;
    std::vector<std::uint32_t> sums(rw * 3);
    std::vector<std::uint32_t> line;
    for (int ry = from; ry < to; ++ry) {
        std::fill(sums.begin(), sums.end(), 0u);
        const int top = ry * k;
        // The last block may be short: with 5 rows and a factor of 2, reduced row 2 has only one.
        const int rows = std::min(k, picture_.height - top);
        for (int y = top; y < top + rows; ++y) {
            const std::uint32_t* src = Span(picture_, y, 0, picture_.width, line);
            std::uint32_t* s = sums.data();
            std::size_t x = 0;
            for (std::size_t rx = 0; rx < rw; ++rx, s += 3) {
                const std::size_t end = std::min(w, x + static_cast<std::size_t>(k));
                std::uint32_t r = 0, g = 0, b = 0;
                for (; x < end; ++x) {
                    const std::uint32_t p = onBlack ? Opaque(src[x]) : src[x];
                    r += p >> 16 & 0xFF;
                    g += p >> 8 & 0xFF;
                    b += p & 0xFF;
                }
                s[0] += r;
                s[1] += g;
                s[2] += b;
            }
        }
        std::uint32_t* out = reduced_.pixels.data() + static_cast<std::size_t>(ry) * rw;
        const std::uint32_t* s = sums.data();
        for (std::size_t rx = 0; rx < rw; ++rx, s += 3) {
            // Divides by the pixels really summed, so short blocks at the right and bottom edges
            // do not turn dark.
            const std::uint32_t columns =
                static_cast<std::uint32_t>(std::min<std::size_t>(k, w - rx * k));
            const std::uint32_t n = columns * static_cast<std::uint32_t>(rows);
            // Adding half the count rounds to nearest: a sum of 10 over 4 pixels gives 3.
            const auto mean = [n](std::uint32_t sum) { return (sum + n / 2) / n; };
            out[rx] = 0xFF000000u | mean(s[0]) << 16 | mean(s[1]) << 8 | mean(s[2]);
        }
    }
}

FillScaler::FillScaler(const Picture& picture, int width, int height, Alpha alpha)
    : picture_(picture),
      width_(width),
      height_(height),
      alpha_(alpha),
      same_(picture.width == width && picture.height == height) {
    // The filters stay empty here, so Row has to test same_ before it uses them.
    if (same_)
        return;
    const FillGeometry g = Fill(picture.width, picture.height, width, height);
    columns_ = MakeAxisFilter(picture.width, g.left, g.scale, width);
    rows_ = MakeAxisFilter(picture.height, g.top, g.scale, height);
    columnsBegin_ = columns_.Begin();
    columnsEnd_ = columns_.End();
}

// `out` must have room for width_ pixels. `scratch` is the caller's work buffer, overwritten here
// and worth passing again to spare allocations.
void FillScaler::Row(int y, std::uint32_t* out, std::vector<std::uint32_t>& scratch) const {
    if (same_) {
        // What the filter would make at a scale of 1: the pixel's own colour, opaque.
        if (picture_.HoldsRows()) {
            Span(picture_, y, 0, width_, scratch);
            std::copy_n(scratch.data(), width_, out);
            return;
        }
        const std::uint32_t* src =
            picture_.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
        if (alpha_ == Alpha::OnBlack) {
            for (int x = 0; x < width_; ++x) out[x] = Opaque(src[x]);
        } else {
            for (int x = 0; x < width_; ++x) out[x] = 0xFF000000u | src[x];
        }
        return;
    }
    // First the picture's rows under output row y are blended into one row (four lanes a pixel:
    // blue, green, red and one unused, with kWeightBits - 4 fraction bits left over for the
    // second pass), then its columns.
    const int begin = columnsBegin_;
    const int span = columnsEnd_ - begin;
    // Covers only the columns that the second pass reads, and starts at zero because the rows are
    // added on top.
    scratch.assign(static_cast<std::size_t>(span) * 4, 0);
    std::uint32_t* acc = scratch.data();
    thread_local std::vector<std::uint32_t> line;
    const AxisFilter::Taps& rt = rows_.taps[static_cast<std::size_t>(y)];
    for (int k = 0; k < rt.count; ++k) {
        const std::uint32_t w = rows_.weights[static_cast<std::size_t>(rt.offset + k)];
        const std::uint32_t* src = Span(picture_, rt.first + k, begin, span, line);
        if (alpha_ == Alpha::OnBlack)
            AddWeighted(src, span, w, acc, [](std::uint32_t p) { return Opaque(p); });
        else
            AddWeightedOpaque(src, span, w, acc);
    }
    // Drops four bits, rounded, so that the second multiplication still fits in 32 bits.
    for (int i = 0; i < span * 4; ++i) acc[i] = (acc[i] + 8) >> 4;

    constexpr std::uint32_t kHalf = 1u << (2 * kWeightBits - 4 - 1);
    constexpr int kShift = 2 * kWeightBits - 4;
    for (int x = 0; x < width_; ++x) {
        const AxisFilter::Taps& ct = columns_.taps[static_cast<std::size_t>(x)];
        const std::uint16_t* w = columns_.weights.data() + ct.offset;
        // The accumulator starts at column `begin`, not 0.
        const std::uint32_t* a = acc + 4 * (ct.first - begin);
        // Starting from a half makes the final shift round. As a sample's weights add up to kOne,
        // a white area comes out as exactly 255 and needs no clamp.
        std::uint32_t r = kHalf, g = kHalf, b = kHalf;
        for (int k = 0; k < ct.count; ++k) {
            b += w[k] * a[4 * k];
            g += w[k] * a[4 * k + 1];
            r += w[k] * a[4 * k + 2];
        }
        out[x] = 0xFF000000u | ((r >> kShift) << 16) | ((g >> kShift) << 8) | (b >> kShift);
    }
}

}  // namespace scenara::desktop::x11
