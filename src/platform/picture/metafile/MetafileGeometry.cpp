#include "platform/picture/metafile/MetafileGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace scenara::picture::mf {

namespace {

// The distance of a cubic's control points from the ends, for a unit circle's arc of `angle`.
double ArcControl(double angle) {
    return 4.0 / 3.0 * std::tan(angle / 4.0);
}

}  // namespace

RectD RectD::normalized() const {
    return {std::min(left, right), std::min(top, bottom), std::max(left, right),
            std::max(top, bottom)};
}

double Affine::meanScale() const {
    return std::sqrt(std::fabs(determinant()));
}

bool Affine::isFinite() const {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) &&
           std::isfinite(e) && std::isfinite(f);
}

bool Affine::isInvertible() const {
    double det = determinant();
    return isFinite() && std::isfinite(det) && std::fabs(det) > 1e-300;
}

Affine Affine::inverted() const {
    if (!isInvertible())
        return {};
    double det = determinant();
    Affine r;
    r.a = d / det;
    r.b = -b / det;
    r.c = -c / det;
    r.d = a / det;
    r.e = -(r.a * e + r.c * f);
    r.f = -(r.b * e + r.d * f);
    return r;
}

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

void DevicePath::moveTo(PointD p) {
    if (!room(1))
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

void DevicePath::lineTo(PointD p) {
    if (!hasCurrent_) {
        moveTo(p);
        return;
    }
    if (!room(1))
        return;
    if (!ops_.empty() && ops_.back() == Op::Close) {
        ops_.push_back(Op::Move);
        points_.push_back(current_);
    }
    ops_.push_back(Op::Line);
    points_.push_back(p);
    current_ = p;
}

void DevicePath::curveTo(PointD c1, PointD c2, PointD end) {
    if (!hasCurrent_)
        moveTo(c1);
    if (!room(4))
        return;
    if (!ops_.empty() && ops_.back() == Op::Close) {
        ops_.push_back(Op::Move);
        points_.push_back(current_);
    }
    ops_.push_back(Op::Curve);
    points_.push_back(c1);
    points_.push_back(c2);
    points_.push_back(end);
    ++curves_;
    current_ = end;
}

void DevicePath::close() {
    if (!hasCurrent_ || ops_.empty() || ops_.back() == Op::Close)
        return;
    ops_.push_back(Op::Close);
    current_ = figureStart_;
}

void DevicePath::append(const DevicePath& other) {
    std::size_t i = 0;
    for (Op op : other.ops_) {
        switch (op) {
            case Op::Move:
                moveTo(other.points_[i++]);
                break;
            case Op::Line:
                lineTo(other.points_[i++]);
                break;
            case Op::Curve:
                curveTo(other.points_[i], other.points_[i + 1], other.points_[i + 2]);
                i += 3;
                break;
            case Op::Close:
                close();
                break;
        }
    }
}

void DevicePath::clear() {
    *this = DevicePath();
}

RectD DevicePath::bounds() const {
    if (points_.empty())
        return {};
    RectD r{points_[0].x, points_[0].y, points_[0].x, points_[0].y};
    for (const PointD& p : points_) {
        r.left = std::min(r.left, p.x);
        r.top = std::min(r.top, p.y);
        r.right = std::max(r.right, p.x);
        r.bottom = std::max(r.bottom, p.y);
    }
    return r;
}

double DevicePath::polygonLength(double maxSegment) const {
    double length = 0;
    PointD last{};
    PointD start{};
    std::size_t i = 0;
    auto step = [&](PointD p) {
        length += std::min(maxSegment, std::hypot(p.x - last.x, p.y - last.y));
        last = p;
    };
    for (Op op : ops_) {
        switch (op) {
            case Op::Move:
                last = start = points_[i++];
                break;
            case Op::Line:
                step(points_[i++]);
                break;
            case Op::Curve:
                step(points_[i]);
                step(points_[i + 1]);
                step(points_[i + 2]);
                i += 3;
                break;
            case Op::Close:
                step(start);
                break;
        }
    }
    return length;
}

double DevicePath::verticalSpan(double maxSegment) const {
    double span = 0;
    PointD last{};
    PointD start{};
    std::size_t i = 0;
    auto step = [&](PointD p) {
        span += std::min(maxSegment, std::fabs(p.y - last.y));
        last = p;
    };
    for (Op op : ops_) {
        switch (op) {
            case Op::Move:
                last = start = points_[i++];
                break;
            case Op::Line:
                step(points_[i++]);
                break;
            case Op::Curve:
                step(points_[i]);
                step(points_[i + 1]);
                step(points_[i + 2]);
                i += 3;
                break;
            case Op::Close:
                step(start);
                break;
        }
    }
    return span;
}

std::vector<DevicePath> DevicePath::pieces(std::size_t maxPoints) const {
    std::vector<DevicePath> out(1);
    std::size_t i = 0;
    PointD start{}, last{};
    for (Op op : ops_) {
        if (out.back().pointCount() >= maxPoints && op != Op::Move && op != Op::Close) {
            out.emplace_back();
            out.back().moveTo(last);
        }
        DevicePath& piece = out.back();
        switch (op) {
            case Op::Move:
                piece.moveTo(start = last = points_[i++]);
                break;
            case Op::Line:
                piece.lineTo(last = points_[i++]);
                break;
            case Op::Curve:
                piece.curveTo(points_[i], points_[i + 1], points_[i + 2]);
                last = points_[i + 2];
                i += 3;
                break;
            case Op::Close:
                // A figure that began in an earlier piece is closed by a line to its start.
                if (piece.points_.empty() || piece.figureStart_.x != start.x ||
                    piece.figureStart_.y != start.y)
                    piece.lineTo(start);
                else
                    piece.close();
                last = start;
                break;
        }
    }
    return out;
}

void DevicePath::transform(const Affine& m) {
    for (PointD& p : points_) p = ShapeBuilder::Clamp(m.apply(p));
    current_ = ShapeBuilder::Clamp(m.apply(current_));
    figureStart_ = ShapeBuilder::Clamp(m.apply(figureStart_));
}

void DevicePath::emit(cairo_t* cr) const {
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

DevicePath DevicePath::flattened() const {
    DevicePath out;
    std::size_t i = 0;
    PointD last{};
    for (Op op : ops_) {
        switch (op) {
            case Op::Move:
                out.moveTo(last = points_[i++]);
                break;
            case Op::Line:
                out.lineTo(last = points_[i++]);
                break;
            case Op::Curve: {
                PointD p0 = last, p1 = points_[i], p2 = points_[i + 1], p3 = points_[i + 2];
                i += 3;
                constexpr int kSteps = 16;
                for (int s = 1; s <= kSteps; ++s) {
                    double t = s / static_cast<double>(kSteps), u = 1 - t;
                    double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
                    out.lineTo({w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x,
                                w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y});
                }
                last = p3;
                break;
            }
            case Op::Close:
                out.close();
                break;
        }
    }
    return out;
}

PointD ShapeBuilder::Clamp(PointD p) {
    auto clamp = [](double v) {
        if (!std::isfinite(v))
            return v > 0 ? kLimit : (v < 0 ? -kLimit : 0.0);
        return std::clamp(v, -kLimit, kLimit);
    };
    return {clamp(p.x), clamp(p.y)};
}

void ShapeBuilder::rectangle(const RectD& r) {
    moveTo({r.left, r.top});
    lineTo({r.right, r.top});
    lineTo({r.right, r.bottom});
    lineTo({r.left, r.bottom});
    close();
}

void ShapeBuilder::ellipse(const RectD& r) {
    arc(r, 0, 2 * std::numbers::pi, false);
    close();
}

void ShapeBuilder::roundRect(const RectD& box, double cornerWidth, double cornerHeight) {
    RectD r = box.normalized();
    double rx = std::min(std::fabs(cornerWidth) / 2, r.width() / 2);
    double ry = std::min(std::fabs(cornerHeight) / 2, r.height() / 2);
    if (rx <= 0 || ry <= 0) {
        rectangle(r);
        return;
    }
    constexpr double kHalfPi = std::numbers::pi / 2;
    moveTo({r.left + rx, r.top});
    lineTo({r.right - rx, r.top});
    arc({r.right - 2 * rx, r.top, r.right, r.top + 2 * ry}, -kHalfPi, kHalfPi, true);
    lineTo({r.right, r.bottom - ry});
    arc({r.right - 2 * rx, r.bottom - 2 * ry, r.right, r.bottom}, 0, kHalfPi, true);
    lineTo({r.left + rx, r.bottom});
    arc({r.left, r.bottom - 2 * ry, r.left + 2 * rx, r.bottom}, kHalfPi, kHalfPi, true);
    lineTo({r.left, r.top + ry});
    arc({r.left, r.top, r.left + 2 * rx, r.top + 2 * ry}, std::numbers::pi, kHalfPi, true);
    close();
}

void ShapeBuilder::arc(const RectD& box, double start, double sweep, bool connect) {
    RectD r = box.normalized();
    double cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    double rx = r.width() / 2, ry = r.height() / 2;
    if (!std::isfinite(start) || !std::isfinite(sweep))
        return;
    sweep = std::clamp(sweep, -2 * std::numbers::pi, 2 * std::numbers::pi);
    auto at = [&](double t) { return PointD{cx + rx * std::cos(t), cy + ry * std::sin(t)}; };
    if (connect)
        lineTo(at(start));
    else
        moveTo(at(start));
    int pieces =
        std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (std::numbers::pi / 2))));
    double step = sweep / pieces;
    double k = ArcControl(step);
    for (int i = 0; i < pieces; ++i) {
        double t0 = start + step * i, t1 = t0 + step;
        PointD p0 = at(t0), p3 = at(t1);
        PointD c1{p0.x - k * rx * std::sin(t0), p0.y + k * ry * std::cos(t0)};
        PointD c2{p3.x + k * rx * std::sin(t1), p3.y - k * ry * std::cos(t1)};
        curveTo(c1, c2, p3);
    }
}

double ParameterAngle(const RectD& box, PointD p) {
    RectD r = box.normalized();
    double cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    double rx = r.width() / 2, ry = r.height() / 2;
    double dx = rx > 0 ? (p.x - cx) / rx : p.x - cx;
    double dy = ry > 0 ? (p.y - cy) / ry : p.y - cy;
    if (dx == 0 && dy == 0)
        return 0;
    return std::atan2(dy, dx);
}

}  // namespace scenara::picture::mf
