// Strokes and fills drawn pixel by pixel, as GDI draws them: without anti-aliasing, each pixel
// the shape covers combined with the colour by the binary raster operation. Cairo has no
// operator for most of the sixteen operations, and its anti-aliased edges would blend what
// GDI only combines (an XOR line would come out pale).
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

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
    // for each pair of pen and destination bits. Any other number copies the pen.
    if (rop2 < gdi::R2_BLACK || rop2 > gdi::R2_WHITE)
        rop2 = gdi::R2_COPYPEN;
    unsigned table = static_cast<unsigned>(rop2 - 1);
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

// The pixel a raster coordinate falls in, for a pen through the middle of its pixels.
long PixelOf(double v) {
    return static_cast<long>(std::floor(std::clamp(v, -1.0e9, 1.0e9) + 0.5));
}

// The straight segments of `shape` with its curves flattened, as cairo flattens them.
std::vector<std::pair<PointD, PointD>> Segments(cairo_t* cr, const DevicePath& shape) {
    std::vector<std::pair<PointD, PointD>> out;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_new_path(cr);
    shape.Emit(cr);
    cairo_path_t* flat = cairo_copy_path_flat(cr);
    cairo_new_path(cr);
    cairo_restore(cr);
    if (!flat)
        return out;
    if (flat->status == CAIRO_STATUS_SUCCESS) {
        PointD start{}, at{};
        for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
            const cairo_path_data_t* d = &flat->data[i];
            if (d->header.length <= 0)
                break;
            switch (d->header.type) {
                case CAIRO_PATH_MOVE_TO:
                    start = at = {d[1].point.x, d[1].point.y};
                    break;
                case CAIRO_PATH_LINE_TO: {
                    PointD to{d[1].point.x, d[1].point.y};
                    out.emplace_back(at, to);
                    at = to;
                    break;
                }
                case CAIRO_PATH_CLOSE_PATH:
                    out.emplace_back(at, start);
                    at = start;
                    break;
                default:
                    break;
            }
        }
    }
    cairo_path_destroy(flat);
    return out;
}

}  // namespace

SCENARA_PIXEL_LOOP bool MetafileCanvas::PixelLine(const DevicePath& shape, const PixelInk& ink) {
    // GDI's one-pixel line: one pixel for each step along the longer axis, the segment's last
    // pixel left to the next; the dashes count those pixels, across the segments of a figure.
    std::vector<long> pattern;
    if (ink.dashes)
        for (double d : *ink.dashes) pattern.push_back(std::max(0L, std::lround(d)));
    long period = 0;
    for (long d : pattern) period += d;
    long phase = 0;  // the steps into the pattern
    auto dashOn = [&]() {
        long at = phase;
        for (std::size_t k = 0; k < pattern.size(); ++k) {
            if (at < pattern[k])
                return k % 2 == 0;
            at -= pattern[k];
        }
        return true;
    };
    std::uint32_t pen = Rgb(ink.color), back = ink.gaps ? Rgb(*ink.gaps) : 0;
    cairo_surface_flush(surface_);
    for (const auto& [from, to] : Segments(cr_, shape)) {
        double x0 = static_cast<double>(PixelOf(from.x)), y0 = static_cast<double>(PixelOf(from.y));
        double dx = static_cast<double>(PixelOf(to.x)) - x0;
        double dy = static_cast<double>(PixelOf(to.y)) - y0;
        double steps = std::max(std::fabs(dx), std::fabs(dy));
        if (steps == 0)
            continue;
        // Only the steps on the raster are walked; the dashes still count the others.
        double first = 0, last = steps;
        auto within = [&](double start, double delta, double size) {
            double per = delta / steps;
            if (per == 0) {
                if (start < -1 || start > size)
                    last = -1;
                return;
            }
            double a = (-1 - start) / per, b = (size - start) / per;
            first = std::max(first, std::floor(std::min(a, b)));
            last = std::min(last, std::ceil(std::max(a, b)) + 1);
        };
        within(x0, dx, width_);
        within(y0, dy, height_);
        if (period > 0)
            phase = static_cast<long>(std::fmod(static_cast<double>(phase) + std::max(first, 0.0),
                                                static_cast<double>(period)));
        if (last > first && !budget_.Spend(kPixelCost * (last - first)))
            break;
        for (double i = first; i < last; ++i) {
            bool on = period <= 0 || dashOn();
            if (period > 0)
                phase = (phase + 1) % period;
            long x = static_cast<long>(x0 + std::floor(i * dx / steps + 0.5));
            long y = static_cast<long>(y0 + std::floor(i * dy / steps + 0.5));
            if ((!on && !ink.gaps) || x < 0 || y < 0 || x >= width_ || y >= height_ ||
                !cairo_in_clip(cr_, static_cast<double>(x) + 0.5, static_cast<double>(y) + 0.5))
                continue;
            std::uint32_t* px = ImageRow(surface_, static_cast<int>(y)) + x;
            *px = 0xFF000000u | Rop2(state_.rop2, on ? pen : back, *px & 0xFFFFFFu);
        }
        if (period > 0 && last < steps)
            phase = static_cast<long>(
                std::fmod(static_cast<double>(phase) + steps - std::max(last, first),
                          static_cast<double>(period)));
    }
    cairo_surface_mark_dirty(surface_);
    return true;
}

SCENARA_PIXEL_LOOP bool MetafileCanvas::PixelPaint(const DevicePath& shape, const PixelInk& ink) {
    if (cairo_surface_get_type(surface_) != CAIRO_SURFACE_TYPE_IMAGE)
        return false;
    if (ink.stroke && cairo_get_line_width(cr_) <= 1.5)
        return PixelLine(shape, ink);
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
