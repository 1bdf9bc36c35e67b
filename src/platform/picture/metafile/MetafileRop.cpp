// Strokes and fills drawn pixel by pixel, as GDI draws them: without anti-aliasing, each pixel
// the shape covers combined with the colour by the binary raster operation. Cairo has no
// operator for most of the sixteen operations, and its anti-aliased edges would blend what
// GDI only combines (an XOR line would come out pale).
#include <algorithm>
#include <cmath>

#include "platform/picture/metafile/MetafileCanvas.h"

namespace scenara::picture::mf {

namespace {

// Rows of the raster done at a time: the masks and the result of one band are all the memory
// this takes, whatever the shape's size.
constexpr int kBandRows = 256;
// The work of one pixel of the box, in the budget's units.
constexpr double kPixelCost = 4;

std::uint32_t Rgb(Color c) {
    return (static_cast<std::uint32_t>(c.r) << 16) | (static_cast<std::uint32_t>(c.g) << 8) | c.b;
}

// The shape's coverage of a band, drawn aliased into an A8 mask, with `draw` doing the
// stroking or filling on the mask's context (already moved to the band, and by `shift`).
template <typename Draw>
SurfaceRef Mask(int x0, int y0, int width, int height, double shift, Draw draw) {
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    SurfaceRef ref = AdoptSurface(mask);
    if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    cairo_t* mc = cairo_create(mask);
    // GDI's pen runs through the middle of the pixels of its coordinates.
    cairo_translate(mc, -x0 + shift, -y0 + shift);
    cairo_set_antialias(mc, CAIRO_ANTIALIAS_NONE);
    cairo_set_source_rgba(mc, 0, 0, 0, 1);
    draw(mc);
    cairo_destroy(mc);
    cairo_surface_flush(mask);
    return ref;
}

bool Covered(cairo_surface_t* mask, int x, int y) {
    if (!mask)
        return false;
    const unsigned char* row =
        cairo_image_surface_get_data(mask) +
        static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(mask);
    return row[x] >= 128;
}

std::uint32_t Rop2(int rop2, std::uint32_t pen, std::uint32_t dest) {
    // R2_BLACK (1) to R2_WHITE (16): the number less one is the operation's truth table, one bit
    // for each pair of pen and destination bits.
    unsigned table = static_cast<unsigned>(std::clamp(rop2, 1, 16) - 1);
    std::uint32_t out = 0;
    if (table & 1)
        out |= ~pen & ~dest;
    if (table & 2)
        out |= ~pen & dest;
    if (table & 4)
        out |= pen & ~dest;
    if (table & 8)
        out |= pen & dest;
    return out & 0xFFFFFFu;
}

}  // namespace

SCENARA_PIXEL_LOOP bool MetafileCanvas::PixelPaint(const DevicePath& shape, const PixelInk& ink) {
    if (cairo_surface_get_type(surface_) != CAIRO_SURFACE_TYPE_IMAGE)
        return false;
    double grow = ink.stroke ? cairo_get_line_width(cr_) / 2 * state_.miterLimit + 2 : 1;
    RectD b = shape.Bounds();
    int x0 = static_cast<int>(std::clamp(std::floor(b.left - grow), 0.0, double(width_)));
    int x1 = static_cast<int>(std::clamp(std::ceil(b.right + grow), 0.0, double(width_)));
    int top = static_cast<int>(std::clamp(std::floor(b.top - grow), 0.0, double(height_)));
    int bottom = static_cast<int>(std::clamp(std::ceil(b.bottom + grow), 0.0, double(height_)));
    if (x1 <= x0 || bottom <= top)
        return true;
    int width = x1 - x0;
    // Every pixel of the shape's box is masked, read, combined and written back.
    if (!budget_.Spend(kPixelCost * width * (bottom - top)))
        return true;
    double shift = ink.stroke ? 0.5 : 0;
    cairo_surface_flush(surface_);
    for (int y0 = top; y0 < bottom; y0 += kBandRows) {
        int rows = std::min(kBandRows, bottom - y0);
        auto draw = [&](cairo_t* mc, bool dashed) {
            shape.Emit(mc);
            if (!ink.stroke) {
                cairo_set_fill_rule(mc, cairo_get_fill_rule(cr_));
                cairo_fill(mc);
                return;
            }
            cairo_set_line_width(mc, cairo_get_line_width(cr_));
            cairo_set_line_cap(mc, cairo_get_line_cap(cr_));
            cairo_set_line_join(mc, cairo_get_line_join(cr_));
            cairo_set_miter_limit(mc, cairo_get_miter_limit(cr_));
            if (dashed && ink.dashes && !ink.dashes->empty())
                cairo_set_dash(mc, ink.dashes->data(), static_cast<int>(ink.dashes->size()), 0);
            cairo_stroke(mc);
        };
        SurfaceRef lit = Mask(x0, y0, width, rows, shift, [&](cairo_t* mc) { draw(mc, true); });
        SurfaceRef gaps;
        if (ink.gaps && ink.dashes && !ink.dashes->empty())
            gaps = Mask(x0, y0, width, rows, shift, [&](cairo_t* mc) { draw(mc, false); });
        SurfaceRef result = NewImage(width, rows);
        if (!lit || !result)
            return true;
        std::uint32_t pen = Rgb(ink.color), back = ink.gaps ? Rgb(*ink.gaps) : 0;
        for (int y = 0; y < rows; ++y) {
            const std::uint32_t* from = ImageRow(surface_, y0 + y) + x0;
            std::uint32_t* to = ImageRow(result.get(), y);
            for (int x = 0; x < width; ++x) {
                std::uint32_t d = from[x] & 0xFFFFFFu;
                if (Covered(lit.get(), x, y))
                    d = Rop2(state_.rop2, pen, d);
                else if (Covered(gaps.get(), x, y))
                    d = Rop2(state_.rop2, back, d);
                to[x] = 0xFF000000u | d;
            }
        }
        PutImage(result.get(), x0, y0);
        cairo_surface_flush(surface_);
    }
    return true;
}

}  // namespace scenara::picture::mf
