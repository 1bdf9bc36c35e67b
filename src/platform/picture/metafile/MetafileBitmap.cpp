// Bitmap records of the metafile device context: stretched copies with GDI's ternary raster
// operations, alpha blending, transparent copies, and gradient fills.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/picture/metafile/MetafileCanvas.h"
#include "platform/picture/metafile/MetafileDib.h"

namespace scenara::picture::mf {

namespace {

// A gradient's work: a shaded pixel takes some twenty times a plain one (measured with cairo's
// mesh patterns), and every patch or rectangle is set up at a cost of its own.
constexpr double kShadedPixelCost = 32, kPatchCost = 4096;

// The source pixels to logical coordinates: the source rectangle onto the destination's.
Affine SourceToLogical(const RectD& dest, const BitmapSource& source) {
    // The scales carry the mirroring: a source width or height of opposite sign to the
    // destination's gives a negative factor. With a destination from 10 to 30 and a source at 5 of
    // width 10, kx is 2 and the offset 10 - 5 * 2 = 0, so source 5 lands on 10 and source 15 on
    // 30. The division needs a nonzero source size, which UsableSource checks.
    double kx = (dest.right - dest.left) / source.width;
    double ky = (dest.bottom - dest.top) / source.height;
    return {kx, 0, 0, ky, dest.left - source.x * kx, dest.top - source.y * ky};
}

// Negative sizes pass, as they stand for a mirrored source; zero would divide by zero in
// SourceToLogical.
bool UsableSource(const BitmapSource& s) {
    return s.picture && !s.picture->Empty() && std::isfinite(s.x) && std::isfinite(s.y) &&
           std::isfinite(s.width) && std::isfinite(s.height) && s.width != 0 && s.height != 0;
}

// GDI's ternary raster operation `code` on each bit of pattern, source and destination.
std::uint32_t Rop3(std::uint8_t code, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
    // The code is a truth table: bit i holds the result for pattern, source and destination bits
    // that spell i as 4, 2 and 1. Each set bit adds the positions where that combination occurs.
    // For 0x88, bits 3 and 7 are set: source and destination both one, pattern either way, which
    // is s & d.
    std::uint32_t r = 0;
    for (int i = 0; i < 8; ++i) {
        if (!(code & (1 << i)))
            continue;
        r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    }
    return r;
}

// Each code is the operation worked out on the truth table's columns: 0xF0 for pattern, 0xCC for
// source, 0xAA for destination. So source AND destination is 0xCC & 0xAA = 0x88, and pattern XOR
// destination is 0xF0 ^ 0xAA = 0x5A.
constexpr std::uint8_t kDest = 0xAA, kSrcCopy = 0xCC, kNotSrcCopy = 0x33, kPatCopy = 0xF0,
                       kBlackness = 0x00, kWhiteness = 0xFF, kSrcAnd = 0x88, kSrcPaint = 0xEE,
                       kSrcInvert = 0x66, kDstInvert = 0x55, kPatInvert = 0x5A;

// The high half of the table is for pattern bits of one, the low half for zero; if the halves
// agree, the pattern has no influence. 0xF0 compares 0xF with 0 and uses it; 0x88 compares 8 with
// 8 and does not.
bool UsesPattern(std::uint8_t code) {
    return ((code >> 4) & 0x0F) != (code & 0x0F);
}
// Compares entries 2, 3, 6 and 7, where the source bit is one, with entries 0, 1, 4 and 5, where
// it is zero.
bool UsesSource(std::uint8_t code) {
    return ((code >> 2) & 0x33) != (code & 0x33);
}
// Compares the odd entries, where the destination bit is one, with the even ones, where it is
// zero.
bool UsesDest(std::uint8_t code) {
    return ((code >> 1) & 0x55) != (code & 0x55);
}

// What the combining loop of a raster operation reads and writes.
struct PixelRows {
    // The pointers are borrowed, so the surfaces and the picture behind them must outlive the
    // loop. `pattern` and `out` begin at the rectangle's own corner, while `target` begins at the
    // raster's and needs x0 and y0 added.
    int width = 0, height = 0;
    const unsigned char* pattern = nullptr;  // null: `solid` everywhere
    int patternStride = 0;
    std::uint32_t solid = 0;
    const unsigned char* target = nullptr;  // the destination raster, from its first row
    int targetStride = 0;
    int x0 = 0, y0 = 0;               // the rectangle's place in the destination
    const Picture* source = nullptr;  // null: no source
    // Read only when `source` is set; they must then hold `width` and `height` entries, each a
    // valid index into the picture.
    std::vector<int> columns;         // the source column of each column, and row of each row
    std::vector<int> rows;
    unsigned char* out = nullptr;
    int outStride = 0;
};

// The operation is a template parameter, so that each one gets a loop of its own and the compiler
// can inline it instead of making a call per pixel.
template <typename F>
SCENARA_PIXEL_LOOP void Combine(const PixelRows& r, F combine) {
    for (int y = 0; y < r.height; ++y) {
        const auto* prow =
            r.pattern ? reinterpret_cast<const std::uint32_t*>(r.pattern + y * r.patternStride)
                      : nullptr;
        const auto* drow = reinterpret_cast<const std::uint32_t*>(
            r.target + static_cast<std::ptrdiff_t>(y + r.y0) * r.targetStride);
        const std::uint32_t* srow =
            r.source ? &r.source->pixels[static_cast<std::size_t>(r.rows[y]) *
                                         static_cast<std::size_t>(r.source->width)]
                     : nullptr;
        auto* orow = reinterpret_cast<std::uint32_t*>(r.out + y * r.outStride);
        for (int x = 0; x < r.width; ++x) {
            std::uint32_t p = prow ? prow[x] : r.solid;
            // Without a source the operation sees zero bits, that is black.
            std::uint32_t s = srow ? srow[r.columns[x]] : 0u;
            // The operations work on all 32 bits and may spoil the top byte, so it is set to
            // opaque afterwards. Inverting 0xFF102030 gives 0x00EFDFCF, which is stored as
            // 0xFFEFDFCF.
            orow[x] = (combine(p, s, drow[r.x0 + x]) & 0x00FFFFFFu) | 0xFF000000u;
        }
    }
}

// Combines the rows by the raster operation `code`: the common operations in loops of their
// own, the others bit by bit.
void CombineByRop(std::uint8_t code, const PixelRows& rows) {
    using U = std::uint32_t;
    switch (code) {
        case kSrcAnd:
            Combine(rows, [](U, U sv, U d) { return sv & d; });
            break;
        case kSrcPaint:
            Combine(rows, [](U, U sv, U d) { return sv | d; });
            break;
        case kSrcInvert:
            Combine(rows, [](U, U sv, U d) { return sv ^ d; });
            break;
        case kDstInvert:
            Combine(rows, [](U, U, U d) { return ~d; });
            break;
        case kPatInvert:
            Combine(rows, [](U p, U, U d) { return p ^ d; });
            break;
        case 0x44:
            Combine(rows, [](U, U sv, U d) { return sv & ~d; });
            break;  // SRCERASE
        case 0x11:
            Combine(rows, [](U, U sv, U d) { return ~(sv | d); });
            break;  // NOTSRCERASE
        case 0xBB:
            Combine(rows, [](U, U sv, U d) { return ~sv | d; });
            break;  // MERGEPAINT
        case 0xC0:
            Combine(rows, [](U p, U sv, U) { return p & sv; });
            break;  // MERGECOPY
        // The source selects: where its bit is one the result is d, where it is zero the result is
        // p.
        case 0xB8:
            Combine(rows, [](U p, U sv, U d) { return ((d ^ p) & sv) ^ p; });
            break;  // PSDPxax
        // The opposite choice to 0xB8: a source bit of one takes p, zero keeps d.
        case 0xE2:
            Combine(rows, [](U p, U sv, U d) { return ((p ^ d) & sv) ^ d; });
            break;  // DSPDxax
        default:
            Combine(rows, [code](U p, U sv, U d) { return Rop3(code, p, sv, d); });
            break;
    }
}

// The raster pixels whose centres a destination rectangle covers.
struct PixelBox {
    int x0 = 0, y0 = 0, width = 0, height = 0;
};

// Mapping two opposite corners is enough only while the transform is axis-aligned, which RopBlit
// checks first. Normalizing puts the corners back in order when the transform or the rectangle is
// flipped.
PixelBox CoveredPixels(const Affine& m, const RectD& dest, int width, int height) {
    PointD a = ShapeBuilder::Clamp(m.Apply({dest.left, dest.top}));
    PointD b = ShapeBuilder::Clamp(m.Apply({dest.right, dest.bottom}));
    RectD r = RectD{a.x, a.y, b.x, b.y}.Normalized();
    auto edge = [](double v, int limit) {
        // Pixel i has its centre at i + 0.5 and is covered when left <= i + 0.5 < right. Edges 2.5
        // and 5.5 round to 2 and 5, so pixels 2, 3 and 4 are taken. Rectangles that share an edge
        // therefore neither overlap nor leave a gap. The clamp keeps the box inside the raster and
        // the cast to int in range.
        return static_cast<int>(std::clamp(std::ceil(v - 0.5), 0.0, static_cast<double>(limit)));
    };
    int x0 = edge(r.left, width), x1 = edge(r.right, width);
    int y0 = edge(r.top, height), y1 = edge(r.bottom, height);
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

RectD BoundsOf(const PixelBox& box) {
    return {static_cast<double>(box.x0), static_cast<double>(box.y0),
            static_cast<double>(box.x0 + box.width), static_cast<double>(box.y0 + box.height)};
}

// The colour a solid brush gives the combining loop; 0 for no brush.
std::uint32_t SolidPattern(const Brush& brush) {
    // Zero bits leave the destination as it is under pattern XOR destination.
    if (brush.style == gdi::BS_NULL)
        return 0u;
    return (static_cast<std::uint32_t>(brush.color.r) << 16) |
           (static_cast<std::uint32_t>(brush.color.g) << 8) | brush.color.b;
}

// The rows of `box` in the raster `target`, flushed for reading, and in `out`, the image the
// loop writes.
PixelRows RowsOver(const PixelBox& box, cairo_surface_t* target, cairo_surface_t* out) {
    // cairo may still hold drawing back, so it must flush before the pixels are read directly.
    // Nothing may draw on `target` between this call and the combining loop.
    cairo_surface_flush(target);
    PixelRows rows;
    rows.width = box.width;
    rows.height = box.height;
    rows.target = cairo_image_surface_get_data(target);
    rows.targetStride = cairo_image_surface_get_stride(target);
    rows.x0 = box.x0;
    rows.y0 = box.y0;
    rows.out = cairo_image_surface_get_data(out);
    rows.outStride = cairo_image_surface_get_stride(out);
    return rows;
}

// Gives the loop the brush's pattern: its image where it has one, else its colour.
void UsePattern(PixelRows& rows, cairo_surface_t* pattern, const Brush& brush) {
    rows.solid = SolidPattern(brush);
    if (pattern) {
        rows.pattern = cairo_image_surface_get_data(pattern);
        rows.patternStride = cairo_image_surface_get_stride(pattern);
    }
}

// The first and last source pixels, across and down, that the source rectangle covers.
RectD CoveredSourcePixels(const BitmapSource& source) {
    // The right and bottom edges here are inclusive indexes, hence the minus one. A source at 8 of
    // width 5 in a picture 10 wide gives 8 to 9; one at 12 gives 12 to 9, a reversed range that
    // SourceIndexes takes as empty. The min and max put mirrored rectangles in order.
    return {std::max(0.0, std::min(source.x, source.x + source.width)),
            std::max(0.0, std::min(source.y, source.y + source.height)),
            std::min(static_cast<double>(source.picture->width),
                     std::max(source.x, source.x + source.width)) -
                1,
            std::min(static_cast<double>(source.picture->height),
                     std::max(source.y, source.y + source.height)) -
                1};
}

// The index of the pixel at coordinate `v`, kept within [lo, hi].
int PixelIndex(double v, double lo, double hi) {
    // A coordinate that is not finite cannot be cast to int, so it falls back to the first pixel.
    // The limits may be fractional; the cast then drops the fraction.
    double f = std::isfinite(v) ? std::floor(v) : lo;
    return static_cast<int>(std::clamp(f, lo, hi));
}

// The source pixel of each column and each row of `box`, the transform being axis-aligned;
// false when the source rectangle covers no pixel of the source.
bool SourceIndexes(const RectD& dest, const BitmapSource& source, const Affine& m,
                   const PixelBox& box, std::vector<int>& columns, std::vector<int>& rows) {
    RectD covered = CoveredSourcePixels(source);
    // Written as a negated test, so that a comparison with NaN also counts as empty.
    if (!(covered.right >= covered.left && covered.bottom >= covered.top))
        return false;
    // Goes from raster pixels back to source pixels. Each pixel centre picks the one source pixel
    // it falls in, without filtering, as bitwise operations need unmixed values. Two source pixels
    // over four raster pixels starting at 10 give a factor of 0.5: centres 10.5 to 13.5 map to
    // 0.25, 0.75, 1.25 and 1.75, so the columns are 0, 0, 1, 1.
    Affine back = Compose(SourceToLogical(dest, source), m).Inverted();
    columns.resize(static_cast<std::size_t>(box.width));
    rows.resize(static_cast<std::size_t>(box.height));
    for (int x = 0; x < box.width; ++x)
        columns[static_cast<std::size_t>(x)] =
            PixelIndex(back.a * (box.x0 + x + 0.5) + back.e, covered.left, covered.right);
    for (int y = 0; y < box.height; ++y)
        rows[static_cast<std::size_t>(y)] =
            PixelIndex(back.d * (box.y0 + y + 0.5) + back.f, covered.top, covered.bottom);
    return true;
}

// A pixel with its colour inverted, as NOTSRCCOPY copies it.
std::uint32_t Inverted(std::uint32_t p, std::uint32_t) {
    return (~p & 0x00FFFFFFu) | (p & 0xFF000000u);
}

// A pixel of the colour `key` left out, any other made opaque, as a transparent copy takes it.
std::uint32_t Keyed(std::uint32_t p, std::uint32_t key) {
    return (p & 0x00FFFFFFu) == key ? 0u : (p | 0xFF000000u);
}

// The number of samples across a part of `length` source pixels that spans `scale` raster
// pixels each: one a raster pixel and one more, and no more than the part has.
int SampleCount(int length, double scale) {
    double wanted = std::ceil(static_cast<double>(length) * scale) + 1;
    return static_cast<int>(std::clamp(wanted, 1.0, static_cast<double>(length)));
}

}  // namespace

std::optional<SourceWindow> MetafileCanvas::WindowOf(const RectD& dest, const BitmapSource& source,
                                                     const BitmapShape& shape) const {
    if (static_cast<std::uint64_t>(shape.width) * static_cast<std::uint64_t>(shape.height) <=
        kWholeRecordPixels)
        return std::nullopt;
    // Sizes the headers hold fit an int, as kMaxPixels bounds what is decoded.
    const double width = static_cast<double>(std::min<std::int64_t>(shape.width, 1 << 30));
    const double height = static_cast<double>(std::min<std::int64_t>(shape.height, 1 << 30));
    SourceWindow window;  // a single pixel, where nothing lands
    BitmapSource rect = source;
    if (!std::isfinite(rect.x) || !std::isfinite(rect.y) || !std::isfinite(rect.width) ||
        !std::isfinite(rect.height) || rect.width == 0 || rect.height == 0)
        return window;
    Affine toRaster = Compose(SourceToLogical(dest, rect), LogicalToRaster());
    if (!toRaster.IsFinite() || !toRaster.IsInvertible())
        return window;
    // The raster's corners in the source, within the source rectangle and the bitmap.
    Affine back = toRaster.Inverted();
    double left = 1e300, top = 1e300, right = -1e300, bottom = -1e300;
    for (PointD corner : {PointD{0, 0}, PointD{static_cast<double>(width_), 0},
                          PointD{0, static_cast<double>(height_)},
                          PointD{static_cast<double>(width_), static_cast<double>(height_)}}) {
        PointD p = back.Apply(corner);
        left = std::min(left, p.x), right = std::max(right, p.x);
        top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    }
    left = std::max({left, std::min(rect.x, rect.x + rect.width), 0.0});
    right = std::min({right, std::max(rect.x, rect.x + rect.width), width});
    top = std::max({top, std::min(rect.y, rect.y + rect.height), 0.0});
    bottom = std::min({bottom, std::max(rect.y, rect.y + rect.height), height});
    if (!(left < right && top < bottom))
        return window;
    window.x0 = static_cast<int>(std::clamp(std::floor(left), 0.0, width - 1));
    window.x1 = static_cast<int>(std::clamp(std::ceil(right), window.x0 + 1.0, width));
    window.y0 = static_cast<int>(std::clamp(std::floor(top), 0.0, height - 1));
    window.y1 = static_cast<int>(std::clamp(std::ceil(bottom), window.y0 + 1.0, height));
    window.columns = SampleCount(window.x1 - window.x0, std::hypot(toRaster.a, toRaster.b));
    window.rows = SampleCount(window.y1 - window.y0, std::hypot(toRaster.c, toRaster.d));
    return window;
}

BitmapSource MetafileCanvas::InWindow(BitmapSource source, const SourceWindow& window) {
    double kx = static_cast<double>(window.columns) / (window.x1 - window.x0);
    double ky = static_cast<double>(window.rows) / (window.y1 - window.y0);
    source.x = (source.x - window.x0) * kx;
    source.y = (source.y - window.y0) * ky;
    source.width *= kx;
    source.height *= ky;
    return source;
}

// Callers check the source with UsableSource first, and `image` must have the size of the source
// picture, as the rectangles computed from that picture are used to cut it.
void MetafileCanvas::PaintSource(const RectD& dest, const BitmapSource& source, double alpha,
                                 cairo_surface_t* image) {
    Affine m = LogicalToRaster();
    Affine sourceToRaster = Compose(SourceToLogical(dest, source), m);
    // The pattern matrix below is the inverse of this transform, and cairo puts a pattern given a
    // singular matrix into an error state.
    if (!sourceToRaster.IsInvertible())
        return;
    DevicePath area;
    ShapeBuilder(area, m).Rectangle(dest);
    double pixels = static_cast<double>(source.picture->width) * source.picture->height;
    // The whole pixels of the source rectangle: filtering samples them alone, so that the
    // pixels around the rectangle do not bleed into its edges.
    auto edge = [](double v, int limit) {
        return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(limit)));
    };
    int w = source.picture->width, h = source.picture->height;
    // Rounds outwards, so that partly covered pixels are kept: a source at 2.5 of width 3 takes
    // pixels 2 up to, but not including, 6. A mirrored source at 10 of width -4 gives 6 to 10.
    int x0 = edge(std::floor(std::min(source.x, source.x + source.width)), w);
    int x1 = edge(std::ceil(std::max(source.x, source.x + source.width)), w);
    int y0 = edge(std::floor(std::min(source.y, source.y + source.height)), h);
    int y1 = edge(std::ceil(std::max(source.y, source.y + source.height)), h);
    // The source rectangle lies wholly outside the picture.
    if (x1 <= x0 || y1 <= y0)
        return;
    if (!Prepare(area.Bounds(), pixels))
        return;
    // The part shares the pixels of `image` instead of copying them, and its own origin is at (x0,
    // y0).
    cairo_surface_t* part = cairo_surface_create_for_rectangle(image, x0, y0, x1 - x0, y1 - y0);
    SurfaceRef partRef = AdoptSurface(part);
    if (cairo_surface_status(part) != CAIRO_STATUS_SUCCESS)
        return;
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(part);
    // A cairo pattern matrix leads from the drawing to the pattern, hence the inverse. The
    // translation then accounts for the part's origin: with x0 = 5 and y0 = 2, source point (7, 3)
    // is read at (2, 1) of the part.
    cairo_matrix_t pm = Compose(sourceToRaster.Inverted(), Affine::Translation(-x0, -y0)).ToCairo();
    cairo_pattern_set_matrix(pattern, &pm);
    // At the edges the filter repeats the border pixels instead of mixing in transparency.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    cairo_save(cr_);
    // Only the source rectangle is copied, even where the pattern pads beyond it.
    cairo_new_path(cr_);
    area.Emit(cr_);
    cairo_clip(cr_);
    // A second clip, intersected with the first, for source rectangles that reach past the
    // picture. With a picture 10 wide and a source from 0 to 20, only the half of the destination
    // that has pixels is painted; without the clip, padding would smear the last column over the
    // rest.
    DevicePath sourceArea;
    ShapeBuilder(sourceArea, sourceToRaster)
        .Rectangle({std::max(0.0, std::min(source.x, source.x + source.width)),
                    std::max(0.0, std::min(source.y, source.y + source.height)),
                    std::min(static_cast<double>(source.picture->width),
                             std::max(source.x, source.x + source.width)),
                    std::min(static_cast<double>(source.picture->height),
                             std::max(source.y, source.y + source.height))});
    cairo_new_path(cr_);
    sourceArea.Emit(cr_);
    cairo_clip(cr_);
    cairo_set_source(cr_, pattern);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    if (alpha >= 1)
        cairo_paint(cr_);
    else
        cairo_paint_with_alpha(cr_, alpha);
    cairo_restore(cr_);
    cairo_pattern_destroy(pattern);
}

