#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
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
// (mapping mode, window, viewport) carry them to device units, and `deviceToRaster` carries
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

enum class ArcKind { Arc, ArcTo, Chord, Pie };

class MetafileCanvas {
  public:
    // Draws onto `surface` (borrowed), a raster of `width` x `height` pixels. `pixelsPerMm` is
    // the device's resolution, which the metric mapping modes need.
    MetafileCanvas(cairo_surface_t* surface, int width, int height, const Affine& deviceToRaster,
                   PointD pixelsPerMm);
    ~MetafileCanvas();
    MetafileCanvas(const MetafileCanvas&) = delete;
    MetafileCanvas& operator=(const MetafileCanvas&) = delete;

    DcState& state() { return state_; }
    const DcState& state() const { return state_; }

    // The work left before drawing stops; the players charge their own work (bitmap decoding)
    // to it too.
    WorkBudget& budget() { return budget_; }
    bool exhausted() const { return budget_.exhausted(); }

    // Mapping.
    void setMapMode(int mode);
    void setWindowOrg(PointD p);
    void setWindowExt(PointD e);
    void setViewportOrg(PointD p);
    void setViewportExt(PointD e);
    void offsetWindowOrg(PointD d);
    void offsetViewportOrg(PointD d);
    void scaleWindowExt(double xNum, double xDenom, double yNum, double yDenom);
    void scaleViewportExt(double xNum, double xDenom, double yNum, double yDenom);
    bool setWorldTransform(const Affine& m);
    // MWT_IDENTITY 1, MWT_LEFTMULTIPLY 2, MWT_RIGHTMULTIPLY 3, MWT_SET 4.
    bool modifyWorldTransform(const Affine& m, int mode);
    Affine pageTransform() const;
    Affine logicalToRaster() const;
    const Affine& deviceToRaster() const { return deviceToRaster_; }
    PointD pixelsPerMm() const { return pixelsPerMm_; }

    // Saved states: save() pushes; restore(n) with n < 0 goes back -n states, with n > 0 to the
    // n-th saved state. Returns false for a state that is not there.
    void save();
    bool restore(int which);

    // Lines and shapes, in logical coordinates.
    void moveTo(PointD p);
    void lineTo(PointD p);
    void polyline(const std::vector<PointD>& points);
    void polylineTo(const std::vector<PointD>& points);
    void polygon(const std::vector<PointD>& points);
    void polyPolygon(const std::vector<std::vector<PointD>>& polygons);
    void polyPolyline(const std::vector<std::vector<PointD>>& lines);
    void polyBezier(const std::vector<PointD>& points);
    void polyBezierTo(const std::vector<PointD>& points);
    // PT_MOVETO 6, PT_LINETO 2, PT_BEZIERTO 4, each with PT_CLOSEFIGURE 1.
    void polyDraw(const std::vector<PointD>& points, const std::vector<std::uint8_t>& types);
    void rectangle(const RectD& r);
    void roundRect(const RectD& r, double cornerWidth, double cornerHeight);
    void ellipse(const RectD& r);
    void arc(const RectD& r, PointD start, PointD end, ArcKind kind);
    void angleArc(PointD center, double radius, double startDegrees, double sweepDegrees);
    void setPixel(PointD p, Color c);

    // The path bracket.
    void beginPath();
    void endPath();
    void closeFigure();
    void abortPath();
    void fillPath();
    void strokePath();
    void strokeAndFillPath();
    void flattenPath();
    void widenPath();
    void selectClipPath(int mode);

    // Clipping. Rectangles of regions are in device units.
    void intersectClipRect(const RectD& logical);
    void excludeClipRect(const RectD& logical);
    void offsetClip(PointD logicalOffset);
    void selectClipRegion(const std::vector<RectD>& deviceRects, int mode);
    void resetClip();
    RectD logicalToDeviceRect(const RectD& logical) const;

    // Regions, in device units.
    void fillRegion(const std::vector<RectD>& deviceRects, const Brush& brush);
    void frameRegion(const std::vector<RectD>& deviceRects, const Brush& brush, double width,
                     double height);
    void invertRegion(const std::vector<RectD>& deviceRects);

    // Text.
    void text(const TextRun& run);

    // Bitmaps. `dest` is the logical rectangle the source is stretched onto (left, top, right,
    // bottom; reversed edges mirror). Without a source only the brush and destination count.
    void blit(const RectD& dest, const BitmapSource* source, std::uint32_t rop);
    void alphaBlend(const RectD& dest, const BitmapSource& source, std::uint8_t constantAlpha,
                    bool sourceAlpha);
    void transparentBlit(const RectD& dest, const BitmapSource& source, Color transparent);

    struct GradientVertex {
        PointD p;
        double r, g, b;  // 0..1
    };
    // Rectangles (horizontal or vertical) or triangles: indexes into `vertices`.
    void gradientRects(const std::vector<GradientVertex>& vertices,
                       const std::vector<std::uint32_t>& corners, bool vertical);
    void gradientTriangles(const std::vector<GradientVertex>& vertices,
                           const std::vector<std::uint32_t>& corners);

  private:
    // Draws or, inside a path bracket, records a figure built in raster coordinates.
    void emitShape(const DevicePath& shape, bool closed);
    void fillShape(const DevicePath& shape, const Brush& brush, bool winding);
    void strokeShape(const DevicePath& shape, const Pen& pen);
    bool setBrushSource(const Brush& brush);
    bool setRop2Source(Color color);
    bool prepare(const RectD& rasterBounds, double extraCost);
    void applyClip();
    void setClipRegion(std::shared_ptr<cairo_region_t> region);
    bool clipIsEmpty() const;
    double penRasterWidth(const Pen& pen) const;
    RectD insideFrame(const RectD& r) const;
    void paintSource(const RectD& dest, const BitmapSource& source, double alpha,
                     cairo_surface_t* image);
    bool ropBlit(const RectD& dest, const BitmapSource* source, std::uint32_t rop);
    void textToPath(cairo_scaled_font_t* font, const std::vector<cairo_glyph_t>& glyphs);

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
