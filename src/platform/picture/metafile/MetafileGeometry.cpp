/*
 * Builds paths as two lists, operations and points, that are read together with one running index:
 * a move or a line takes one point, a curve three, a close none. ShapeBuilder breaks rectangles,
 * ellipses and arcs into those operations, maps each point through its transform, clamps it and
 * passes it to a DevicePath. The path tracks its current point and the start of its figure, which
 * closing and reopening depend on. A finished path can be measured, split, flattened or emitted to
 * cairo. Any new code that walks a path must advance the index by the same counts.
 */
#include "platform/picture/metafile/MetafileGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace scenara::picture::mf {

namespace {

// The distance of a cubic's control points from the ends, for a unit circle's arc of `angle`.
double ArcControl(double angle) {
    // A quarter turn gives 4/3 * tan(pi/8), about 0.5523. A negative angle gives a negative
    // distance, which lets Arc run backwards with the same formulas.
    return 4.0 / 3.0 * std::tan(angle / 4.0);
}

}  // namespace

RectD RectD::Normalized() const {
    return {std::min(left, right), std::min(top, bottom), std::max(left, right),
            std::max(top, bottom)};
}

double Affine::MeanScale() const {
    return std::sqrt(std::fabs(Determinant()));
}

bool Affine::IsFinite() const {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) &&
           std::isfinite(e) && std::isfinite(f);
}

bool Affine::IsInvertible() const {
    double det = Determinant();
    // The determinant is tested apart from the coefficients, as the product of finite numbers can
    // still overflow. The lower bound keeps Inverted from dividing by zero or nearly zero.
    return IsFinite() && std::isfinite(det) && std::fabs(det) > 1e-300;
}

Affine Affine::Inverted() const {
    if (!IsInvertible())
        return {};
    double det = Determinant();
    Affine r;
    r.a = d / det;
    r.b = -b / det;
    r.c = -c / det;
    r.d = a / det;
    // The offset is undone through the linear part just inverted, so r.a to r.d must be set first.
    // With a = 2, d = 4, e = 10, f = 8 and no shear, r.a is 0.5 and r.d 0.25, which gives r.e = -5
    // and r.f = -2.
    r.e = -(r.a * e + r.c * f);
    r.f = -(r.b * e + r.d * f);
    return r;
}

// The order matters: scaling by 2 and then moving by 10 leaves e = 10, while moving first and then
// scaling gives e = 20, since `second` also acts on the offset of `first`.
Affine Compose(const Affine& first, const Affine& second) {
    Affine r;
    r.a = second.a * first.a + second.c * first.b;
    r.b = second.b * first.a + second.d * first.b;
    r.c = second.a * first.c + second.c * first.d;
    r.d = second.b * first.c + second.d * first.d;
    r.e = second.a * first.e + second.c * first.f + second.e;
    r.f = second.b * first.e + second.d * first.f + second.f;
    return r;
}

void DevicePath::MoveTo(PointD p) {
    if (!Room(1))
        return;
    // A move after a move replaces it: an empty figure draws nothing.
    if (!ops_.empty() && ops_.back() == Op::Move) {
        points_.back() = p;
    } else {
        ops_.push_back(Op::Move);
        points_.push_back(p);
    }
    current_ = figureStart_ = p;
    hasCurrent_ = true;
}

void DevicePath::ReopenAfterClose() {
    // Close has set the current point back to the figure's start, so that is the point the new
    // move stores. The stored operations thus never have a segment directly after a close.
    if (!ops_.empty() && ops_.back() == Op::Close) {
        ops_.push_back(Op::Move);
        points_.push_back(current_);
    }
}

void DevicePath::LineTo(PointD p) {
    // With no current point there is nothing to draw from, so the first point only starts a
    // figure.
    if (!hasCurrent_) {
        MoveTo(p);
        return;
    }
    if (!Room(1))
        return;
    ReopenAfterClose();
    ops_.push_back(Op::Line);
    points_.push_back(p);
    current_ = p;
}