SurfaceRef MetafileCanvas::BrushImage(int x0, int y0, int width, int height) {
    SurfaceRef image = NewImage(width, height);
    if (!image)
        return nullptr;
    // The drawing mode is switched to a plain copy while the brush is set up, because the raster
    // operation is applied later by the combining loop. It must be put back, since the state
    // outlives this call.
    int rop2 = state_.rop2;
    state_.rop2 = gdi::R2_COPYPEN;
    bool hasBrush = SetBrushSource(state_.brush);
    state_.rop2 = rop2;
    cairo_t* bc = cairo_create(image.get());
    // Whatever the brush leaves unpainted, or everything if there is no brush, reads as zero
    // pattern bits.
    cairo_set_source_rgb(bc, 0, 0, 0);
    cairo_paint(bc);
    if (hasBrush) {
        // Moves the brush so that the raster point (x0, y0) falls on the image's corner, which
        // keeps hatches and tiles aligned with those of ordinary fills. It has to come before
        // cairo_set_source, which fixes the pattern to the transform in force at that moment.
        cairo_translate(bc, -x0, -y0);
        cairo_set_source(bc, cairo_get_source(cr_));
        cairo_paint(bc);
    }
    cairo_destroy(bc);
    // Replaces the brush as the context's source, so that later drawing does not pick it up.
    cairo_set_source_rgb(cr_, 0, 0, 0);
    // The caller reads the image's memory directly.
    cairo_surface_flush(image.get());
    return image;
}

