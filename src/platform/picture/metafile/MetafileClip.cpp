// Clipping and regions of the metafile device context. Rectangular clips are kept exactly, as a
// cairo region in raster pixels; a clip that is not a set of rectangles (a path, a rotated
// rectangle) is kept as paths that intersect it.
#include <algorithm>
#include <cmath>

#include "platform/picture/metafile/MetafileCanvas.h"

namespace scenara::picture::mf {

namespace {

// A region with more rectangles than this would make every later clip slow; the operation that
// would grow it further is dropped.
constexpr int kMaxRegionRectangles = 20000;
// ApplyClip() intersects the clip paths one at a time and charges a whole raster's worth of work
// for each, so their number is bounded: AddClipPath() refuses the 33rd.
constexpr std::size_t kMaxClipPaths = 32;
// What a clip path's point and a region's rectangle take, with what they are held in.
constexpr std::size_t kPathPointBytes = sizeof(PointD) + 1, kRegionRectBytes = 20;
// A flat charge on top of the points or rectangles, so that even an empty region draws something
// from the store.
constexpr std::size_t kHeldBytes = 64;

// `object` with `bytes` drawn from `left` until its last holder lets it go; null when they are
// not there.
template <class T>
std::shared_ptr<T> Held(std::shared_ptr<T> object, std::size_t bytes,
                        const std::shared_ptr<std::size_t>& left) {
    // Compared before the subtraction, since the count is unsigned and would wrap round instead of
    // going below zero.
    if (!object || bytes > *left)
        return nullptr;
    *left -= bytes;
    T* raw = object.get();
    // The new pointer has a holder count of its own. Its deleter frees nothing itself: it gives
    // the bytes back, and the owner captured in it lets the object go when the deleter is
    // destroyed. `left` is captured by value, so the counter lives as long as anything charged to
    // it.
    return std::shared_ptr<T>(raw,
                              [object = std::move(object), bytes, left](T*) { *left += bytes; });
}

// Scan conversion through a clip meets, on each row, the edges of the clip that cross it, and
// cairo intersects them pairwise: a path of thousands of overlapping figures costs the square
// of the edges that share a row, however few points it has.
double CrossingCost(const DevicePath& path, int height) {
    // At least one row, so that the division below is defined. A span of 1000 over 100 rows costs
    // 1000 * 1000 / 100 = 10000, and twice the span costs four times as much.
    const double rows = std::max(1, height);
    const double span = path.VerticalSpan(rows + 2);
    return span * span / rows;
}

// Takes ownership of `region`, whatever its state. Cairo reports a failed allocation through the
// status of the object it returns, so the status is turned into null here and callers need only
// test the pointer.
std::shared_ptr<cairo_region_t> AdoptRegion(cairo_region_t* region) {
    if (!region || cairo_region_status(region) != CAIRO_STATUS_SUCCESS) {
        if (region)
            cairo_region_destroy(region);
        return nullptr;
    }
    return {region, [](cairo_region_t* r) { cairo_region_destroy(r); }};
}

std::shared_ptr<cairo_region_t> CopyRegion(const cairo_region_t* region) {
    return AdoptRegion(cairo_region_copy(region));
}

// Rounds to a whole pixel and keeps the result within one pixel of the raster, so that an edge
// outside stays outside and the conversion to int cannot overflow. With a limit of 100, 250
// becomes 101, -7 becomes -1 and 40.5 becomes 41; NaN becomes -1.
int ToRegionCoordinate(double v, int limit) {
    if (!std::isfinite(v))
        return v > 0 ? limit + 1 : -1;
    return static_cast<int>(std::lround(std::clamp(v, -1.0, limit + 1.0)));
}

}  // namespace

// Cairo can only narrow a clip, so a changed one is rebuilt from none: first the region, then each
// path, every cairo_clip() intersecting with what is already there.
void MetafileCanvas::ApplyClip() {
    clipDirty_ = false;
    cairo_reset_clip(cr_);
    const Clip& clip = state_.clip;
    // Every change of the clip is paid for again at the next drawing.
    double cost = 0;
    if (clip.region)
        cost += 512.0 * cairo_region_num_rectangles(clip.region.get());
    for (const auto& path : clip.paths)
        cost += 64.0 * static_cast<double>(path->path.PointCount()) + 1.0 * width_ * height_ +
                CrossingCost(path->path, height_);
    budget_.Spend(cost);
    if (clip.region) {
        int n = cairo_region_num_rectangles(clip.region.get());
        // The context is left without a clip here, so it cannot be relied on to hold drawing back
        // when the region is empty.
        if (n == 0)
            return;  // nothing is drawn: ClipIsEmpty()
        cairo_new_path(cr_);
        for (int i = 0; i < n; ++i) {
            cairo_rectangle_int_t r;
            cairo_region_get_rectangle(clip.region.get(), i, &r);
            cairo_rectangle(cr_, r.x, r.y, r.width, r.height);
        }
        // The rectangles of a region do not overlap and all run the same way round, so this rule
        // fills exactly their union.
        cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
        cairo_clip(cr_);
    }
    for (const auto& path : clip.paths) {
        cairo_new_path(cr_);
        path->path.Emit(cr_);
        cairo_set_fill_rule(cr_,
                            path->winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
        cairo_clip(cr_);
    }
    cairo_new_path(cr_);
}

// Goes by the region alone: without one the clip starts from the whole raster, and the clip paths
// are not examined.
bool MetafileCanvas::ClipIsEmpty() const {
    return state_.clip.region && cairo_region_num_rectangles(state_.clip.region.get()) == 0;
}

// Replaces the region and leaves the clip paths alone; null stands for the whole raster. The work
// is charged before the size is checked, so a region that is then dropped has still been paid for.
// When it is dropped, the former clip stays.
void MetafileCanvas::SetClipRegion(std::shared_ptr<cairo_region_t> region) {
    int n = region ? cairo_region_num_rectangles(region.get()) : 0;
    budget_.Spend(128.0 * n);
    if (n > kMaxRegionRectangles)
        return;
    if (region && !(region = HoldClipRegion(std::move(region))))
        return;
    // The new region is charged before the old one is let go, so for a moment the store has to
    // cover both. The old one's bytes come back only if no saved state still holds it.
    state_.clip.region = std::move(region);
    clipDirty_ = true;
}

void MetafileCanvas::ResetClip() {
    state_.clip = Clip{};
    clipDirty_ = true;
}

namespace {

// The raster rectangle of a raster-space rectangle, as a one-rectangle region.
std::shared_ptr<cairo_region_t> RectRegion(const RectD& raster, int width, int height) {
    // Sorts the edges, as a mirroring transform can deliver them reversed.
    RectD r = raster.Normalized();
    cairo_rectangle_int_t ri;
    ri.x = ToRegionCoordinate(r.left, width);
    ri.y = ToRegionCoordinate(r.top, height);
    // The width is the difference of two rounded edges, not a rounded width, so neighbours meet
    // without a gap: 10.4 to 20.6 gives x = 10 and width 21 - 10 = 11, and a rectangle starting at
    // 20.6 begins at 21.
    ri.width = std::max(0, ToRegionCoordinate(r.right, width) - ri.x);
    ri.height = std::max(0, ToRegionCoordinate(r.bottom, height) - ri.y);
    return AdoptRegion(cairo_region_create_rectangle(&ri));
}

// The region of a logical rectangle that `m`, an axis-aligned transform, carries to the raster.
std::shared_ptr<cairo_region_t> AlignedRectRegion(const Affine& m, const RectD& r, int width,
                                                  int height) {
    // Two opposite corners are enough because the transform keeps the sides parallel to the axes.
    PointD a = ShapeBuilder::Clamp(m.Apply({r.left, r.top}));
    PointD b = ShapeBuilder::Clamp(m.Apply({r.right, r.bottom}));
    return RectRegion({a.x, a.y, b.x, b.y}, width, height);
}

}  // namespace

std::shared_ptr<const ClipPath> MetafileCanvas::HoldClipPath(std::shared_ptr<const ClipPath> path) {
    // Counted before `path` is moved into Held() below.
    const std::size_t bytes = kHeldBytes + kPathPointBytes * path->path.PointCount();
    auto held = Held(std::move(path), bytes, clipBytesLeft_);
    if (!held)
        budget_.Spend(WorkBudget::kTotal);  // the picture is what was drawn so far
    return held;
}

std::shared_ptr<cairo_region_t> MetafileCanvas::HoldClipRegion(
    std::shared_ptr<cairo_region_t> region) {
    // A region of three rectangles takes 64 + 3 * 20 = 124 bytes.
    const std::size_t bytes =
        kHeldBytes +
        kRegionRectBytes * static_cast<std::size_t>(cairo_region_num_rectangles(region.get()));
    auto held = Held(std::move(region), bytes, clipBytesLeft_);
    if (!held)
        budget_.Spend(WorkBudget::kTotal);
    return held;
}

bool MetafileCanvas::AddClipPath(DevicePath path, bool winding) {
    if (state_.clip.paths.size() >= kMaxClipPaths)
        return false;
    auto clip = std::make_shared<ClipPath>();
    clip->path = std::move(path);
    clip->winding = winding;
    auto held = HoldClipPath(std::move(clip));
    if (!held)
        return false;
    // Added only once it is paid for, so a failure leaves the list as it was. Copying a state
    // copies these pointers rather than the paths, so a held path must not be changed in place.
    state_.clip.paths.push_back(std::move(held));
    clipDirty_ = true;
    return true;
}

void MetafileCanvas::IntersectClipRect(const RectD& logical) {
    CombineClipRect(logical, gdi::RGN_AND);
}

void MetafileCanvas::ExcludeClipRect(const RectD& logical) {
    CombineClipRect(logical, gdi::RGN_DIFF);
}

void MetafileCanvas::CombineClipRect(const RectD& logical, int mode) {
    Affine m = LogicalToRaster();
    RectD r = logical.Normalized();
    // An aligned rectangle stays exact as a region in whole pixels; any other has to become a clip
    // path, which counts towards the limit on paths.
    if (m.IsAxisAligned()) {
        if (auto rect = AlignedRectRegion(m, r, width_, height_))
            CombineClipRegion(std::move(rect), mode);
        return;
    }
    DevicePath path;
    // A turned rectangle is cut out by an even-odd path: the whole raster and the rectangle.
    if (mode == gdi::RGN_DIFF)
        ShapeBuilder(path, Affine{}).Rectangle({-1, -1, width_ + 1.0, height_ + 1.0});
    ShapeBuilder(path, m).Rectangle(r);
    // Added with the even-odd rule, which excluding depends on: a point inside the rectangle is
    // then enclosed twice, by the frame and by the rectangle, and falls outside the clip.
    AddClipPath(std::move(path));
}

// The offset goes through the page transform and on to the raster, without the world transform
// and, being a distance, without any translation.
void MetafileCanvas::OffsetClip(PointD logicalOffset) {
    Affine m = Compose(PageTransform(), deviceToRaster_);
    PointD d = m.ApplyLinear(logicalOffset);
    if (!std::isfinite(d.x) || !std::isfinite(d.y))
        return;
    // Bounded so that the rounding to int below stays in range.
    d.x = std::clamp(d.x, -1.0e6, 1.0e6);
    d.y = std::clamp(d.y, -1.0e6, 1.0e6);
    if (state_.clip.region) {
        auto moved = CopyRegion(state_.clip.region.get());
        if (!moved)
            return;
        // Regions lie on whole pixels, so an offset of 2.6 moves the region by 3, while the paths
        // below move by 2.6.
        cairo_region_translate(moved.get(), static_cast<int>(std::lround(d.x)),
                               static_cast<int>(std::lround(d.y)));
        // Keep the region inside the coordinates we can represent.
        auto frame = RectRegion({-1, -1, width_ + 1.0, height_ + 1.0}, width_, height_);
        if (frame)
            cairo_region_intersect(moved.get(), frame.get());
        SetClipRegion(std::move(moved));
    }
    for (auto& path : state_.clip.paths) {
        // Moves a copy, because a saved state may share the path and must find it unmoved when it
        // is restored.
        auto moved = std::make_shared<ClipPath>(*path);
        moved->path.Transform(Affine::Translation(d.x, d.y));
        auto held = HoldClipPath(std::move(moved));
        if (!held)
            return;
        path = std::move(held);
    }
    clipDirty_ = true;
}

namespace {

// The union of the rectangles, which may overlap. An empty list, or one with nothing left after
// rounding, gives an empty region; null means only that cairo could not make one.
std::shared_ptr<cairo_region_t> RegionFromDeviceRects(const std::vector<RectD>& rects,
                                                      const Affine& deviceToRaster, int width,
                                                      int height) {
    std::vector<cairo_rectangle_int_t> list;
    list.reserve(rects.size());
    for (const RectD& device : rects) {
        PointD a = ShapeBuilder::Clamp(deviceToRaster.Apply({device.left, device.top}));
        PointD b = ShapeBuilder::Clamp(deviceToRaster.Apply({device.right, device.bottom}));
        RectD r = RectD{a.x, a.y, b.x, b.y}.Normalized();
        cairo_rectangle_int_t ri;
        ri.x = ToRegionCoordinate(r.left, width);
        ri.y = ToRegionCoordinate(r.top, height);
        ri.width = ToRegionCoordinate(r.right, width) - ri.x;
        ri.height = ToRegionCoordinate(r.bottom, height) - ri.y;
        // A rectangle whose opposite edges round to the same pixel is left out: 10.1 to 10.4
        // becomes 10 to 10.
        if (ri.width > 0 && ri.height > 0)
            list.push_back(ri);
    }
    return AdoptRegion(cairo_region_create_rectangles(list.data(), static_cast<int>(list.size())));
}

}  // namespace

bool MetafileCanvas::UniteClipRegion(const cairo_region_t* region) {
    if (!state_.clip.region)
        return true;  // already the whole raster
    auto merged = CopyRegion(state_.clip.region.get());
    // `region` is null when the caller failed to make it. Both are checked before the paths are
    // cleared, so that a failure leaves the clip whole.
    if (!region || !merged)
        return false;
    cairo_region_union(merged.get(), region);
    // A union cannot be kept with clip paths: the clip grows to the rectangles.
    state_.clip.paths.clear();
    SetClipRegion(std::move(merged));
    return true;
}

// `region` must not be null. RGN_COPY drops the clip paths, and RGN_OR does so when it merges; the
// other modes change only the region, and the paths go on narrowing it. An unknown mode changes
// nothing and returns true.
bool MetafileCanvas::CombineClipRegion(std::shared_ptr<cairo_region_t> region, int mode) {
    // A region free to be edited: a copy of the current one, which saved states may share, or the
    // raster with a margin of one pixel when there is none.
    auto whole = [&] {
        return state_.clip.region
                   ? CopyRegion(state_.clip.region.get())
                   : RectRegion({-1, -1, width_ + 1.0, height_ + 1.0}, width_, height_);
    };
    switch (mode) {
        case gdi::RGN_COPY:
            state_.clip.paths.clear();
            SetClipRegion(std::move(region));
            break;
        case gdi::RGN_AND: {
            // With no region the clip is the whole raster, and intersecting that with `region`
            // gives `region` itself.
            if (!state_.clip.region) {
                SetClipRegion(std::move(region));
                break;
            }
            auto merged = whole();
            if (!merged)
                return false;
            cairo_region_intersect(merged.get(), region.get());
            SetClipRegion(std::move(merged));
            break;
        }
        case gdi::RGN_OR:
            if (!UniteClipRegion(region.get()))
                return false;
            break;
        case gdi::RGN_XOR:
        case gdi::RGN_DIFF: {
            auto merged = whole();
            if (!merged)
                return false;
            if (mode == gdi::RGN_XOR)
                cairo_region_xor(merged.get(), region.get());
            else
                cairo_region_subtract(merged.get(), region.get());
            SetClipRegion(std::move(merged));
            break;
        }
        default:
            break;
    }
    return true;
}

void MetafileCanvas::SelectClipRegion(const std::vector<RectD>& deviceRects, int mode) {
    // Copying an empty list removes the clip altogether. With RGN_AND, an empty list instead makes
    // an empty region, which shuts out all drawing.
    if (mode == gdi::RGN_COPY && deviceRects.empty()) {
        ResetClip();
        return;
    }
    auto region = RegionFromDeviceRects(deviceRects, deviceToRaster_, width_, height_);
    if (!region || !CombineClipRegion(std::move(region), mode))
        return;
    clipDirty_ = true;
}

void MetafileCanvas::SelectClipPath(int mode) {
    if (inPath_)
        return;
    // The path is used up whatever the mode and even if the clip then refuses it. Clear() is
    // called because a moved-from object need not be empty.
    DevicePath path = std::move(path_);
    path_.Clear();
    widened_ = false;
    if (path.Empty())
        return;
    bool winding = state_.polyFillMode == gdi::WINDING;
    switch (mode) {
        case gdi::RGN_COPY:
            // Emptied first, so the limit on the number of paths cannot stop the new one.
            state_.clip = Clip{};
            AddClipPath(std::move(path), winding);
            break;
        case gdi::RGN_AND:
            if (!AddClipPath(std::move(path), winding))
                return;
            break;
        case gdi::RGN_OR:
            // Approximated by the path's bounds: the clip may only grow.
            if (!UniteClipRegion(RectRegion(path.Bounds(), width_, height_).get()))
                return;
            break;
        case gdi::RGN_XOR:
        case gdi::RGN_DIFF: {
            // The raster and the path, even-odd: everything but the path.
            DevicePath outside;
            ShapeBuilder(outside, Affine{}).Rectangle({-1, -1, width_ + 1.0, height_ + 1.0});
            outside.Append(path);
            if (!AddClipPath(std::move(outside)))
                return;
            break;
        }
        default:
            return;
    }
    clipDirty_ = true;
}

// Stops at device units, since the functions that take device rectangles apply `deviceToRaster_`
// themselves.
RectD MetafileCanvas::LogicalToDeviceRect(const RectD& logical) const {
    Affine m = Compose(state_.world, PageTransform());
    PointD a = ShapeBuilder::Clamp(m.Apply({logical.left, logical.top}));
    PointD b = ShapeBuilder::Clamp(m.Apply({logical.right, logical.bottom}));
    return RectD{a.x, a.y, b.x, b.y}.Normalized();
}

// Going through a region merges overlapping rectangles, so the shape covers each pixel once, which
// matters to a raster operation such as an inversion.
void MetafileCanvas::FillRegion(const std::vector<RectD>& deviceRects, const Brush& brush) {
    auto region = RegionFromDeviceRects(deviceRects, deviceToRaster_, width_, height_);
    if (!region)
        return;
    DevicePath shape;
    int n = cairo_region_num_rectangles(region.get());
    for (int i = 0; i < n; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(region.get(), i, &r);
        ShapeBuilder(shape, Affine{})
            .Rectangle({static_cast<double>(r.x), static_cast<double>(r.y),
                        static_cast<double>(r.x + r.width), static_cast<double>(r.y + r.height)});
    }
    FillShape(shape, brush, true);
}

void MetafileCanvas::FrameRegion(const std::vector<RectD>& deviceRects, const Brush& brush,
                                 double width, double height) {
    auto region = RegionFromDeviceRects(deviceRects, deviceToRaster_, width_, height_);
    if (!region)
        return;
    Affine m = Compose(PageTransform(), deviceToRaster_);
    // The size of a frame edge in pixels, at least 1 and at most 4096. The sign is dropped because
    // a mapping may flip an axis: 0.3 gives 1 and -2.6 gives 3.
    auto pixels = [](double v) {
        return std::isfinite(v)
                   ? static_cast<int>(std::clamp(std::round(std::fabs(v)), 1.0, 4096.0))
                   : 1;
    };
    int w = pixels(width * m.a), h = pixels(height * m.d);
    // The frame: the region less the region shrunk by the frame's width and height.
    auto inner = CopyRegion(region.get());
    if (!inner)
        return;
    // A pixel stays in `inner` only if the region also holds the pixels w to its left and right
    // and h above and below. A region from 0 to 10 with w = 2 is met with 2 to 12 and -2 to 8,
    // which leaves 2 to 8 and so a frame two pixels wide on each side.
    const int shifts[4][2] = {{w, 0}, {-w, 0}, {0, h}, {0, -h}};
    for (const auto& s : shifts) {
        auto moved = CopyRegion(region.get());
        if (!moved)
            return;
        cairo_region_translate(moved.get(), s[0], s[1]);
        cairo_region_intersect(inner.get(), moved.get());
    }
    cairo_region_subtract(region.get(), inner.get());
    std::vector<RectD> rects;
    int n = cairo_region_num_rectangles(region.get());
    // FillRegion() takes device units and maps them to the raster again, where rounding brings the
    // edges back to the same whole pixels.
    Affine back = deviceToRaster_.Inverted();
    for (int i = 0; i < n; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(region.get(), i, &r);
        PointD a = back.Apply({static_cast<double>(r.x), static_cast<double>(r.y)});
        PointD b =
            back.Apply({static_cast<double>(r.x + r.width), static_cast<double>(r.y + r.height)});
        rects.push_back({a.x, a.y, b.x, b.y});
    }
    FillRegion(rects, brush);
}

void MetafileCanvas::InvertRegion(const std::vector<RectD>& deviceRects) {
    auto region = RegionFromDeviceRects(deviceRects, deviceToRaster_, width_, height_);
    if (!region)
        return;
    cairo_rectangle_int_t extents;
    cairo_region_get_extents(region.get(), &extents);
    // Uses the extents of the whole region, which may take in pixels that none of its rectangles
    // covers.
    if (!Prepare({static_cast<double>(extents.x), static_cast<double>(extents.y),
                  static_cast<double>(extents.x + extents.width),
                  static_cast<double>(extents.y + extents.height)},
                 0))
        return;
    cairo_new_path(cr_);
    int n = cairo_region_num_rectangles(region.get());
    for (int i = 0; i < n; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(region.get(), i, &r);
        cairo_rectangle(cr_, r.x, r.y, r.width, r.height);
    }
    // The difference from white is the inverse of each channel: 200 of 255 becomes 55.
    cairo_set_operator(cr_, CAIRO_OPERATOR_DIFFERENCE);
    cairo_set_source_rgb(cr_, 1, 1, 1);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr_);
    // The context is kept from one operation to the next, so cairo's default operator is put back.
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
}

}  // namespace scenara::picture::mf