void DevicePath::CurveTo(PointD c1, PointD c2, PointD end) {
    if (!hasCurrent_)
        MoveTo(c1);
    // Four points: the curve's own three and the one that ReopenAfterClose may add.
    if (!Room(4))
        return;
    ReopenAfterClose();
    ops_.push_back(Op::Curve);
    points_.push_back(c1);
    points_.push_back(c2);
    points_.push_back(end);
    ++curves_;
    current_ = end;
}

void DevicePath::Close() {
    // A close stores no point, so it needs no room. A second close in a row is dropped.
    if (!hasCurrent_ || ops_.empty() || ops_.back() == Op::Close)
        return;
    ops_.push_back(Op::Close);
    current_ = figureStart_;
}

// Replays the operations through the public methods, so the point limit, the merging of moves and
// the curve count hold for the joined path too. `other` must be a different path, because its
// lists are read while these grow.
void DevicePath::Append(const DevicePath& other) {
    std::size_t i = 0;
    for (Op op : other.ops_) {
        switch (op) {
            case Op::Move:
                MoveTo(other.points_[i++]);
                break;
            case Op::Line:
                LineTo(other.points_[i++]);
                break;
            case Op::Curve:
                CurveTo(other.points_[i], other.points_[i + 1], other.points_[i + 2]);
                i += 3;
                break;
            case Op::Close:
                Close();
                break;
        }
    }
}

void DevicePath::Clear() {
    *this = DevicePath();
}

RectD DevicePath::Bounds() const {
    if (points_.empty())
        return {};
    // Starts from the first point and not from zero, so that the origin is not drawn into the
    // bounds.
    RectD r{points_[0].x, points_[0].y, points_[0].x, points_[0].y};
    for (const PointD& p : points_) {
        r.left = std::min(r.left, p.x);
        r.top = std::min(r.top, p.y);
        r.right = std::max(r.right, p.x);
        r.bottom = std::max(r.bottom, p.y);
    }
    return r;
}

namespace {

// Calls `segment(from, to)` for each segment of the control polygons of `path`, in order, the
// line that closes a figure included.
template <typename F>
void ForEachControlSegment(const DevicePath& path, F segment) {
    const std::vector<PointD>& points = path.Points();
    PointD last{};
    PointD start{};
    std::size_t i = 0;
    auto step = [&](PointD p) {
        segment(last, p);
        last = p;
    };
    for (DevicePath::Op op : path.Ops()) {
        switch (op) {
            case DevicePath::Op::Move:
                last = start = points[i++];
                break;
            case DevicePath::Op::Line:
                step(points[i++]);
                break;
            case DevicePath::Op::Curve:
                // A curve counts as the three sides of its control polygon, which is never shorter
                // than the curve itself.
                step(points[i]);
                step(points[i + 1]);
                step(points[i + 2]);
                i += 3;
                break;
            case DevicePath::Op::Close:
                // This also moves `last` back to the figure's start.
                step(start);
                break;
        }
    }
}

}  // namespace

double DevicePath::PolygonLength(double maxSegment) const {
    double length = 0;
    ForEachControlSegment(*this, [&](PointD from, PointD to) {
        length += std::min(maxSegment, std::hypot(to.x - from.x, to.y - from.y));
    });
    return length;
}

double DevicePath::VerticalSpan(double maxSegment) const {
    double span = 0;
    // Only height counts: with a limit of 100, a horizontal line of 4000 adds 0 here and 100 to
    // PolygonLength.
    ForEachControlSegment(*this, [&](PointD from, PointD to) {
        span += std::min(maxSegment, std::fabs(to.y - from.y));
    });
    return span;
}

