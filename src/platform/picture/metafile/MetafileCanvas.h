#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Picture.h"
#include "platform/picture/metafile/MetafileGeometry.h"
#include "platform/picture/metafile/MetafileObjects.h"

// The device context that WMF and EMF records are played into: the GDI state (mapping mode,
// window and viewport, world transform, selected objects, colours, modes, current position,
// clipping, saved states, the path) and the drawing operations, over a cairo surface.
//
// The raster starts white and opaque and every operation keeps it opaque.
//
// Coordinates: records give logical coordinates; the world transform and the page transform
// (mapping mode, window, viewport) carry them to device units, and `DeviceToRaster()` carries
// device units to raster pixels. All drawing is done in raster pixels with cairo's identity
// transform, so that pen widths and text sizes follow GDI's rules rather than cairo's.
namespace scenara::picture::mf {

struct ClipPath {
    DevicePath path;
    bool winding = false;
};

// The clip: the intersection of a rectangle region (none: the whole raster) and paths.
struct Clip {
    std::shared_ptr<cairo_region_t> region;
    std::vector<std::shared_ptr<const ClipPath>> paths;
};

struct DcState {
    int mapMode = gdi::MM_TEXT;
    PointD windowOrg{0, 0};
    PointD windowExt{1, 1};
    PointD viewportOrg{0, 0};
    PointD viewportExt{1, 1};
    Affine world;
    Pen pen;
    Brush brush;
    Font font;
    Color textColor{0, 0, 0};
    Color bkColor{255, 255, 255};
    int bkMode = gdi::OPAQUE;
    int polyFillMode = gdi::ALTERNATE;
    int rop2 = gdi::R2_COPYPEN;
    std::uint32_t textAlign = 0;
    double charExtra = 0;
    int arcDirection = gdi::AD_COUNTERCLOCKWISE;
    double miterLimit = 10;
    PointD position{};
    Clip clip;
};

// What an ExtTextOut-like record asks for.
struct TextRun {
    PointD reference;
    std::u32string text;
    std::vector<double> dx;  // logical advances, (dx, dy) pairs with ETO_PDY
    std::uint32_t options = 0;
    bool hasRect = false;
    RectD rect;  // logical
    int graphicsMode = gdi::GM_COMPATIBLE;
};

// A source bitmap and the part of it, in its pixels from the top left, that a record copies.
struct BitmapSource {
    const Picture* picture = nullptr;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool hasGaps = false;  // transparent pixels are left out rather than copied
};

// The size of a record's bitmap, known from its header before it is decoded.
struct BitmapShape {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool bottomUp = true;  // rows stored from the bottom
};

// The part of a record's bitmap that is decoded and the resolution it is decoded at: its source
// pixels [x0, x1) x [y0, y1), rows counted from the top, sampled at `columns` x `rows` pixels
// (no more than the part has).
struct SourceWindow {
    int x0 = 0, y0 = 0, x1 = 1, y1 = 1;
    int columns = 1, rows = 1;
};

enum class ArcKind { Arc, ArcTo, Chord, Pie };

// A line of text being laid out (MetafileText.cpp).
struct TextLayout;

class MetafileCanvas {
  public:
    // Draws onto `surface` (borrowed), a raster of `width` x `height` pixels. `pixelsPerMm` is
    // the device's resolution, which the metric mapping modes need.
    MetafileCanvas(cairo_surface_t* surface, int width, int height, const Affine& deviceToRaster,
                   PointD pixelsPerMm);
    ~MetafileCanvas();
    MetafileCanvas(const MetafileCanvas&) = delete;
    MetafileCanvas& operator=(const MetafileCanvas&) = delete;

    DcState& State() { return state_; }
    const DcState& State() const { return state_; }

    // The work left before drawing stops; the players charge their own work (bitmap decoding)
    // to it too.
    WorkBudget& Budget() { return budget_; }
    bool Exhausted() const { return budget_.Exhausted(); }

    // From now on draws nothing: each operation only adds the raster rectangle it would paint,
    // within the clip, to ProbedBounds(). This finds what a file draws at the cost of laying its
    // shapes out, without keeping or replaying them.
    void ProbeBounds() { probing_ = true; }
    // The union of what the operations would have painted; nullopt when none would.
    std::optional<RectD> ProbedBounds() const { return probed_; }

    // Mapping.
    void SetMapMode(int mode);
    void SetWindowOrg(PointD p);
    void SetWindowExt(PointD e);
    void SetViewportOrg(PointD p);
    void SetViewportExt(PointD e);
    void OffsetWindowOrg(PointD d);
    void OffsetViewportOrg(PointD d);
    void ScaleWindowExt(double xNum, double xDenom, double yNum, double yDenom);
    void ScaleViewportExt(double xNum, double xDenom, double yNum, double yDenom);
    bool SetWorldTransform(const Affine& m);
    // MWT_IDENTITY 1, MWT_LEFTMULTIPLY 2, MWT_RIGHTMULTIPLY 3, MWT_SET 4.
    bool ModifyWorldTransform(const Affine& m, int mode);
    Affine PageTransform() const;
    Affine LogicalToRaster() const;
    const Affine& DeviceToRaster() const { return deviceToRaster_; }
    PointD PixelsPerMm() const { return pixelsPerMm_; }

