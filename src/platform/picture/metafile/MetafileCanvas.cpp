/*
 * Replays drawing calls in the manner of a GDI device context on a cairo surface. The state holds
 * the mapping, pen, brush, position and raster operation; shape methods map logical points through
 * LogicalToRaster into a DevicePath, which goes to FillShape and StrokeShape or, between BeginPath
 * and EndPath, is gathered in path_ for a later fill or stroke. Prepare stands before the drawing:
 * it renews a failed context, applies the clip, charges the work budget and can refuse. The cairo
 * context is shared by the drawing methods, so each puts back the operator it changed. The budget
 * spent is left in a per-thread account when the canvas is destroyed.
 */
#include "platform/picture/metafile/MetafileCanvas.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/picture/Decoders.h"

namespace scenara::picture::mf {

namespace {

// The cost of any drawing operation, whatever its size, and of each point of a path.
constexpr double kOperationCost = 64;
constexpr double kPointCost = 64;
// The cost of each pixel row that an edge of a path crosses: anti-aliased scan conversion
// walks every edge through fifteen rows of samples per pixel row, and paths whose edges cross
// many times cost most (a polyline of a hundred thousand random points takes minutes).
constexpr double kEdgeRowCost = 256;
// Each dash (or gap) that cairo's stroker lays along a line.
constexpr double kDashCost = 12;
// Each saved state is a full copy, so the stack is bounded; saves beyond the bound are merely
// counted in droppedSaves_, which keeps the levels that Restore works with in step.
constexpr std::size_t kMaxSavedStates = 1024;

bool Finite(PointD p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// The part of r that lies on the raster, in pixels. On a 100 x 100 raster, a box from -10 to 30
// across and 0 to 20 down counts 30 * 20 = 600; one wholly outside gives a negative side and
// counts 0, not a negative cost.
double Area(const RectD& r, int width, int height) {
    double w = std::min(r.right, static_cast<double>(width)) - std::max(r.left, 0.0);
    double h = std::min(r.bottom, static_cast<double>(height)) - std::max(r.top, 0.0);
    return w > 0 && h > 0 ? w * h : 0;
}

RectD Inflate(RectD r, double by) {
    return {r.left - by, r.top - by, r.right + by, r.bottom + by};
}

// A raster operation that combines the pen or brush with the pixels under it (a number out of
// range is taken as R2_COPYPEN).
bool CombinesPixels(int rop2) {
    // The range is inclusive, so R2_BLACK, R2_WHITE and R2_NOTCOPYPEN pass as well, although their
    // result does not depend on the pixels below.
    return rop2 >= gdi::R2_BLACK && rop2 <= gdi::R2_WHITE && rop2 != gdi::R2_COPYPEN &&
           rop2 != gdi::R2_NOP;
}

}  // namespace

// Takes over the caller's reference without adding one: after this call the caller must not
// destroy the surface itself.
SurfaceRef AdoptSurface(cairo_surface_t* surface) {
    return SurfaceRef(surface, [](cairo_surface_t* s) { cairo_surface_destroy(s); });
}

SurfaceRef NewImage(int width, int height) {
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    // cairo reports failure with an error surface rather than a null pointer, so the surface is
    // adopted before its status is checked and an error surface is released too. A new image
    // starts fully transparent.
    SurfaceRef ref = AdoptSurface(image);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    // Callers write pixels directly through ImageRow, and cairo asks for a flush before such
    // access and for cairo_surface_mark_dirty after it.
    cairo_surface_flush(image);
    return ref;
}

std::uint32_t* ImageRow(cairo_surface_t* image, int y) {
    unsigned char* data = cairo_image_surface_get_data(image);
    int stride = cairo_image_surface_get_stride(image);
    // The stride counts bytes, so the offset is added before the cast to 32-bit pixels. The
    // product is widened first: row 50000 at a stride of 60000 is 3000000000, more than an int
    // holds.
    return reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
}

MetafileCanvas::MetafileCanvas(cairo_surface_t* surface, int width, int height,
                               const Affine& deviceToRaster, PointD pixelsPerMm)
    : surface_(surface),
      cr_(cairo_create(surface)),
      width_(width),
      height_(height),
      deviceToRaster_(deviceToRaster),
      pixelsPerMm_(pixelsPerMm) {
    // The context takes its own reference to the surface. The canvas itself does not release
    // surface_, and it needs it later to create a fresh context after an error.
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
    // A GDI pen of width 0 and the default font: the state a fresh device context has.
    state_.pen = Pen{};
    state_.brush = Brush{};
}

namespace {
// Written by the destructor and read by LastMetafileAccount, so the figures outlive the canvas but
// can be seen just on the thread that destroyed it.
thread_local MetafileAccount lastAccount;
}  // namespace

MetafileCanvas::~MetafileCanvas() {
    cairo_destroy(cr_);
    lastAccount = {budget_.Spent(), WorkBudget::kTotal};
}

// ---- mapping ----

namespace {

// In these modes the scale comes from the mode itself: the extent setters do nothing and
// PageTransform does not read the extents.
bool FixedMode(int mode) {
    return mode != gdi::MM_ISOTROPIC && mode != gdi::MM_ANISOTROPIC;
}

}  // namespace

void MetafileCanvas::SetMapMode(int mode) {
    if (mode < gdi::MM_TEXT || mode > gdi::MM_ANISOTROPIC)
        return;
    // This must run before mapMode changes, because PageTransform reads the old mode. It makes the
    // first drawing after the switch keep its scale until the record sets extents of its own.
    if (FixedMode(state_.mapMode) && !FixedMode(mode)) {
        // Leaving a fixed mode keeps its extents, as GDI does: 1 and 1 for MM_TEXT; for a
        // metric mode, extents of the same scale.
        Affine page = PageTransform();
        if (state_.mapMode == gdi::MM_TEXT) {
            state_.windowExt = {1, 1};
            state_.viewportExt = {1, 1};
        } else {
            // The ratio of the extents gives back the old scale. At 4 pixels per millimetre
            // MM_LOMETRIC has scales 0.4 and -0.4; an 800 x 600 raster then gets window extents
            // 2000 and 1500 and viewport extents 800 and -600. The sign goes to the viewport
            // extent, which keeps y pointing up.
            double w = width_, h = height_;
            state_.windowExt = {w / std::fabs(page.a), h / std::fabs(page.d)};
            state_.viewportExt = {std::copysign(w, page.a), std::copysign(h, page.d)};
        }
    }
    state_.mapMode = mode;
}

void MetafileCanvas::SetWindowOrg(PointD p) {
    if (Finite(p))
        state_.windowOrg = p;
}

void MetafileCanvas::SetViewportOrg(PointD p) {
    if (Finite(p))
        state_.viewportOrg = p;
}

void MetafileCanvas::SetWindowExt(PointD e) {
    // Zero is refused because PageTransform divides by these extents. A refused value leaves the
    // old extents whole; one axis is not taken without the other.
    if (FixedMode(state_.mapMode) || !Finite(e) || e.x == 0 || e.y == 0)
        return;
    state_.windowExt = e;
}

void MetafileCanvas::SetViewportExt(PointD e) {
    // A zero extent here would scale an axis to nothing and make the page transform impossible to
    // invert.
    if (FixedMode(state_.mapMode) || !Finite(e) || e.x == 0 || e.y == 0)
        return;
    state_.viewportExt = e;
}

void MetafileCanvas::OffsetWindowOrg(PointD d) {
    // Going through the setter means that a sum that overflows to infinity is dropped and the old
    // origin stays.
    SetWindowOrg({state_.windowOrg.x + d.x, state_.windowOrg.y + d.y});
}

void MetafileCanvas::OffsetViewportOrg(PointD d) {
    SetViewportOrg({state_.viewportOrg.x + d.x, state_.viewportOrg.y + d.y});
}

void MetafileCanvas::ScaleWindowExt(double xNum, double xDenom, double yNum, double yDenom) {
    // A zero denominator is refused before dividing; a zero numerator or an overflow is caught by
    // SetWindowExt, which keeps the old extents. An extent of 100 scaled by 3 / 2 becomes 150.
    if (xDenom == 0 || yDenom == 0 || FixedMode(state_.mapMode))
        return;
    SetWindowExt({state_.windowExt.x * xNum / xDenom, state_.windowExt.y * yNum / yDenom});
}

void MetafileCanvas::ScaleViewportExt(double xNum, double xDenom, double yNum, double yDenom) {
    if (xDenom == 0 || yDenom == 0 || FixedMode(state_.mapMode))
        return;
    SetViewportExt({state_.viewportExt.x * xNum / xDenom, state_.viewportExt.y * yNum / yDenom});
}

namespace {

// A world transform we accept: finite, invertible, and not so large that it only overflows.
bool UsableTransform(const Affine& m) {
    if (!m.IsInvertible())
        return false;
    constexpr double kMax = 1e7;
    // The comparisons are written so that a NaN fails them. The offsets may be larger than the
    // factors, since they add to coordinates and do not multiply them.
    return std::fabs(m.a) < kMax && std::fabs(m.b) < kMax && std::fabs(m.c) < kMax &&
           std::fabs(m.d) < kMax && std::fabs(m.e) < 1e9 && std::fabs(m.f) < 1e9;
}

}  // namespace

// A refused transform leaves the current one in place, so later records still draw with the last
// usable mapping.
bool MetafileCanvas::SetWorldTransform(const Affine& m) {
    if (!UsableTransform(m))
        return false;
    state_.world = m;
    return true;
}

bool MetafileCanvas::ModifyWorldTransform(const Affine& m, int mode) {
    // Mode 1 resets to the identity, 2 applies m before the current transform, 3 applies it after,
    // and 4 replaces the current one. Other modes change nothing and return false.
    switch (mode) {
        case 1:
            state_.world = Affine{};
            return true;
        case 2:
            if (!UsableTransform(m))
                return false;
            // The product is tested again inside SetWorldTransform: two usable scales of 1e4
            // multiply to 1e8, which is beyond the limit.
            return SetWorldTransform(Compose(m, state_.world));
        case 3:
            if (!UsableTransform(m))
                return false;
            return SetWorldTransform(Compose(state_.world, m));
        case 4:
            return SetWorldTransform(m);
        default:
            return false;
    }
}

Affine MetafileCanvas::PageTransform() const {
    double sx = 1, sy = 1;
    double mmX = pixelsPerMm_.x, mmY = pixelsPerMm_.y;
    // The metric and English modes turn one logical unit into millimetres and then pixels, with y
    // negative because y points up in them. In MM_TWIPS at 4 pixels per millimetre, 1440 units
    // span 25.4 * 4 = 101.6 pixels. MM_TEXT falls to the default and keeps a scale of 1.
    switch (state_.mapMode) {
        case gdi::MM_LOMETRIC:
            sx = 0.1 * mmX, sy = -0.1 * mmY;
            break;
        case gdi::MM_HIMETRIC:
            sx = 0.01 * mmX, sy = -0.01 * mmY;
            break;
        case gdi::MM_LOENGLISH:
            sx = 0.254 * mmX, sy = -0.254 * mmY;
            break;
        case gdi::MM_HIENGLISH:
            sx = 0.0254 * mmX, sy = -0.0254 * mmY;
            break;
        case gdi::MM_TWIPS:
            sx = 25.4 / 1440 * mmX, sy = -25.4 / 1440 * mmY;
            break;
        case gdi::MM_ISOTROPIC:
        case gdi::MM_ANISOTROPIC:
            sx = state_.viewportExt.x / state_.windowExt.x;
            sy = state_.viewportExt.y / state_.windowExt.y;
            if (state_.mapMode == gdi::MM_ISOTROPIC) {
                // Both axes take the smaller scale, so the drawing fits the viewport undistorted,
                // and each keeps its own direction: 2 and -3 become 2 and -2.
                double s = std::min(std::fabs(sx), std::fabs(sy));
                sx = std::copysign(s, sx);
                sy = std::copysign(s, sy);
            }
            break;
        default:
            break;
    }
    // The offsets make the window origin land on the viewport origin. With a scale of 2, window
    // origin 10 and viewport origin 100, the offset is 80 and logical 10 maps to 20 + 80 = 100.
    return {sx,
            0,
            0,
            sy,
            state_.viewportOrg.x - state_.windowOrg.x * sx,
            state_.viewportOrg.y - state_.windowOrg.y * sy};
}

Affine MetafileCanvas::LogicalToRaster() const {
    // Compose applies its first argument first: world, then page, then device to raster. The
    // result is worked out anew at each call, so a change of mapping affects the next point
    // without any cache to clear.
    return Compose(Compose(state_.world, PageTransform()), deviceToRaster_);
}

// ---- saved states ----

void MetafileCanvas::Save() {
    if (saved_.size() >= kMaxSavedStates) {
        ++droppedSaves_;
        return;
    }
    saved_.push_back(state_);
}

// A negative number counts back from the newest save, a positive one names a level counted from 1,
// and zero fails. After three saves, -1 undoes the third, while 2 leaves one state on the stack
// and brings back what the second save stored. A level that does not exist returns false before
// anything is changed.
bool MetafileCanvas::Restore(int which) {
    std::size_t depth = saved_.size() + static_cast<std::size_t>(droppedSaves_);
    std::size_t target;  // the number of saved states left afterwards
    if (which < 0) {
        // Widened before the sign is changed, because the smallest int has no positive
        // counterpart.
        std::size_t back = static_cast<std::size_t>(-static_cast<long long>(which));
        if (back > depth)
            return false;
        target = depth - back;
    } else if (which > 0) {
        if (static_cast<std::size_t>(which) > depth)
            return false;
        target = static_cast<std::size_t>(which) - 1;
    } else {
        return false;
    }
    while (depth > target) {
        // Dropped saves are newer than those on the stack, so they are unwound first. They hold no
        // copy to go back to, so the current state stays until a real one is popped.
        if (droppedSaves_ > 0 && depth > saved_.size()) {
            --droppedSaves_;
        } else {
            state_ = std::move(saved_.back());
            saved_.pop_back();
        }
        --depth;
    }
    // The clip set in cairo may belong to the state just left; the next Prepare applies the clip
    // again.
    clipDirty_ = true;
    return true;
}

// ---- drawing ----

bool MetafileCanvas::Prepare(const RectD& rasterBounds, double extraCost, const RectD* ink) {
    // Callers draw only when this returns true, and must set source, fill rule, line style and
    // path after it, since it may replace the context with a fresh one in cairo's default state.
    // The tests that cost nothing come first: an empty clip ends the operation without any charge.
    if (Exhausted())
        return false;
    // cairo keeps the first error of a context and then draws nothing more: a record that put
    // it there must not blank the rest of the picture.
    if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(cr_);
        cr_ = cairo_create(surface_);
        clipDirty_ = true;
    }
    if (clipDirty_)
        ApplyClip();
    if (ClipIsEmpty())
        return false;
    // While probing, nothing is painted: the box of each operation, cut to the clip, is joined to
    // probed_ and false is returned so that the caller stops. StrokeShape passes an empty
    // rasterBounds, which is why ink takes precedence here.
    if (probing_) {
        budget_.Spend(kOperationCost);
        RectD paint = (ink ? *ink : rasterBounds).Normalized();
        double x1, y1, x2, y2;
        cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
        paint = {std::max(paint.left, x1), std::max(paint.top, y1), std::min(paint.right, x2),
                 std::min(paint.bottom, y2)};
        if (paint.Width() > 0 && paint.Height() > 0)
            probed_ = probed_ ? RectD{std::min(probed_->left, paint.left),
                                      std::min(probed_->top, paint.top),
                                      std::max(probed_->right, paint.right),
                                      std::max(probed_->bottom, paint.bottom)}
                              : paint;
        return false;
    }
    // An operation that would cost more than is left is not begun: it would take longer than
    // everything the budget allows.
    // On a recording surface nothing is rasterised: only the operation itself costs.
    double cost = kOperationCost;
    // On an image a fill whose box covers 100 x 50 pixels costs 64 + 5000 and whatever the caller
    // adds for edges and points.
    if (cairo_surface_get_type(surface_) == CAIRO_SURFACE_TYPE_IMAGE)
        cost += Area(rasterBounds, width_, height_) + extraCost;
    if (!budget_.Affords(cost)) {
        budget_.Spend(cost);
        return false;
    }
    budget_.Spend(cost);
    return true;
}

double MetafileCanvas::PenRasterWidth(const Pen& pen) const {
    if (pen.cosmetic || pen.width <= 0)
        return 1;
    // A pen with a width keeps it at any scale, thinner than a pixel too: a drawing made for
    // a fine device keeps its fine lines fine.
    double w = pen.width * LogicalToRaster().MeanScale();
    // std::clamp would let a NaN through, so a width that is not finite falls back to one pixel.
    // Otherwise a pen 20 units wide at a mean scale of 0.1 is 2 pixels wide.
    if (!std::isfinite(w))
        return 1;
    return std::clamp(w, 0.05, 1.0e5);
}

// Expresses the raster operation as a source colour and a cairo blend, and returns false when
// nothing is to be drawn. Fills and strokes try PixelPaint first for combining operations and come
// here when it declines; SetPixel comes here directly. The operator stays set on the context, so
// the caller must return it to OVER when done.
bool MetafileCanvas::SetRop2Source(Color c) {
    cairo_operator_t op = CAIRO_OPERATOR_OVER;
    switch (state_.rop2) {
        case gdi::R2_NOP:
            return false;
        case gdi::R2_BLACK:
            c = {0, 0, 0};
            break;
        case gdi::R2_WHITE:
            c = {255, 255, 255};
            break;
        case gdi::R2_NOTCOPYPEN:
            c = {static_cast<std::uint8_t>(255 - c.r), static_cast<std::uint8_t>(255 - c.g),
                 static_cast<std::uint8_t>(255 - c.b)};
            break;
        case gdi::R2_NOT:
            // The difference from white inverts each channel: 200 becomes 255 - 200 = 55.
            c = {255, 255, 255};
            op = CAIRO_OPERATOR_DIFFERENCE;
            break;
        case gdi::R2_XORPEN:
            // cairo has no bitwise operators. The difference shares with XOR that black ink leaves
            // the pixels as they are and white ink inverts them.
            op = CAIRO_OPERATOR_DIFFERENCE;
            break;
        case gdi::R2_MASKPEN:
            // As with a bitwise AND, white ink leaves the pixels as they are and black ink makes
            // them black.
            op = CAIRO_OPERATOR_MULTIPLY;
            break;
        case gdi::R2_MERGEPEN:
            // The larger value of each channel wins: as with a bitwise OR, black ink changes
            // nothing and white ink gives white.
            op = CAIRO_OPERATOR_LIGHTEN;
            break;
        default:
            break;
    }
    cairo_set_operator(cr_, op);
    cairo_set_source_rgb(cr_, c.r / 255.0, c.g / 255.0, c.b / 255.0);
    return true;
}

namespace {

// An 8 x 8 hatch tile: the lines in the brush colour, the rest the background colour or clear.
SurfaceRef HatchTile(std::uint32_t hatch, Color line, Color background, bool opaque) {
    // The tile is repeated over the shape, so lines on its last row or column recur every 8 pixels
    // and the diagonals run on from corner to corner.
    SurfaceRef tile = NewImage(8, 8);
    if (!tile)
        return nullptr;
    for (int y = 0; y < 8; ++y) {
        std::uint32_t* row = ImageRow(tile.get(), y);
        for (int x = 0; x < 8; ++x) {
            bool on = false;
            switch (hatch) {
                case gdi::HS_HORIZONTAL:
                    on = y == 7;
                    break;
                case gdi::HS_VERTICAL:
                    on = x == 7;
                    break;
                case gdi::HS_FDIAGONAL:
                    on = x == y;
                    break;
                case gdi::HS_BDIAGONAL:
                    on = x == 7 - y;
                    break;
                case gdi::HS_CROSS:
                    on = x == 7 || y == 7;
                    break;
                default:
                    // Both diagonals, for the diagonal cross and also for a hatch number not
                    // listed above.
                    on = x == y || x == 7 - y;
                    break;
            }
            // The 0 pixel is fully transparent, so with a transparent background mode the picture
            // shows between the lines.
            row[x] = on ? OpaquePixel(line) : (opaque ? OpaquePixel(background) : 0u);
        }
    }
    cairo_surface_mark_dirty(tile.get());
    return tile;
}

// A 1-bit pattern in the text colour (its dark pixels) and the background colour (light ones).
SCENARA_PIXEL_LOOP SurfaceRef Recolored(cairo_surface_t* pattern, Color foreground,
                                        Color background) {
    int w = cairo_image_surface_get_width(pattern), h = cairo_image_surface_get_height(pattern);
    SurfaceRef out = NewImage(w, h);
    if (!out)
        return nullptr;
    cairo_surface_flush(pattern);
    for (int y = 0; y < h; ++y) {
        const std::uint32_t* s = ImageRow(pattern, y);
        std::uint32_t* d = ImageRow(out.get(), y);
        for (int x = 0; x < w; ++x) {
            std::uint32_t v = s[x];
            // The sum of the three channels is compared with 384: a grey of 127 gives 381 and
            // counts as dark, a grey of 128 gives 384 and counts as light.
            unsigned lum = ((v >> 16) & 0xFF) + ((v >> 8) & 0xFF) + (v & 0xFF);
            d[x] = lum < 3 * 128 ? OpaquePixel(foreground) : OpaquePixel(background);
        }
    }
    cairo_surface_mark_dirty(out.get());
    return out;
}

}  // namespace

// Sets the context's source and operator for a fill; false means there is nothing to paint.
// Hatches and monochrome patterns are built here and not when the brush is selected, because they
// depend on the text and background colours in force at the moment of drawing.
bool MetafileCanvas::SetBrushSource(const Brush& brush) {
    SurfaceRef tile;
    switch (brush.style) {
        case gdi::BS_NULL:
            return false;
        case gdi::BS_HATCHED:
            tile =
                HatchTile(brush.hatch, brush.color, state_.bkColor, state_.bkMode == gdi::OPAQUE);
            break;
        case gdi::BS_PATTERN:
        case gdi::BS_DIBPATTERN:
        case gdi::BS_DIBPATTERNPT:
            if (!brush.pattern)
                return SetRop2Source(brush.color);
            tile = brush.monochrome
                       ? Recolored(brush.pattern.get(), state_.textColor, state_.bkColor)
                       : brush.pattern;
            break;
        default:
            return SetRop2Source(brush.color);
    }
    // If the tile could not be allocated, the shape is still filled, with the plain brush colour.
    if (!tile)
        return SetRop2Source(brush.color);
    // Patterns do not pass through SetRop2Source, so the operation that draws nothing has to be
    // caught here. The other raster operations paint a pattern as a plain copy.
    if (state_.rop2 == gdi::R2_NOP)
        return false;
    // The cairo pattern holds its own reference to the tile, and the context one to the pattern,
    // so both local references can go before the fill. Nearest filtering keeps the tile's pixels
    // sharp.
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(tile.get());
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    cairo_set_source(cr_, pattern);
    cairo_pattern_destroy(pattern);
    return true;
}

void MetafileCanvas::FillShape(const DevicePath& shape, const Brush& brush, bool winding) {
    if (shape.Empty() || brush.style == gdi::BS_NULL)
        return;
    RectD bounds = shape.Bounds();
    // The height passed to VerticalSpan limits what an edge far taller than the raster can add to
    // the cost.
    double edges = kEdgeRowCost * shape.VerticalSpan(height_ + 2.0);
    if (!Prepare(bounds, edges + static_cast<double>(shape.PointCount()) * kPointCost))
        return;
    cairo_set_fill_rule(cr_, winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    // A solid brush with a raster operation of its own fills pixel by pixel.
    bool solid = brush.style == gdi::BS_SOLID ||
                 (brush.style != gdi::BS_HATCHED && brush.style != gdi::BS_NULL && !brush.pattern);
    // PixelPaint returning true means the shape is done; otherwise the fill goes on through cairo
    // with the blend that SetRop2Source chooses.
    if (solid && CombinesPixels(state_.rop2) &&
        PixelPaint(shape, {brush.color, nullptr, nullptr, false}))
        return;
    if (!SetBrushSource(brush))
        return;
    // A context keeps its current path between calls, so it is emptied first; leftovers would be
    // filled along with the shape.
    cairo_new_path(cr_);
    shape.Emit(cr_);
    cairo_fill(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
}

// Works in raster pixels throughout: it settles the width and whether to go pixel by pixel, pays
// for the work, builds the dashes, and then strokes the shape whole or in pieces. The dashes are
// paid for apart from the rest, since their number is known only after the pattern is built.
void MetafileCanvas::StrokeShape(const DevicePath& shape, const Pen& pen) {
    std::uint32_t style = pen.style & gdi::PS_STYLE_MASK;
    if (shape.Empty() || style == gdi::PS_NULL || state_.rop2 == gdi::R2_NOP)
        return;
    double w = PenRasterWidth(pen);
    // A dashed pen that is not geometric is dashed only at one pixel wide, in GDI's pattern of
    // pixels, thinner ones widened to that pixel; a wider one is drawn solid.
    bool pixelDashes = !pen.geometric && style >= gdi::PS_DASH && style <= gdi::PS_DASHDOTDOT;
    if (pixelDashes && w < 1.5)
        w = 1;
    else if (pixelDashes)
        style = gdi::PS_SOLID, pixelDashes = false;
    // Such dashes, and any pen with a raster operation of its own, are drawn pixel by pixel.
    bool pixelwise = pixelDashes || CombinesPixels(state_.rop2);
    // What a stroke costs: the pixels along it, a segment counting no more than it can
    // cross of the raster.
    double length = shape.PolygonLength();
    // Each segment is limited to the raster's diagonal plus the pen's width on both sides: on a
    // 300 x 400 raster with a 2 pixel pen, to 500 + 4. The uncapped length is kept for counting
    // dashes.
    double crossing = shape.PolygonLength(std::hypot(width_, height_) + 2 * w);
    RectD bounds = Inflate(shape.Bounds(), w);
    // A stroke cannot touch more pixels than its box holds on the raster, so the smaller figure is
    // charged; the 2 added to the width allows for the soft edges.
    double cost = std::min(Area(bounds, width_, height_), crossing * (w + 2));
    // Scan conversion walks both sides of every segment; flattening a curve costs more the
    // larger it is.
    double edges = 2 * kEdgeRowCost * shape.VerticalSpan(height_ + 2 * w);
    double curveCost = 16 * static_cast<double>(shape.CurveCount()) *
                       std::sqrt(std::max(bounds.Width(), bounds.Height()) + 1);
    // The empty bounds keep Prepare from adding the area a second time, as cost already contains
    // it. The real box goes along as ink, for probing.
    if (!Prepare({},
                 cost + edges + curveCost + static_cast<double>(shape.PointCount()) * kPointCost,
                 &bounds))
        return;

    // Thin lines take fixed patterns in pixels; wider ones scale the pattern with the pen, so a
    // dashed pen 4 pixels wide draws 12 and skips 4.
    bool thin = w <= 1.5;
    std::vector<double> dashes;
    switch (style) {
        case gdi::PS_DASH:
            dashes = thin ? std::vector<double>{18, 6} : std::vector<double>{3 * w, w};
            break;
        case gdi::PS_DOT:
            dashes = thin ? std::vector<double>{3, 3} : std::vector<double>{w, w};
            break;
        case gdi::PS_DASHDOT:
            dashes = thin ? std::vector<double>{9, 6, 3, 6} : std::vector<double>{3 * w, w, w, w};
            break;
        case gdi::PS_DASHDOTDOT:
            dashes = thin ? std::vector<double>{9, 3, 3, 3, 3, 3}
                          : std::vector<double>{3 * w, w, w, w, w, w};
            break;
        case gdi::PS_ALTERNATE:
            dashes = {1, 1};
            break;
        case gdi::PS_USERSTYLE: {
            // User dashes of a cosmetic pen are in pixels, others in logical units and scaled like
            // the pen's width. Negative lengths become 0, because cairo treats one as an error and
            // the context would then stop drawing.
            double unit = pen.cosmetic ? 1 : LogicalToRaster().MeanScale();
            for (double d : pen.userDashes) dashes.push_back(std::max(0.0, d * unit));
            break;
        }
        default:
            break;
    }
    // The test is written as a negation so that a NaN period is dropped too; it also rules out an
    // all-zero pattern, which cairo rejects. For the charge, a line of 2400 pixels with the
    // pattern 18, 6 has 100 periods of 2 entries and costs 12 * 100 * 2 = 2400.
    double period = 0;
    for (double d : dashes) period += d;
    // A dash pattern too fine for its line would only cost time: such a line is drawn solid.
    if (!(period >= 1) || !std::isfinite(period) || length / period > 2.0e5)
        dashes.clear();
    // cairo walks every dash of the line, on the raster or not: each is paid for, however far
    // the line reaches beyond the raster.
    if (!dashes.empty() &&
        !budget_.Spend(kDashCost * length / period * static_cast<double>(dashes.size())))
        return;

    cairo_set_line_width(cr_, w);
    std::uint32_t cap = pen.style & gdi::PS_ENDCAP_MASK;
    std::uint32_t join = pen.style & gdi::PS_JOIN_MASK;
    // Round and square caps reach half the width beyond each end of a dash: at one pixel, dashes
    // of 3 and 3 would turn into 4 and 2, and the gaps would begin to close.
    if ((!dashes.empty() || pixelwise) && thin)
        cap = gdi::PS_ENDCAP_FLAT;
    cairo_set_line_cap(cr_, cap == gdi::PS_ENDCAP_FLAT     ? CAIRO_LINE_CAP_BUTT
                            : cap == gdi::PS_ENDCAP_SQUARE ? CAIRO_LINE_CAP_SQUARE
                                                           : CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr_, join == gdi::PS_JOIN_BEVEL   ? CAIRO_LINE_JOIN_BEVEL
                             : join == gdi::PS_JOIN_MITER ? CAIRO_LINE_JOIN_MITER
                                                          : CAIRO_LINE_JOIN_ROUND);
    cairo_set_miter_limit(cr_, std::clamp(state_.miterLimit, 1.0, 100.0));
    auto stroke = [&](const DevicePath& piece) {
        Color gaps = state_.bkColor;
        PixelInk ink{pen.color, state_.bkMode == gdi::OPAQUE ? &gaps : nullptr, &dashes, true};
        if (pixelwise && PixelPaint(piece, ink))
            return;
        cairo_new_path(cr_);
        piece.Emit(cr_);
        // With an opaque background the gaps show the background colour: the line is first stroked
        // solid in that colour, keeping the path, and the dashes are then laid over it.
        if (!dashes.empty() && state_.bkMode == gdi::OPAQUE && SetRop2Source(state_.bkColor)) {
            cairo_set_dash(cr_, nullptr, 0, 0);
            cairo_stroke_preserve(cr_);
        }
        if (SetRop2Source(pen.color)) {
            // With no dashes the count is 0, which cairo takes as a solid line.
            cairo_set_dash(cr_, dashes.data(), static_cast<int>(dashes.size()), 0);
            cairo_stroke(cr_);
        }
    };
    // cairo's stroker holds the whole outline of a path: a long one is stroked in pieces.
    constexpr std::size_t kStrokePiece = 4096;
    if (shape.PointCount() <= kStrokePiece) {
        stroke(shape);
    } else {
        for (const DevicePath& piece : shape.Pieces(kStrokePiece)) stroke(piece);
    }
    // Path, dashes and operator persist in the shared context and would otherwise carry over into
    // the next drawing.
    cairo_new_path(cr_);
    cairo_set_dash(cr_, nullptr, 0, 0);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
}

// The common end of the shape methods. Inside a path bracket the shape is only collected, and
// closed has no effect until the path is filled or stroked. Outside it, the fill comes first so
// that the outline lies on top of it.
void MetafileCanvas::EmitShape(const DevicePath& shape, bool closed) {
    if (inPath_) {
        path_.Append(shape);
        return;
    }
    if (closed)
        FillShape(shape, state_.brush, state_.polyFillMode == gdi::WINDING);
    StrokeShape(shape, state_.pen);
}

void MetafileCanvas::MoveTo(PointD p) {
    if (!Finite(p))
        return;
    // The position is kept in logical units, so a later change of mapping moves it, whereas points
    // already added to path_ are fixed in raster pixels.
    state_.position = p;
    if (inPath_)
        ShapeBuilder(path_, LogicalToRaster()).MoveTo(p);
}

void MetafileCanvas::LineTo(PointD p) {
    if (!Finite(p))
        return;
    Affine m = LogicalToRaster();
    if (inPath_) {
        ShapeBuilder b(path_, m);
        // A path that has no point yet starts from the device context's position, as a line drawn
        // outside a path does.
        if (!path_.HasCurrentPoint())
            b.MoveTo(state_.position);
        b.LineTo(p);
    } else {
        DevicePath shape;
        ShapeBuilder b(shape, m);
        b.MoveTo(state_.position);
        b.LineTo(p);
        StrokeShape(shape, state_.pen);
    }
    state_.position = p;
}

// The span views the caller's vector as a list of one figure without copying it, and is used just
// for the length of the call.
void MetafileCanvas::Polyline(const std::vector<PointD>& points) {
    if (points.size() >= 2)
        EmitFigures({&points, 1}, false);
}

void MetafileCanvas::PolylineTo(const std::vector<PointD>& points) {
    if (points.empty())
        return;
    DevicePath shape;
    Affine m = LogicalToRaster();
    // Inside a bracket the lines go straight into path_ and not through EmitShape, so that they
    // continue the open figure rather than begin another.
    ShapeBuilder b(inPath_ ? path_ : shape, m);
    if (!inPath_ || !path_.HasCurrentPoint())
        b.MoveTo(state_.position);
    for (const PointD& p : points) b.LineTo(p);
    if (!inPath_)
        StrokeShape(shape, state_.pen);
    state_.position = points.back();
}

void MetafileCanvas::Polygon(const std::vector<PointD>& points) {
    if (points.size() >= 2)
        EmitFigures({&points, 1}, true);
}

void MetafileCanvas::PolyPolygon(const std::vector<std::vector<PointD>>& polygons) {
    EmitFigures(polygons, true);
}

void MetafileCanvas::PolyPolyline(const std::vector<std::vector<PointD>>& lines) {
    EmitFigures(lines, false);
}

void MetafileCanvas::AddFigure(ShapeBuilder& b, std::span<const PointD> points, bool closed) {
    if (points.size() < 2)
        return;
    b.MoveTo(points[0]);
    for (std::size_t i = 1; i < points.size(); ++i) b.LineTo(points[i]);
    if (closed)
        b.Close();
}

void MetafileCanvas::EmitFigures(std::span<const std::vector<PointD>> figures, bool closed) {
    // The figures are gathered into one shape so that the fill rule works across them: with the
    // even-odd rule, a polygon inside another leaves a hole.
    DevicePath shape;
    ShapeBuilder b(shape, LogicalToRaster());
    for (const auto& points : figures) AddFigure(b, points, closed);
    EmitShape(shape, closed);
}

void MetafileCanvas::PolyFigures(const std::vector<PointD>& points,
                                 const std::vector<std::uint32_t>& counts, bool closed) {
    DevicePath shape;
    ShapeBuilder b(shape, LogicalToRaster());
    std::size_t at = 0;
    for (std::uint32_t count : counts) {
        // Subtracting from the size avoids a sum that could overflow. With 10 points and counts 4,
        // 3 and 5, the third asks for more than the 3 points left, so reading stops and the first
        // two figures are still drawn.
        if (count > points.size() - at)
            break;
        AddFigure(b, std::span<const PointD>(points).subspan(at, count), closed);
        at += count;
    }
    EmitShape(shape, closed);
}

void MetafileCanvas::PolyBezier(const std::vector<PointD>& points) {
    if (points.size() < 4)
        return;
    DevicePath shape;
    ShapeBuilder b(shape, LogicalToRaster());
    b.MoveTo(points[0]);
    // One starting point, then three for each curve; a remainder is ignored. Nine points give
    // curves from indices 1 and 4, and the last two points are left out.
    for (std::size_t i = 1; i + 2 < points.size(); i += 3)
        b.CurveTo(points[i], points[i + 1], points[i + 2]);
    EmitShape(shape, false);
}

void MetafileCanvas::PolyBezierTo(const std::vector<PointD>& points) {
    if (points.size() < 3)
        return;
    DevicePath shape;
    ShapeBuilder b(inPath_ ? path_ : shape, LogicalToRaster());
    if (!inPath_ || !path_.HasCurrentPoint())
        b.MoveTo(state_.position);
    // Counts the points consumed by whole curves, so the position ends on the last curve and not
    // on a leftover point: of 7 points, 6 are used and the position becomes points[5].
    std::size_t used = 0;
    for (std::size_t i = 0; i + 2 < points.size(); i += 3, used = i)
        b.CurveTo(points[i], points[i + 1], points[i + 2]);
    if (!inPath_)
        StrokeShape(shape, state_.pen);
    if (used > 0)
        state_.position = points[used - 1];
}

void MetafileCanvas::PolyDraw(const std::vector<PointD>& points,
                              const std::vector<std::uint8_t>& types) {
    DevicePath shape;
    ShapeBuilder b(inPath_ ? path_ : shape, LogicalToRaster());
    if (!inPath_ || !path_.HasCurrentPoint())
        b.MoveTo(state_.position);
    std::size_t n = std::min(points.size(), types.size());
    for (std::size_t i = 0; i < n; ++i) {
        // These two bits tell a move (0x06), a curve (0x04) and a line (the rest) apart; bit 0x01
        // is separate and closes the figure after the point.
        std::uint8_t kind = types[i] & 0x06;
        if (kind == 0x06) {
            b.MoveTo(points[i]);
        } else if (kind == 0x04) {
            // A curve takes three points. If fewer remain, the loop ends and what was built so far
            // is still drawn.
            if (i + 2 >= n)
                break;
            b.CurveTo(points[i], points[i + 1], points[i + 2]);
            // Steps to the curve's end point, so that the position and the closing bit below are
            // read from it.
            i += 2;
        } else {
            b.LineTo(points[i]);
        }
        state_.position = points[i];
        if (types[i] & 0x01)
            b.Close();
    }
    if (!inPath_)
        StrokeShape(shape, state_.pen);
}

// For an inside-frame pen, shrinks the box by half the pen's width on each side, in logical units:
// a box from 0 to 100 with a pen of 10 becomes 5 to 95, and its stroke covers exactly 0 to 100.
// When the pen is as wide as the box, shrinking would leave nothing, so the box stays as it is.
RectD MetafileCanvas::InsideFrame(const RectD& box) const {
    RectD r = box.Normalized();
    const Pen& pen = state_.pen;
    if ((pen.style & gdi::PS_STYLE_MASK) != gdi::PS_INSIDEFRAME || pen.cosmetic)
        return r;
    double half = pen.width / 2;
    if (half * 2 >= r.Width() || half * 2 >= r.Height())
        return r;
    return {r.left + half, r.top + half, r.right - half, r.bottom - half};
}

void MetafileCanvas::Rectangle(const RectD& r) {
    DevicePath shape;
    ShapeBuilder(shape, LogicalToRaster()).Rectangle(InsideFrame(r));
    EmitShape(shape, true);
}

void MetafileCanvas::RoundRect(const RectD& r, double cornerWidth, double cornerHeight) {
    DevicePath shape;
    ShapeBuilder(shape, LogicalToRaster()).RoundRect(InsideFrame(r), cornerWidth, cornerHeight);
    EmitShape(shape, true);
}

void MetafileCanvas::Ellipse(const RectD& r) {
    DevicePath shape;
    ShapeBuilder(shape, LogicalToRaster()).Ellipse(InsideFrame(r));
    EmitShape(shape, true);
}

void MetafileCanvas::Arc(const RectD& box, PointD start, PointD end, ArcKind kind) {
    if (!Finite(start) || !Finite(end))
        return;
    RectD r = box.Normalized();
    Affine m = LogicalToRaster();
    double t0 = ParameterAngle(r, start), t1 = ParameterAngle(r, end);
    // Counterclockwise as seen on the raster: decreasing parameter angles while the transform
    // keeps the orientation of y-down logical space.
    bool decreasing = (state_.arcDirection != gdi::AD_CLOCKWISE) != (m.Determinant() < 0);
    constexpr double kTwoPi = 2 * std::numbers::pi;
    // The two added turns keep the argument of fmod from going negative, which would give the
    // result the wrong sign. From 90 to 0 degrees the sweep is -90 when decreasing, and 0 - 90 +
    // 720 = 630, so 270, when increasing.
    double sweep = decreasing ? -std::fmod(t0 - t1 + 2 * kTwoPi, kTwoPi)
                              : std::fmod(t1 - t0 + 2 * kTwoPi, kTwoPi);
    // Equal start and end angles mean the whole ellipse, not an empty arc.
    if (sweep == 0)
        sweep = decreasing ? -kTwoPi : kTwoPi;

    DevicePath shape;
    // ArcTo alone may write into path_ directly, since it continues the current figure. The other
    // kinds build their own shape, which EmitShape appends to the path or draws.
    DevicePath& target = inPath_ && kind == ArcKind::ArcTo ? path_ : shape;
    ShapeBuilder b(target, m);
    double cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    switch (kind) {
        case ArcKind::Arc:
            b.Arc(r, t0, sweep, false);
            EmitShape(shape, false);
            break;
        case ArcKind::ArcTo:
            if (!inPath_ || !path_.HasCurrentPoint())
                b.MoveTo(state_.position);
            b.Arc(r, t0, sweep, true);
            if (!inPath_)
                StrokeShape(shape, state_.pen);
            // Of the four kinds, ArcTo alone moves the position, to the arc's end as worked out on
            // the logical ellipse.
            state_.position = {cx + r.Width() / 2 * std::cos(t0 + sweep),
                               cy + r.Height() / 2 * std::sin(t0 + sweep)};
            break;
        case ArcKind::Chord:
            b.Arc(r, t0, sweep, false);
            b.Close();
            EmitShape(shape, true);
            break;
        case ArcKind::Pie:
            b.MoveTo({cx, cy});
            b.Arc(r, t0, sweep, true);
            b.Close();
            EmitShape(shape, true);
            break;
    }
}

void MetafileCanvas::AngleArc(PointD center, double radius, double startDegrees,
                              double sweepDegrees) {
    if (!Finite(center) || !std::isfinite(radius) || !std::isfinite(startDegrees) ||
        !std::isfinite(sweepDegrees))
        return;
    Affine m = LogicalToRaster();
    // With y pointing down, a counterclockwise turn has a negative angle: a start of 90 degrees
    // becomes -90, whose sine of -1 puts the point above the centre. A mirroring transform
    // reverses this.
    double sign = m.Determinant() < 0 ? 1 : -1;  // positive angles turn counterclockwise
    double t0 = sign * startDegrees * std::numbers::pi / 180;
    // More than one turn would retrace the same circle, so the sweep is limited to 360 degrees
    // either way; the final position follows from the limited sweep.
    double sweep = sign * std::clamp(sweepDegrees, -360.0, 360.0) * std::numbers::pi / 180;
    RectD r{center.x - radius, center.y - radius, center.x + radius, center.y + radius};
    DevicePath shape;
    ShapeBuilder b(inPath_ ? path_ : shape, m);
    if (!inPath_ || !path_.HasCurrentPoint())
        b.MoveTo(state_.position);
    b.Arc(r, t0, sweep, true);
    if (!inPath_)
        StrokeShape(shape, state_.pen);
    double r0 = std::fabs(radius);
    state_.position = {center.x + r0 * std::cos(t0 + sweep), center.y + r0 * std::sin(t0 + sweep)};
}

void MetafileCanvas::SetPixel(PointD p, Color c) {
    if (!Finite(p))
        return;
    // The mapped point is clamped before it is used as a pixel position. Rounding down picks the
    // pixel that contains it, 10.7 falling in column 10, and filling that whole square avoids soft
    // edges. A pixel is drawn at once, even inside a path bracket.
    PointD q = ShapeBuilder::Clamp(LogicalToRaster().Apply(p));
    double x = std::floor(q.x), y = std::floor(q.y);
    if (!Prepare({x, y, x + 1, y + 1}, 0))
        return;
    if (!SetRop2Source(c))
        return;
    cairo_new_path(cr_);
    cairo_rectangle(cr_, x, y, 1, 1);
    cairo_fill(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
}

// ---- the path bracket ----

void MetafileCanvas::BeginPath() {
    // Starts a new bracket and discards an earlier path. The order is BeginPath, drawing calls,
    // EndPath, then one of the fill or stroke methods, which do nothing while the bracket is open
    // and empty the path once they have used it.
    path_.Clear();
    inPath_ = true;
    widened_ = false;
}

void MetafileCanvas::EndPath() {
    inPath_ = false;
}

void MetafileCanvas::CloseFigure() {
    if (inPath_)
        path_.Close();
}

void MetafileCanvas::AbortPath() {
    path_.Clear();
    inPath_ = false;
    widened_ = false;
}

void MetafileCanvas::FillPath() {
    if (inPath_)
        return;
    if (widened_) {
        // The outline of a widened path, filled: the stroke, in the brush.
        Pen pen = state_.pen;
        // Works on a copy of the pen, so the selected one is unchanged. Only the line style is
        // replaced by solid; the bits for caps and joins stay, as they shape the outline. A brush
        // that is not solid leaves the pen's own colour.
        pen.style = (pen.style & ~gdi::PS_STYLE_MASK) | gdi::PS_SOLID;
        if (state_.brush.style == gdi::BS_SOLID)
            pen.color = state_.brush.color;
        StrokeShape(path_, pen);
    } else {
        FillShape(path_, state_.brush, state_.polyFillMode == gdi::WINDING);
    }
    path_.Clear();
    widened_ = false;
}

void MetafileCanvas::StrokePath() {
    if (inPath_)
        return;
    StrokeShape(path_, state_.pen);
    path_.Clear();
    widened_ = false;
}

void MetafileCanvas::StrokeAndFillPath() {
    if (inPath_)
        return;
    // The fill goes first so that the inner half of the outline is not covered by it.
    FillShape(path_, state_.brush, state_.polyFillMode == gdi::WINDING);
    StrokeShape(path_, state_.pen);
    path_.Clear();
    widened_ = false;
}

void MetafileCanvas::FlattenPath() {
    // Has an effect on a finished path alone; while the bracket is open the curves stay as they
    // are.
    if (!inPath_)
        path_ = path_.Flattened();
}

void MetafileCanvas::WidenPath() {
    // Merely sets a mark: path_ keeps its centre line, and FillPath later strokes it with the
    // width of the pen selected at that time.
    if (!inPath_ && !path_.Empty())
        widened_ = true;
}

}  // namespace scenara::picture::mf

namespace scenara::picture {

// Gives the figures of the canvas last destroyed on the calling thread, so it has to be called
// after that canvas is gone and on the same thread.
MetafileAccount LastMetafileAccount() {
    return mf::lastAccount;
}

}  // namespace scenara::picture