std::vector<DevicePath> DevicePath::Pieces(std::size_t maxPoints) const {
    std::vector<DevicePath> out(1);
    std::size_t i = 0;
    PointD start{}, last{};
    for (Op op : ops_) {
        // Splits only before a segment, so a piece may run somewhat over `maxPoints`. With a limit
        // of 3, a closed square A B C D becomes A B C and then C D A, the last side drawn as a
        // line because the second piece starts at C.
        if (out.back().PointCount() >= maxPoints && op != Op::Move && op != Op::Close) {
            out.emplace_back();
            out.back().MoveTo(last);
        }
        // Taken after emplace_back, which may move the pieces and leave an earlier reference
        // dangling.
        DevicePath& piece = out.back();
        switch (op) {
            case Op::Move:
                piece.MoveTo(start = last = points_[i++]);
                break;
            case Op::Line:
                piece.LineTo(last = points_[i++]);
                break;
            case Op::Curve:
                piece.CurveTo(points_[i], points_[i + 1], points_[i + 2]);
                last = points_[i + 2];
                i += 3;
                break;
            case Op::Close:
                // A figure that began in an earlier piece is closed by a line to its start.
                if (piece.points_.empty() || piece.figureStart_.x != start.x ||
                    piece.figureStart_.y != start.y)
                    piece.LineTo(start);
                else
                    piece.Close();
                last = start;
                break;
        }
    }
    return out;
}

void DevicePath::Transform(const Affine& m) {
    for (PointD& p : points_) p = ShapeBuilder::Clamp(m.Apply(p));
    // These two must follow the points: a later segment after a close would otherwise reopen the
    // figure at its old place.
    current_ = ShapeBuilder::Clamp(m.Apply(current_));
    figureStart_ = ShapeBuilder::Clamp(m.Apply(figureStart_));
}

// Adds to the path that `cr` already holds, and cairo maps the points through the matrix set on
// `cr`.
void DevicePath::Emit(cairo_t* cr) const {
    std::size_t i = 0;
    for (Op op : ops_) {
        switch (op) {
            case Op::Move:
                cairo_move_to(cr, points_[i].x, points_[i].y);
                ++i;
                break;
            case Op::Line:
                cairo_line_to(cr, points_[i].x, points_[i].y);
                ++i;
                break;
            case Op::Curve:
                cairo_curve_to(cr, points_[i].x, points_[i].y, points_[i + 1].x, points_[i + 1].y,
                               points_[i + 2].x, points_[i + 2].y);
                i += 3;
                break;
            case Op::Close:
                cairo_close_path(cr);
                break;
        }
    }
}

DevicePath DevicePath::Flattened() const {
    DevicePath out;
    std::size_t i = 0;
    PointD last{};
    for (Op op : ops_) {
        switch (op) {
            case Op::Move:
                out.MoveTo(last = points_[i++]);
                break;
            case Op::Line:
                out.LineTo(last = points_[i++]);
                break;
            case Op::Curve: {
                PointD p0 = last, p1 = points_[i], p2 = points_[i + 1], p3 = points_[i + 2];
                i += 3;
                constexpr int kSteps = 16;
                for (int s = 1; s <= kSteps; ++s) {
                    // The weights are the cubic Bernstein terms: halfway, at s = 8, they are 1/8,
                    // 3/8, 3/8 and 1/8. At s = 16 only w3 is left, so the last line ends on p3 and
                    // the next segment joins without a gap.
                    double t = s / static_cast<double>(kSteps), u = 1 - t;
                    double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
                    out.LineTo({w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x,
                                w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y});
                }
                last = p3;
                break;
            }
            // `last` needs no reset here, as a move comes before any further segment.
            case Op::Close:
                out.Close();
                break;
        }
    }
    return out;
}

PointD ShapeBuilder::Clamp(PointD p) {
    auto clamp = [](double v) {
        // Infinities go to the limit on their side. NaN fails both comparisons and becomes 0;
        // std::clamp would let it through.
        if (!std::isfinite(v))
            return v > 0 ? kLimit : (v < 0 ? -kLimit : 0.0);
        return std::clamp(v, -kLimit, kLimit);
    };
    return {clamp(p.x), clamp(p.y)};
}

void ShapeBuilder::Rectangle(const RectD& r) {
    MoveTo({r.left, r.top});
    LineTo({r.right, r.top});
    LineTo({r.right, r.bottom});
    LineTo({r.left, r.bottom});
    Close();
}