void MetafileCanvas::PutImage(cairo_surface_t* image, int x0, int y0) {
    // The pixels were written behind cairo's back, and it must be told before it uses the surface
    // again.
    cairo_surface_mark_dirty(image);
    cairo_save(cr_);
    // The result already contains the destination, so it replaces the pixels instead of being
    // blended over them. It still goes through the context, so the clip in force applies.
    cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr_, image, x0, y0);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, x0, y0, cairo_image_surface_get_width(image),
                    cairo_image_surface_get_height(image));
    cairo_fill(cr_);
    cairo_restore(cr_);
}

// Returns false only when the pixel loop cannot serve, for a transform that is not axis-aligned or
// a surface without directly readable pixels; Blit then looks for another way. True means there is
// nothing left to try, even if nothing was drawn because the box was empty, Prepare declined or an
// image could not be made.
bool MetafileCanvas::RopBlit(const RectD& dest, const BitmapSource* source, std::uint32_t rop) {
    // The truth table sits in bits 16 to 23 of the operation: 0x00CC0020 gives 0xCC.
    std::uint8_t code = static_cast<std::uint8_t>((rop >> 16) & 0xFF);
    Affine m = LogicalToRaster();
    if (!m.IsAxisAligned() || cairo_surface_get_type(surface_) != CAIRO_SURFACE_TYPE_IMAGE)
        return false;
    PixelBox box = CoveredPixels(m, dest, width_, height_);
    if (box.width == 0 || box.height == 0)
        return true;
    double sourcePixels =
        source ? static_cast<double>(source->picture->width) * source->picture->height : 0;
    // Each pixel of the rectangle is read, combined and written back by our own loop: it costs
    // as much as many fills, the more so in instrumented builds.
    if (!Prepare(BoundsOf(box), sourcePixels + 32.0 * box.width * box.height))
        return true;
    // The loop writes to an image of its own, so the destination is only changed by PutImage.
    SurfaceRef result = NewImage(box.width, box.height);
    if (!result)
        return true;

    // The pattern: one colour for a solid brush, else the brush painted over the rectangle.
    const Brush& brush = state_.brush;
    SurfaceRef pattern;
    if (UsesPattern(code) && brush.style != gdi::BS_SOLID && brush.style != gdi::BS_NULL) {
        pattern = BrushImage(box.x0, box.y0, box.width, box.height);
        if (!pattern)
            return true;
    }
    PixelRows rows = RowsOver(box, surface_, result.get());
    UsePattern(rows, pattern.get(), brush);
    // If the source rectangle misses the picture, `rows.source` stays null and the loop takes the
    // source as black.
    if (source && UsesSource(code) && SourceIndexes(dest, *source, m, box, rows.columns, rows.rows))
        rows.source = source->picture;
    CombineByRop(code, rows);
    PutImage(result.get(), box.x0, box.y0);
    return true;
}

