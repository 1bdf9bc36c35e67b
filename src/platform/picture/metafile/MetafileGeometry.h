#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// Points, rectangles, affine transforms and paths for the metafile renderer. Logical shapes are
// built here as lines and cubic Béziers and carried to the raster through one affine transform;
// nothing here reads file data.
namespace scenara::picture::mf {

struct PointD {
    double x = 0;
    double y = 0;
};

struct RectD {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    double width() const { return right - left; }
    double height() const { return bottom - top; }
    RectD normalized() const;
};

// x' = a x + c y + e, y' = b x + d y + f: the layout of a GDI XFORM and of cairo_matrix_t.
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    static Affine translation(double dx, double dy) { return {1, 0, 0, 1, dx, dy}; }
    static Affine scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }

    PointD apply(PointD p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
    PointD applyLinear(PointD p) const { return {a * p.x + c * p.y, b * p.x + d * p.y}; }
    double determinant() const { return a * d - b * c; }
    // The mean scale of lengths: the square root of the area scale.
    double meanScale() const;
    bool isFinite() const;
    bool isInvertible() const;
    bool isAxisAligned() const { return b == 0 && c == 0; }
    Affine inverted() const;  // identity when not invertible
    cairo_matrix_t toCairo() const { return {a, b, c, d, e, f}; }
};

// The transform that applies `first`, then `second`.
Affine Compose(const Affine& first, const Affine& second);

// A path in raster coordinates: figures of lines and cubic Béziers. Points beyond kMaxPoints are
// dropped, so that a file cannot grow a path without bound.
class DevicePath {
  public:
    enum class Op : std::uint8_t { Move, Line, Curve, Close };
    static constexpr std::size_t kMaxPoints = 1u << 20;

    void moveTo(PointD p);
    void lineTo(PointD p);
    void curveTo(PointD c1, PointD c2, PointD end);
    void close();
    void append(const DevicePath& other);
    void clear();

    bool empty() const { return ops_.empty(); }
    bool hasCurrentPoint() const { return hasCurrent_; }
    PointD currentPoint() const { return current_; }
    std::size_t pointCount() const { return points_.size(); }
    std::size_t curveCount() const { return curves_; }
    // The bounds of all points (control points included); empty rectangle for an empty path.
    RectD bounds() const;
    // The path's length along its control polygons (an upper bound of the drawn length), each
    // segment counted for at most `maxSegment`.
    double polygonLength(double maxSegment = 1e300) const;
    // The sum of the segments' heights along the control polygons, each counted for at most
    // `maxSegment`: what scan conversion walks through.
    double verticalSpan(double maxSegment) const;
    // The same figures in paths of about `maxPoints` points each, joined end to start.
    std::vector<DevicePath> pieces(std::size_t maxPoints) const;

    void transform(const Affine& m);
    void emit(cairo_t* cr) const;
    // The same figures with every Bézier replaced by line segments.
    DevicePath flattened() const;

    const std::vector<Op>& ops() const { return ops_; }
    const std::vector<PointD>& points() const { return points_; }

  private:
    bool room(std::size_t n) const { return points_.size() + n <= kMaxPoints; }

    std::vector<Op> ops_;
    std::vector<PointD> points_;
    std::size_t curves_ = 0;
    PointD current_{};
    PointD figureStart_{};
    bool hasCurrent_ = false;
};

// Builds logical shapes and writes them, carried through `m`, into a device path.
class ShapeBuilder {
  public:
    ShapeBuilder(DevicePath& out, const Affine& m) : out_(out), m_(m) {}

    void moveTo(PointD p) { out_.moveTo(Clamp(m_.apply(p))); }
    void lineTo(PointD p) { out_.lineTo(Clamp(m_.apply(p))); }
    void curveTo(PointD c1, PointD c2, PointD end) {
        out_.curveTo(Clamp(m_.apply(c1)), Clamp(m_.apply(c2)), Clamp(m_.apply(end)));
    }
    void close() { out_.close(); }

    void rectangle(const RectD& r);
    void ellipse(const RectD& r);
    void roundRect(const RectD& r, double cornerWidth, double cornerHeight);
    // An elliptic arc of the ellipse inscribed in `r`, from parameter angle `start` through
    // `sweep` radians (parameter t gives the point (cx + rx cos t, cy + ry sin t)). With
    // `connect` the arc joins the current figure with a line, else it starts a new one.
    void arc(const RectD& r, double start, double sweep, bool connect);

    // Coordinates beyond this are clamped, so that no later arithmetic overflows.
    static constexpr double kLimit = 4.0e6;
    static PointD Clamp(PointD p);

  private:
    DevicePath& out_;
    Affine m_;
};

// The parameter angle, on the ellipse inscribed in `r`, of the radial through `p`.
double ParameterAngle(const RectD& r, PointD p);

}  // namespace scenara::picture::mf