void ShapeBuilder::Ellipse(const RectD& r) {
    // A full turn makes four quarter curves, starting and ending at the rightmost point.
    Arc(r, 0, 2 * std::numbers::pi, false);
    Close();
}

void ShapeBuilder::RoundRect(const RectD& box, double cornerWidth, double cornerHeight) {
    RectD r = box.Normalized();
    // The corner sizes are whole widths and heights, hence the halving. Capping at half the box
    // keeps opposite corners from overlapping: a 100 x 20 box with 40 x 40 corners gets rx = 20
    // and ry = 10.
    double rx = std::min(std::fabs(cornerWidth) / 2, r.Width() / 2);
    double ry = std::min(std::fabs(cornerHeight) / 2, r.Height() / 2);
    if (rx <= 0 || ry <= 0) {
        Rectangle(r);
        return;
    }
    constexpr double kHalfPi = std::numbers::pi / 2;
    MoveTo({r.left + rx, r.top});
    LineTo({r.right - rx, r.top});
    // Each corner arc starts where the line before it ended, here at angle -pi/2, the top of the
    // corner's ellipse.
    Arc({r.right - 2 * rx, r.top, r.right, r.top + 2 * ry}, -kHalfPi, kHalfPi, true);
    LineTo({r.right, r.bottom - ry});
    Arc({r.right - 2 * rx, r.bottom - 2 * ry, r.right, r.bottom}, 0, kHalfPi, true);
    LineTo({r.left + rx, r.bottom});
    Arc({r.left, r.bottom - 2 * ry, r.left + 2 * rx, r.bottom}, kHalfPi, kHalfPi, true);
    LineTo({r.left, r.top + ry});
    Arc({r.left, r.top, r.left + 2 * rx, r.top + 2 * ry}, std::numbers::pi, kHalfPi, true);
    Close();
}

void ShapeBuilder::Arc(const RectD& box, double start, double sweep, bool connect) {
    RectD r = box.Normalized();
    double cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    double rx = r.Width() / 2, ry = r.Height() / 2;
    if (!std::isfinite(start) || !std::isfinite(sweep))
        return;
    // More than a full turn would only retrace the same ellipse.
    sweep = std::clamp(sweep, -2 * std::numbers::pi, 2 * std::numbers::pi);
    auto at = [&](double t) { return PointD{cx + rx * std::cos(t), cy + ry * std::sin(t)}; };
    if (connect)
        LineTo(at(start));
    else
        MoveTo(at(start));
    // One cubic spans at most a quarter turn, where it stays close to the ellipse: a sweep of 200
    // degrees takes three. An empty sweep still makes one curve.
    int pieces =
        std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (std::numbers::pi / 2))));
    double step = sweep / pieces;
    double k = ArcControl(step);
    for (int i = 0; i < pieces; ++i) {
        double t0 = start + step * i, t1 = t0 + step;
        PointD p0 = at(t0), p3 = at(t1);
        // The ellipse's tangent at t is (-rx sin t, ry cos t). c1 lies ahead of p0 along it and c2
        // behind p3, so neighbouring curves join smoothly.
        PointD c1{p0.x - k * rx * std::sin(t0), p0.y + k * ry * std::cos(t0)};
        PointD c2{p3.x + k * rx * std::sin(t1), p3.y - k * ry * std::cos(t1)};
        CurveTo(c1, c2, p3);
    }
}

double ParameterAngle(const RectD& box, PointD p) {
    RectD r = box.Normalized();
    double cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    double rx = r.Width() / 2, ry = r.Height() / 2;
    // Dividing by the radii turns the ellipse into a unit circle. With radii 20 and 10, a point 20
    // right of and 10 below the centre gives 45 degrees, not its plain direction of about 27. A
    // flat box skips the division.
    double dx = rx > 0 ? (p.x - cx) / rx : p.x - cx;
    double dy = ry > 0 ? (p.y - cy) / ry : p.y - cy;
    if (dx == 0 && dy == 0)
        return 0;
    return std::atan2(dy, dx);
}

}  // namespace scenara::picture::mf