void MetafileCanvas::Blit(const RectD& dest, const BitmapSource* source, std::uint32_t rop) {
    if (inPath_ || Exhausted())
        return;
    if (source && !UsableSource(*source))
        source = nullptr;
    std::uint8_t code = static_cast<std::uint8_t>((rop >> 16) & 0xFF);
    if (code == kDest)
        return;
    if (UsesSource(code) && !source)
        return;
    if (!UsesDest(code) && !UsesSource(code)) {
        // Brush, black or white only.
        Brush brush = state_.brush;
        if (code == kBlackness || code == kWhiteness) {
            brush = Brush{};
            brush.color = code == kBlackness ? Color{0, 0, 0} : Color{255, 255, 255};
        } else if (code != kPatCopy) {
            if (RopBlit(dest, nullptr, rop))
                return;
        }
        DevicePath area;
        ShapeBuilder(area, LogicalToRaster()).Rectangle(dest);
        int rop2 = state_.rop2;
        state_.rop2 = gdi::R2_COPYPEN;
        FillShape(area, brush, true);
        state_.rop2 = rop2;
        return;
    }
    if (code == kSrcCopy) {
        SurfaceRef image = ImageOf(*source->picture, !source->hasGaps);
        if (image)
            PaintSource(dest, *source, 1, image.get());
        return;
    }
    if (code == kNotSrcCopy) {
        SurfaceRef image = ImageOf(*source->picture, !source->hasGaps, false, Inverted);
        if (image)
            PaintSource(dest, *source, 1, image.get());
        return;
    }
    if (RopBlit(dest, source, rop))
        return;

    // A turned destination: the operations that cairo can stand in for.
    cairo_operator_t op = CAIRO_OPERATOR_OVER;
    switch (code) {
        case kSrcAnd:
            op = CAIRO_OPERATOR_MULTIPLY;
            break;
        case kSrcPaint:
            op = CAIRO_OPERATOR_LIGHTEN;
            break;
        case kSrcInvert:
        case kDstInvert:
        case kPatInvert:
            op = CAIRO_OPERATOR_DIFFERENCE;
            break;
        default:
            break;
    }
    if (!source || !UsesSource(code)) {
        DevicePath area;
        ShapeBuilder(area, LogicalToRaster()).Rectangle(dest);
        if (!Prepare(area.Bounds(), 0))
            return;
        cairo_new_path(cr_);
        area.Emit(cr_);
        if (code == kDstInvert)
            cairo_set_source_rgb(cr_, 1, 1, 1);
        else if (!SetBrushSource(state_.brush))
            return;
        cairo_set_operator(cr_, op);
        cairo_fill(cr_);
        cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
        return;
    }
    SurfaceRef image = ImageOf(*source->picture, true);
    if (!image)
        return;
    cairo_save(cr_);
    cairo_push_group(cr_);
    PaintSource(dest, *source, 1, image.get());
    cairo_pop_group_to_source(cr_);
    cairo_set_operator(cr_, op);
    cairo_paint(cr_);
    cairo_restore(cr_);
}

