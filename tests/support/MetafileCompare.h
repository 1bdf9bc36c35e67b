#pragma once

// Comparing a metafile rendering with a reference rendering made by another program. The two
// differ in size, fonts and anti-aliasing, so both are trimmed of their white margins, scaled
// to the same small grid (the reference's proportions, kGridSide pixels on its longer side) by
// averaging, softened by a 3 x 3 box blur so that a line one pixel off still meets its twin, and
// compared by the correlation of their red, green and blue values: 1 for the same picture, about
// 0 for unrelated ones, 0 for a blank picture.

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Picture.h"

namespace scenara::test {

inline constexpr int kGridSide = 64;

// A PNG file as a Picture (0xAARRGGBB); empty when it cannot be read.
inline Picture LoadPng(const std::string& path) {
    Picture out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return out;
    // BGRA bytes are 0xAARRGGBB words on a little-endian machine, as Picture holds them.
    image.format = PNG_FORMAT_BGRA;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(image.width) * image.height);
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return out;
    }
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.pixels.assign(pixels.begin(), pixels.end());
    return out;
}

// Writes a picture as a PNG (to look at a rendering beside its reference).
inline bool SavePng(const Picture& picture, const std::string& path) {
    if (picture.Empty())
        return false;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_BGRA;
    return png_image_write_to_file(&image, path.c_str(), 0, picture.pixels.data(), 0, nullptr) != 0;
}

// A picture's red, green and blue as floats, composed onto white.
struct Rgb {
    int width = 0;
    int height = 0;
    std::vector<float> values;  // 3 per pixel

    float at(int x, int y, int c) const {
        return values[(static_cast<std::size_t>(y) * width + x) * 3 + c];
    }
};

inline Rgb OnWhite(const Picture& p) {
    Rgb out{p.width, p.height, {}};
    out.values.reserve(p.pixels.size() * 3);
    for (std::uint32_t v : p.pixels) {
        float a = static_cast<float>(v >> 24) / 255.0f;
        for (int shift : {16, 8, 0}) {
            float c = static_cast<float>((v >> shift) & 0xFF);
            out.values.push_back(c * a + 255.0f * (1 - a));
        }
    }
    return out;
}

struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
    bool empty() const { return right <= left || bottom <= top; }
};

// The smallest box that holds every pixel darker than near-white in any channel.
inline Box InkBox(const Rgb& p) {
    Box b{p.width, p.height, 0, 0};
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            if (p.at(x, y, 0) < 245 || p.at(x, y, 1) < 245 || p.at(x, y, 2) < 245) {
                b.left = std::min(b.left, x);
                b.top = std::min(b.top, y);
                b.right = std::max(b.right, x + 1);
                b.bottom = std::max(b.bottom, y + 1);
            }
        }
    }
    return b;
}

// The box of `p` averaged onto a grid of w x h cells.
inline Rgb Resample(const Rgb& p, const Box& box, int w, int h) {
    Rgb out{w, h, std::vector<float>(static_cast<std::size_t>(w) * h * 3, 0.0f)};
    double sx = static_cast<double>(box.right - box.left) / w;
    double sy = static_cast<double>(box.bottom - box.top) / h;
    for (int gy = 0; gy < h; ++gy) {
        double y0 = box.top + gy * sy, y1 = y0 + sy;
        for (int gx = 0; gx < w; ++gx) {
            double x0 = box.left + gx * sx, x1 = x0 + sx;
            double sum[3] = {0, 0, 0}, weight = 0;
            int yEnd = std::min(box.bottom, static_cast<int>(std::ceil(y1)));
            int xEnd = std::min(box.right, static_cast<int>(std::ceil(x1)));
            for (int y = static_cast<int>(std::floor(y0)); y < yEnd; ++y) {
                double wy = std::min(y1, y + 1.0) - std::max(y0, static_cast<double>(y));
                for (int x = static_cast<int>(std::floor(x0)); x < xEnd; ++x) {
                    double wx = std::min(x1, x + 1.0) - std::max(x0, static_cast<double>(x));
                    double k = wx * wy;
                    if (k <= 0)
                        continue;
                    for (int c = 0; c < 3; ++c) sum[c] += k * p.at(x, y, c);
                    weight += k;
                }
            }
            for (int c = 0; c < 3; ++c)
                out.values[(static_cast<std::size_t>(gy) * w + gx) * 3 + c] =
                    static_cast<float>(weight > 0 ? sum[c] / weight : 255.0);
        }
    }
    return out;
}

inline Rgb Blur(const Rgb& p) {
    Rgb out = p;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                int n = 0;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        int xx = x + dx, yy = y + dy;
                        if (xx < 0 || yy < 0 || xx >= p.width || yy >= p.height)
                            continue;
                        sum += p.at(xx, yy, c);
                        ++n;
                    }
                }
                out.values[(static_cast<std::size_t>(y) * p.width + x) * 3 + c] =
                    static_cast<float>(sum / n);
            }
        }
    }
    return out;
}

inline double Correlation(const Rgb& a, const Rgb& b) {
    double ma = 0, mb = 0;
    std::size_t n = a.values.size();
    for (std::size_t i = 0; i < n; ++i) ma += a.values[i], mb += b.values[i];
    ma /= static_cast<double>(n);
    mb /= static_cast<double>(n);
    double sab = 0, saa = 0, sbb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        double da = a.values[i] - ma, db = b.values[i] - mb;
        sab += da * db;
        saa += da * da;
        sbb += db * db;
    }
    if (saa <= 0 || sbb <= 0)
        return 0;
    return sab / std::sqrt(saa * sbb);
}

// The similarity of a rendering with its reference, as described at the top: -1 to 1.
inline double Similarity(const Picture& rendering, const Picture& reference) {
    Rgb ours = OnWhite(rendering), theirs = OnWhite(reference);
    Box ob = InkBox(ours), tb = InkBox(theirs);
    if (ob.empty() || tb.empty())
        return 0;
    int tw = tb.right - tb.left, th = tb.bottom - tb.top;
    double scale = static_cast<double>(kGridSide) / std::max(tw, th);
    int w = std::max(1, static_cast<int>(std::lround(tw * scale)));
    int h = std::max(1, static_cast<int>(std::lround(th * scale)));
    return Correlation(Blur(Resample(ours, ob, w, h)), Blur(Resample(theirs, tb, w, h)));
}

}  // namespace scenara::test
