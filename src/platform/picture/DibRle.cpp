/*
 * Turns the run-length codes of a 4-, 8- or 24-bit bitmap into 32-bit pixels. One loop, WalkRle,
 * reads the codes and checks them against the data's end, while the painter it is given holds the
 * position and decides which pixels to store: Painter keeps the whole picture, SamplePainter the
 * chosen columns and rows. Both count y from the bottom row. Pixels that no code reaches keep what
 * the caller put there, so the picture has to be cleared first.
 */
#include "platform/picture/Dib.h"

#include <algorithm>
#include <vector>

namespace scenara::picture::dib {

namespace {

// Paints pixel by pixel from the bottom row up, dropping what falls outside the picture.
class Painter {
  public:
    explicit Painter(Picture& pic) : pic_(pic) {}

    void Run(unsigned count, std::uint32_t even, std::uint32_t odd) {
        for (unsigned i = 0; i < count; ++i) Put(i & 1 ? odd : even);
    }
    void Put(std::uint32_t colour) {
        // Codes move the position only right or up, so the upper bounds suffice. A run past the
        // right edge is dropped, not wrapped, as x_ keeps growing until EndOfLine.
        if (x_ < pic_.width && y_ < pic_.height)
            pic_.pixels[static_cast<std::size_t>((pic_.height - 1 - y_) * pic_.width + x_)] =
                colour;
        ++x_;
    }
    void EndOfLine() {
        x_ = 0;
        ++y_;
    }
    void Move(int dx, int dy) {
        x_ += dx;
        y_ += dy;
    }
    bool Done() const { return y_ >= pic_.height; }

  private:
    Picture& pic_;
    std::int64_t x_ = 0;
    std::int64_t y_ = 0;
};

// Paints only the pixels at the samples of a picture of `height` rows, into `out` (one pixel a
// sample): the codes are walked from the bottom row up, columns and rows ascending.
class SamplePainter {
  public:
    SamplePainter(const Samples& samples, std::int64_t height, Picture& out)
        : columns_(samples.columns), rows_(samples.rows), height_(height), out_(out) {
        FindRow();
    }

    void Put(std::uint32_t colour) {
        if (row_ >= 0 && next_ < columns_.size() && columns_[next_] == x_)
            out_.pixels[static_cast<std::size_t>(row_) * columns_.size() + next_] = colour;
        ++x_;
        Advance();
    }
    // `count` pixels, the first of `even` and the others alternately of `odd` and `even`: only
    // the sampled ones are visited.
    void Run(unsigned count, std::uint32_t even, std::uint32_t odd) {
        // With x_ at 10, a count of 4 and sampled columns 11 and 12, column 11 gets `odd` (offset
        // 1), column 12 gets `even` (offset 2), and x_ ends at 14.
        const std::int64_t end = x_ + count;
        if (row_ >= 0) {
            for (; next_ < columns_.size() && columns_[next_] < end; ++next_)
                out_.pixels[static_cast<std::size_t>(row_) * columns_.size() + next_] =
                    (columns_[next_] - x_) & 1 ? odd : even;
        }
        // On an unsampled row next_ stays behind x_ here. That does no harm, since row_ changes
        // only in EndOfLine, which resets next_, and in Move, which calls Advance.
        x_ = end;
    }
    void EndOfLine() {
        x_ = 0;
        next_ = 0;
        ++y_;
        FindRow();
    }
    void Move(int dx, int dy) {
        x_ += dx;
        y_ += dy;
        if (dy != 0)
            FindRow();
        Advance();
    }
    // Done once the codes are above the topmost sampled row.
    bool Done() const { return y_ > height_ - 1 - rows_.front(); }

  private:
    void Advance() {
        while (next_ < columns_.size() && columns_[next_] < x_) ++next_;
    }
    // Sampled rows count from the top, y_ from the bottom: with 10 rows and y_ at 2, row 7 is
    // looked for. Above the picture `top` is negative and row_ becomes -1.
    void FindRow() {
        const std::int64_t top = height_ - 1 - y_;
        auto it = std::lower_bound(rows_.begin(), rows_.end(), top);
        row_ = it != rows_.end() && *it == top ? it - rows_.begin() : -1;
    }

    const std::vector<int>& columns_;
    const std::vector<int>& rows_;
    std::int64_t height_;
    Picture& out_;
    std::int64_t x_ = 0;
    std::int64_t y_ = 0;
    std::ptrdiff_t row_ = -1;
    std::size_t next_ = 0;
};

std::uint32_t Rgb(const std::uint8_t* p) {
    return 0xFF000000u | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

template <typename Paint>
void WalkRle(const Header& h, const Palette& palette, Bytes data, Paint& paint) {
    const std::uint8_t* p = data.data;
    const std::uint8_t* const end = data.data + data.size;
    const std::size_t pixelBytes = h.coding == Coding::Rle24 ? 3 : 1;
    while (end - p >= 2 && !paint.Done()) {
        const unsigned count = p[0];
        const unsigned code = p[1];
        if (count > 0) {  // a run of one colour, or for RLE4 of two alternating ones
            if (h.coding == Coding::Rle24) {
                if (end - p < 4)
                    break;
                // The run's colour starts at the byte read as `code`: blue, then green, then red.
                const std::uint32_t colour = Rgb(p + 1);
                p += 4;
                paint.Run(count, colour, colour);
            } else {
                p += 2;
                if (h.coding == Coding::Rle8)
                    paint.Run(count, palette[code], palette[code]);
                else
                    paint.Run(count, palette[code >> 4], palette[code & 0xF]);
            }
            continue;
        }
        p += 2;
        if (code == 0) {
            paint.EndOfLine();
        } else if (code == 1) {
            break;
        } else if (code == 2) {
            if (end - p < 2)
                break;
            paint.Move(p[0], p[1]);
            p += 2;
        } else {  // `code` literal pixels, padded to a 16-bit boundary
            // Five RLE4 pixels take 3 bytes and one of padding, so p moves by 4. `usable` lets a
            // block that is cut short still paint the pixels whose bytes are there.
            const std::size_t bytes = h.coding == Coding::Rle4 ? (code + 1) / 2 : code * pixelBytes;
            const std::size_t have = static_cast<std::size_t>(end - p);
            const std::size_t usable = bytes < have ? bytes : have;
            for (unsigned i = 0; i < code; ++i) {
                std::uint32_t colour;
                if (h.coding == Coding::Rle24) {
                    if (3 * i + 3 > usable)
                        break;
                    colour = Rgb(p + 3 * i);
                } else if (h.coding == Coding::Rle8) {
                    if (i >= usable)
                        break;
                    colour = palette[p[i]];
                } else {
                    if (i / 2 >= usable)
                        break;
                    colour = palette[i & 1 ? p[i / 2] & 0xF : p[i / 2] >> 4];
                }
                paint.Put(colour);
            }
            // Unlike the breaks in the loop above, this one ends the whole walk, before p could
            // pass `end`.
            if (bytes + (bytes & 1) > have)
                break;
            p += bytes + (bytes & 1);
        }
    }
}

}  // namespace

void DecodeRle(const Header& h, const Palette& palette, Bytes data, Picture& out) {
    Painter paint(out);
    WalkRle(h, palette, data, paint);
}

void DecodeRleSamples(const Header& h, const Palette& palette, Bytes data, const Samples& samples,
                      Picture& out) {
    // The height is the header's, because `out` has only as many rows as were sampled.
    SamplePainter paint(samples, h.height, out);
    WalkRle(h, palette, data, paint);
}

}  // namespace scenara::picture::dib