void MetafileCanvas::AlphaBlend(const RectD& dest, const BitmapSource& source,
                                std::uint8_t constantAlpha, bool sourceAlpha) {
    if (inPath_ || Exhausted() || !UsableSource(source) || constantAlpha == 0)
        return;
    SurfaceRef image = ImageOf(*source.picture, !sourceAlpha, true);
    if (!image)
        return;
    // The constant alpha scales the whole picture: 128 paints it at about 0.502, on top of any
    // transparency in the image.
    PaintSource(dest, source, constantAlpha / 255.0, image.get());
}

void MetafileCanvas::TransparentBlit(const RectD& dest, const BitmapSource& source,
                                     Color transparent) {
    if (inPath_ || Exhausted() || !UsableSource(source))
        return;
    std::uint32_t key = (static_cast<std::uint32_t>(transparent.r) << 16) |
                        (static_cast<std::uint32_t>(transparent.g) << 8) | transparent.b;
    SurfaceRef image = ImageOf(*source.picture, false, false, Keyed, key);
    if (!image)
        return;
    PaintSource(dest, source, 1, image.get());
}

void MetafileCanvas::GradientRects(const std::vector<GradientVertex>& vertices,
                                   const std::vector<std::uint32_t>& corners, bool vertical) {
    if (inPath_)
        return;
    Affine m = LogicalToRaster();
    for (std::size_t i = 0; i + 1 < corners.size(); i += 2) {
        if (corners[i] >= vertices.size() || corners[i + 1] >= vertices.size())
            continue;
        const GradientVertex& a = vertices[corners[i]];
        const GradientVertex& b = vertices[corners[i + 1]];
        DevicePath area;
        ShapeBuilder(area, m).Rectangle({a.p.x, a.p.y, b.p.x, b.p.y});
        const RectD bounds = area.Bounds();
        if (!Prepare(bounds, kPatchCost))
            return;
        PointD from = ShapeBuilder::Clamp(m.Apply(a.p));
        PointD to =
            ShapeBuilder::Clamp(m.Apply(vertical ? PointD{a.p.x, b.p.y} : PointD{b.p.x, a.p.y}));
        cairo_pattern_t* g = cairo_pattern_create_linear(from.x, from.y, to.x, to.y);
        cairo_pattern_add_color_stop_rgb(g, 0, a.r, a.g, a.b);
        cairo_pattern_add_color_stop_rgb(g, 1, b.r, b.g, b.b);
        cairo_pattern_set_extend(g, CAIRO_EXTEND_PAD);
        cairo_new_path(cr_);
        area.Emit(cr_);
        cairo_set_source(cr_, g);
        cairo_fill(cr_);
        cairo_pattern_destroy(g);
    }
}

