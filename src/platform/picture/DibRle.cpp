/*
 * Expands run-length codes straight into the picture. DecodeRle reads a pair of bytes at a time,
 * as a run, an escape or the start of literal pixels, and passes the result to Painter, which
 * keeps the position. The bounds are split between them: DecodeRle guards reads from the data,
 * Painter guards writes to the picture.
 */
#include "platform/picture/Dib.h"

namespace scenara::picture::dib {

namespace {

// Paints pixel by pixel from the bottom row up, dropping what falls outside the picture.
class Painter {
  public:
    explicit Painter(Picture& pic) : pic_(pic) {}

    // The position moves on even when a pixel is dropped, so an overlong run does not wrap: at
    // width 4, a run of 6 loses its last two pixels. Upper bounds are enough, since the position
    // starts at 0 and moves only by amounts that are not negative.
    void Put(std::uint32_t colour) {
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
    // 64 bits, so that no stream of runs overflows the position, and the index in Put is computed
    // in 64 bits too.
    std::int64_t x_ = 0;
    std::int64_t y_ = 0;
};

std::uint32_t Rgb(const std::uint8_t* p) {
    return 0xFF000000u | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

}  // namespace

void DecodeRle(const Header& h, const Palette& palette, Bytes data, Picture& out) {
    Painter paint(out);
    const std::uint8_t* p = data.data;
    const std::uint8_t* const end = data.data + data.size;
    const std::size_t pixelBytes = h.coding == Coding::Rle24 ? 3 : 1;
    // A single byte left over cannot form a code and is ignored.
    while (end - p >= 2 && !paint.Done()) {
        const unsigned count = p[0];
        const unsigned code = p[1];
        if (count > 0) {  // a run of one colour, or for RLE4 of two alternating ones
            if (h.coding == Coding::Rle24) {
                if (end - p < 4)
                    break;
                const std::uint32_t colour = Rgb(p + 1);
                p += 4;
                for (unsigned i = 0; i < count; ++i) paint.Put(colour);
            } else {
                p += 2;
                for (unsigned i = 0; i < count; ++i) {
                    // For RLE4, a count of 5 with code 0x3A paints 3, A, 3, A, 3.
                    const unsigned index =
                        h.coding == Coding::Rle8 ? code : (i & 1 ? code & 0xF : code >> 4);
                    paint.Put(palette[index]);
                }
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
            // Five literal pixels take 3 bytes in RLE4, 5 in RLE8 and 15 in RLE24, each followed
            // by one byte of padding.
            const std::size_t bytes = h.coding == Coding::Rle4 ? (code + 1) / 2 : code * pixelBytes;
            const std::size_t have = static_cast<std::size_t>(end - p);
            // When the data is cut short, the literal pixels that are wholly there are still
            // painted before decoding stops.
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
            // Checked before moving on, so `p` never passes the end.
            if (bytes + (bytes & 1) > have)
                break;
            p += bytes + (bytes & 1);
        }
    }
}

}  // namespace scenara::picture::dib