    // Saved states: Save() pushes; Restore(n) with n < 0 goes back -n states, with n > 0 to the
    // n-th saved state. Returns false for a state that is not there.
    void Save();
    bool Restore(int which);

    // Lines and shapes, in logical coordinates.
    void MoveTo(PointD p);
    void LineTo(PointD p);
    void Polyline(const std::vector<PointD>& points);
    void PolylineTo(const std::vector<PointD>& points);
    void Polygon(const std::vector<PointD>& points);
    void PolyPolygon(const std::vector<std::vector<PointD>>& polygons);
    void PolyPolyline(const std::vector<std::vector<PointD>>& lines);
    // Figures of `counts[i]` points each, one after the other in `points`: closed ones, as
    // PolyPolygon draws them, or open ones, as PolyPolyline.
    void PolyFigures(const std::vector<PointD>& points, const std::vector<std::uint32_t>& counts,
                     bool closed);
    void PolyBezier(const std::vector<PointD>& points);
    void PolyBezierTo(const std::vector<PointD>& points);
    // PT_MOVETO 6, PT_LINETO 2, PT_BEZIERTO 4, each with PT_CLOSEFIGURE 1.
    void PolyDraw(const std::vector<PointD>& points, const std::vector<std::uint8_t>& types);
    void Rectangle(const RectD& r);
    void RoundRect(const RectD& r, double cornerWidth, double cornerHeight);
    void Ellipse(const RectD& r);
    void Arc(const RectD& r, PointD start, PointD end, ArcKind kind);
    void AngleArc(PointD center, double radius, double startDegrees, double sweepDegrees);
    void SetPixel(PointD p, Color c);

    // The path bracket.
    void BeginPath();
    void EndPath();
    void CloseFigure();
    void AbortPath();
    void FillPath();
    void StrokePath();
    void StrokeAndFillPath();
    void FlattenPath();
    void WidenPath();
    void SelectClipPath(int mode);

    // Clipping. Rectangles of regions are in device units.
    void IntersectClipRect(const RectD& logical);
    void ExcludeClipRect(const RectD& logical);
    void OffsetClip(PointD logicalOffset);
    void SelectClipRegion(const std::vector<RectD>& deviceRects, int mode);
    void ResetClip();
    RectD LogicalToDeviceRect(const RectD& logical) const;

    // Regions, in device units.
    void FillRegion(const std::vector<RectD>& deviceRects, const Brush& brush);
    void FrameRegion(const std::vector<RectD>& deviceRects, const Brush& brush, double width,
                     double height);
    void InvertRegion(const std::vector<RectD>& deviceRects);

    // Text.
    void Text(const TextRun& run);

    // Bitmaps. `dest` is the logical rectangle the source is stretched onto (left, top, right,
    // bottom; reversed edges mirror). Without a source only the brush and destination count.
    void Blit(const RectD& dest, const BitmapSource* source, std::uint32_t rop);
    void AlphaBlend(const RectD& dest, const BitmapSource& source, std::uint8_t constantAlpha,
                    bool sourceAlpha);
    void TransparentBlit(const RectD& dest, const BitmapSource& source, Color transparent);
    // What of a bitmap of `shape` a copy of its rectangle `source` (picture unset) onto `dest`
    // needs: nullopt for a bitmap small enough to be decoded whole; else the part of the source
    // that lands on the raster, at the raster's resolution there.
    std::optional<SourceWindow> WindowOf(const RectD& dest, const BitmapSource& source,
                                         const BitmapShape& shape) const;
    // `source`, a rectangle of the whole bitmap, in the pixels of the window's picture.
    static BitmapSource InWindow(BitmapSource source, const SourceWindow& window);

    struct GradientVertex {
        PointD p;
        double r, g, b;  // 0..1
    };
    // Rectangles (horizontal or vertical) or triangles: indexes into `vertices`.
    void GradientRects(const std::vector<GradientVertex>& vertices,
                       const std::vector<std::uint32_t>& corners, bool vertical);
    void GradientTriangles(const std::vector<GradientVertex>& vertices,
                           const std::vector<std::uint32_t>& corners);