namespace {

// A point of a shaded polygon and its colour.
struct ShadedPoint {
    // Already in raster coordinates.
    PointD p;
    double r, g, b;
};

ShadedPoint Between(const ShadedPoint& a, const ShadedPoint& b, double t) {
    return {{a.p.x + (b.p.x - a.p.x) * t, a.p.y + (b.p.y - a.p.y) * t},
            a.r + (b.r - a.r) * t,
            a.g + (b.g - a.g) * t,
            a.b + (b.b - a.b) * t};
}

// The part of a convex polygon inside `box`. A triangle's colours are an affine function of
// the position, so the colours met along the edges are exact.
std::vector<ShadedPoint> ClipToBox(std::vector<ShadedPoint> polygon, const RectD& box) {
    // Cuts by one side of the box at a time, each pass working on the result of the last. A side
    // adds at most one point to a convex polygon, so a triangle ends with at most seven, or with
    // none if it lies outside.
    for (int side = 0; side < 4 && !polygon.empty(); ++side) {
        auto inside = [&](const PointD& p) {
            switch (side) {
                case 0:
                    return p.x >= box.left;
                case 1:
                    return p.x <= box.right;
                case 2:
                    return p.y >= box.top;
                default:
                    return p.y <= box.bottom;
            }
        };
        auto crossing = [&](const ShadedPoint& a, const ShadedPoint& b) {
            // Called only for edges with one end inside and one outside, so their coordinates
            // differ and the divisor is not zero. From x = -5 to x = 3 with the left side at -1, t
            // is 4 / 8 = 0.5. The clamp absorbs rounding.
            double t = side < 2 ? ((side == 0 ? box.left : box.right) - a.p.x) / (b.p.x - a.p.x)
                                : ((side == 2 ? box.top : box.bottom) - a.p.y) / (b.p.y - a.p.y);
            return Between(a, b, std::clamp(t, 0.0, 1.0));
        };
        std::vector<ShadedPoint> out;
        for (std::size_t i = 0; i < polygon.size(); ++i) {
            const ShadedPoint& a = polygon[i];
            const ShadedPoint& b = polygon[(i + 1) % polygon.size()];
            bool ina = inside(a.p), inb = inside(b.p);
            // The point goes in before the crossing that follows it, which keeps the outline in
            // order for the fan built later.
            if (ina)
                out.push_back(a);
            if (ina != inb)
                out.push_back(crossing(a, b));
        }
        polygon = std::move(out);
    }
    return polygon;
}

}  // namespace

