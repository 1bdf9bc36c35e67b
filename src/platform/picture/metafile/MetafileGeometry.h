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

    double Width() const { return right - left; }
    double Height() const { return bottom - top; }
    RectD Normalized() const;
};

// x' = a x + c y + e, y' = b x + d y + f: the layout of a GDI XFORM and of cairo_matrix_t.
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    static Affine Translation(double dx, double dy) { return {1, 0, 0, 1, dx, dy}; }
    static Affine Scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }

    PointD Apply(PointD p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
    PointD ApplyLinear(PointD p) const { return {a * p.x + c * p.y, b * p.x + d * p.y}; }
    double Determinant() const { return a * d - b * c; }
    // The mean scale of lengths: the square root of the area scale.
    double MeanScale() const;
    bool IsFinite() const;
    bool IsInvertible() const;
    bool IsAxisAligned() const { return b == 0 && c == 0; }
    Affine Inverted() const;  // identity when not invertible
    cairo_matrix_t ToCairo() const { return {a, b, c, d, e, f}; }
};

// The transform that applies `first`, then `second`.
Affine Compose(const Affine& first, const Affine& second);

// A path in raster coordinates: figures of lines and cubic Béziers. Points beyond kMaxPoints are
// dropped, so that a file cannot grow a path without bound.
class DevicePath {
  public:
    enum class Op : std::uint8_t { Move, Line, Curve, Close };
    static constexpr std::size_t kMaxPoints = 1u << 20;

    void MoveTo(PointD p);
    void LineTo(PointD p);
    void CurveTo(PointD c1, PointD c2, PointD end);
    void Close();
    void Append(const DevicePath& other);
    void Clear();

    bool Empty() const { return ops_.empty(); }
    bool HasCurrentPoint() const { return hasCurrent_; }
    PointD CurrentPoint() const { return current_; }
    std::size_t PointCount() const { return points_.size(); }
    std::size_t CurveCount() const { return curves_; }
    // The bounds of all points (control points included); empty rectangle for an empty path.
    RectD Bounds() const;
    // The path's length along its control polygons (an upper bound of the drawn length), each
    // segment counted for at most `maxSegment`.
    double PolygonLength(double maxSegment = 1e300) const;
    // The sum of the segments' heights along the control polygons, each counted for at most
    // `maxSegment`: what scan conversion walks through.
    double VerticalSpan(double maxSegment) const;
    // The same figures in paths of about `maxPoints` points each, joined end to start.
    std::vector<DevicePath> Pieces(std::size_t maxPoints) const;

    void Transform(const Affine& m);
    void Emit(cairo_t* cr) const;
    // The same figures with every Bézier replaced by line segments.
    DevicePath Flattened() const;

    const std::vector<Op>& Ops() const { return ops_; }
    const std::vector<PointD>& Points() const { return points_; }

  private:
    bool Room(std::size_t n) const { return points_.size() + n <= kMaxPoints; }
    // A segment after a closed figure starts a new figure at the closed one's start.
    void ReopenAfterClose();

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

    void MoveTo(PointD p) { out_.MoveTo(Clamp(m_.Apply(p))); }
    void LineTo(PointD p) { out_.LineTo(Clamp(m_.Apply(p))); }
    void CurveTo(PointD c1, PointD c2, PointD end) {
        out_.CurveTo(Clamp(m_.Apply(c1)), Clamp(m_.Apply(c2)), Clamp(m_.Apply(end)));
    }
    void Close() { out_.Close(); }

    void Rectangle(const RectD& r);
    void Ellipse(const RectD& r);
    void RoundRect(const RectD& r, double cornerWidth, double cornerHeight);
    // An elliptic arc of the ellipse inscribed in `r`, from parameter angle `start` through
    // `sweep` radians (parameter t gives the point (cx + rx cos t, cy + ry sin t)). With
    // `connect` the arc joins the current figure with a line, else it starts a new one.
    void Arc(const RectD& r, double start, double sweep, bool connect);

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