  private:
    // Draws or, inside a path bracket, records a figure built in raster coordinates.
    void EmitShape(const DevicePath& shape, bool closed);
    // Emits the figures through each list of two points or more, closed ones for polygons.
    void EmitFigures(std::span<const std::vector<PointD>> figures, bool closed);
    // Adds the figure of `points` to `b` when it has two points or more.
    static void AddFigure(ShapeBuilder& b, std::span<const PointD> points, bool closed);
    void FillShape(const DevicePath& shape, const Brush& brush, bool winding);
    void StrokeShape(const DevicePath& shape, const Pen& pen);
    // What PixelPaint puts down: a colour over the stroke (with the stroke settings of the
    // context) or the fill of a shape; a stroke's dashes, and the colour of their gaps if any.
    struct PixelInk {
        Color color;
        const Color* gaps = nullptr;
        const std::vector<double>* dashes = nullptr;
        bool stroke = true;
    };
    // Draws `shape` aliased, each pixel combined with the ink by the raster operation, as GDI
    // does, its work charged to the budget; false, and nothing drawn, when the raster is not an
    // image (MetafileRop.cpp).
    bool PixelPaint(const DevicePath& shape, const PixelInk& ink);
    // PixelPaint's stroke of one pixel, as GDI steps its lines.
    bool PixelLine(const DevicePath& shape, const PixelInk& ink);
    bool SetBrushSource(const Brush& brush);
    bool SetRop2Source(Color color);
    // Readies the context for an operation that paints within `rasterBounds` (or `ink`, when
    // given, for one whose cost is in `extraCost` already); false when it is not to be drawn.
    bool Prepare(const RectD& rasterBounds, double extraCost, const RectD* ink = nullptr);
    void ApplyClip();
    void SetClipRegion(std::shared_ptr<cairo_region_t> region);
    // Adds a clip path; false, and nothing added, when the clip holds as many paths as it may.
    bool AddClipPath(DevicePath path, bool winding = false);
    // `path` as the clip holds it, its memory drawn from the clip store for as long as any saved
    // state keeps it; null when the store is spent, which ends playback.
    std::shared_ptr<const ClipPath> HoldClipPath(std::shared_ptr<const ClipPath> path);
    std::shared_ptr<cairo_region_t> HoldClipRegion(std::shared_ptr<cairo_region_t> region);
    // Adds `region` to the clip region; false, and the clip left, when a region cannot be made.
    bool UniteClipRegion(const cairo_region_t* region);
    // Combines the clip region with `region` by `mode` (RGN_AND and the others); false, and the
    // clip left, when a region cannot be made.
    bool CombineClipRegion(std::shared_ptr<cairo_region_t> region, int mode);
    // Intersects the clip with a logical rectangle (RGN_AND) or cuts the rectangle out (RGN_DIFF).
    void CombineClipRect(const RectD& logical, int mode);
    bool ClipIsEmpty() const;
    double PenRasterWidth(const Pen& pen) const;
    RectD InsideFrame(const RectD& r) const;
    void PaintSource(const RectD& dest, const BitmapSource& source, double alpha,
                     cairo_surface_t* image);
    // Copies with a raster operation that cairo has no operator for, pixel by pixel; false when
    // the transform turns the rectangle or the raster is not an image.
    bool RopBlit(const RectD& dest, const BitmapSource* source, std::uint32_t rop);
    // The brush painted over the raster rectangle at (x0, y0), as a raster operation's pattern.
    SurfaceRef BrushImage(int x0, int y0, int width, int height);
    // Puts the pixels of `image` onto the raster at (x0, y0) as they are.
    void PutImage(cairo_surface_t* image, int x0, int y0);
    // Text, step by step: the opaque box, the face, the em, the line's place, its drawing.
    void FillTextBox(const TextRun& run, const Affine& m);
    bool SelectTextFace(const Font& font);
    bool SizeEm(const Font& font, const Affine& m, TextLayout& layout) const;
    void PlaceTextLine(const TextRun& run, const Affine& m, TextLayout& layout);
    void DrawTextLine(const TextRun& run, const Affine& m, const TextLayout& layout);
    void TextToPath(cairo_scaled_font_t* font, const std::vector<cairo_glyph_t>& glyphs);

    cairo_surface_t* surface_;
    cairo_t* cr_;
    int width_;
    int height_;
    Affine deviceToRaster_;
    PointD pixelsPerMm_;
    DcState state_;
    std::vector<DcState> saved_;
    int droppedSaves_ = 0;
    DevicePath path_;
    bool inPath_ = false;
    bool widened_ = false;
    bool clipDirty_ = true;
    WorkBudget budget_;
    // Bytes left for the clips of the current and the saved states: every state may hold clips
    // of its own (moved, cut), each as large as the file's largest. Shared with what holds them,
    // which may outlive the canvas's other members.
    std::shared_ptr<std::size_t> clipBytesLeft_ =
        std::make_shared<std::size_t>(WorkBudget::kClipBytes);
    bool probing_ = false;
    std::optional<RectD> probed_;
    int newFacesLeft_ = 32;  // font faces a file may add to the shared cache
};

// The Unicode text of bytes written in `font`'s character set (Windows-1252 for most,
// Windows-1251 and -1253 for Cyrillic and Greek), or in the own map of the Symbol and MT Extra
// faces.
std::u32string DecodeAnsiText(const std::uint8_t* bytes, std::size_t count, const Font& font);
// The Unicode text of UTF-16 code units; the private-use code points of the Symbol and MT Extra
// faces become Unicode.
std::u32string DecodeWideText(const std::uint16_t* units, std::size_t count, const Font& font);
// The longest text drawn from one record.
inline constexpr std::size_t kMaxTextLength = 8192;

}  // namespace scenara::picture::mf