void MetafileCanvas::GradientTriangles(const std::vector<GradientVertex>& vertices,
                                       const std::vector<std::uint32_t>& corners) {
    if (inPath_)
        return;
    Affine m = LogicalToRaster();
    // cairo shades a patch by cutting it down to pixels wherever it lies: a triangle is cut
    // to the raster first, else one reaching far outside could take minutes.
    RectD box{-1, -1, width_ + 1.0, height_ + 1.0};
    for (std::size_t i = 0; i + 2 < corners.size(); i += 3) {
        if (corners[i] >= vertices.size() || corners[i + 1] >= vertices.size() ||
            corners[i + 2] >= vertices.size())
            continue;
        std::vector<ShadedPoint> polygon;
        for (std::size_t k = 0; k < 3; ++k) {
            const GradientVertex& v = vertices[corners[i + k]];
            polygon.push_back({ShapeBuilder::Clamp(m.Apply(v.p)), v.r, v.g, v.b});
        }
        polygon = ClipToBox(std::move(polygon), box);
        if (polygon.size() < 3)
            continue;
        DevicePath area;
        ShapeBuilder outline(area, Affine{});
        outline.MoveTo(polygon[0].p);
        for (std::size_t k = 1; k < polygon.size(); ++k) outline.LineTo(polygon[k].p);
        outline.Close();
        // Shading costs many times a plain fill of the same pixels, and each patch a fixed
        // amount besides (cairo's mesh is set up for every triangle).
        RectD bounds = area.Bounds();
        if (!Prepare(bounds, kShadedPixelCost * bounds.Width() * bounds.Height() + kPatchCost))
            return;
        cairo_pattern_t* mesh = cairo_pattern_create_mesh();
        // The clipped polygon, as a fan of triangles: a patch of three sides each, the fourth
        // corner being the first again.
        for (std::size_t k = 1; k + 1 < polygon.size(); ++k) {
            const ShadedPoint* t[3] = {&polygon[0], &polygon[k], &polygon[k + 1]};
            cairo_mesh_pattern_begin_patch(mesh);
            cairo_mesh_pattern_move_to(mesh, t[0]->p.x, t[0]->p.y);
            cairo_mesh_pattern_line_to(mesh, t[1]->p.x, t[1]->p.y);
            cairo_mesh_pattern_line_to(mesh, t[2]->p.x, t[2]->p.y);
            for (unsigned c = 0; c < 4; ++c)
                cairo_mesh_pattern_set_corner_color_rgb(mesh, c, t[c % 3]->r, t[c % 3]->g,
                                                        t[c % 3]->b);
            cairo_mesh_pattern_end_patch(mesh);
        }
        cairo_new_path(cr_);
        area.Emit(cr_);
        cairo_set_source(cr_, mesh);
        cairo_fill(cr_);
        cairo_pattern_destroy(mesh);
    }
}

}  // namespace scenara::picture::mf
