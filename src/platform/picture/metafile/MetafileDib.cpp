#include "platform/picture/metafile/MetafileDib.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "platform/RuntimeError.h"
#include "platform/picture/Decoders.h"

namespace scenara::picture::mf {

namespace {

// The pixels a record's bitmap may have for nothing; beyond them each pixel must come with a byte
// of the record's data. A bitmap is held twice while it is drawn (decoded, and as cairo's image):
// a run-length bitmap that ends at once, or one of 1 bit per pixel, would otherwise hold hundreds
// of megabytes for a few bytes of file. Larger bitmaps are decoded only where they land on the
// picture, at up to kFreeWindowPixels samples and one more for every four bytes of their data.
constexpr std::uint64_t kFreeRecordPixels = kWholeRecordPixels;
// A sample drawn takes some 13 bytes at its peak (decoded, cairo's image, its filtering).
constexpr std::uint64_t kFreeWindowPixels = 3u << 19;

constexpr std::uint32_t kRle8 = 1, kRle4 = 2;

// Reads the header's size, depth and compression; false when it is too short to say.
bool ReadShape(const RecordReader& info, BitmapShape& shape, std::uint32_t& compression,
               int& bitCount) {
    std::uint32_t size = info.U32(0);
    compression = 0;
    if (size == 12) {
        if (!info.Fits(0, 12))
            return false;
        shape.width = info.U16(4);
        shape.height = info.U16(6);
        bitCount = info.U16(10);
        shape.bottomUp = true;
    } else if (size >= 16) {
        if (!info.Fits(0, 16))
            return false;
        shape.width = info.I32(4);
        shape.height = info.I32(8);
        bitCount = info.U16(14);
        if (size >= 20)
            compression = info.U32(16);
        shape.bottomUp = shape.height > 0;
        if (shape.height < 0)
            shape.height = -shape.height;
    } else {
        return false;
    }
    return shape.width > 0 && shape.height > 0;
}

// Whether a bitmap of `pixels`, decoded whole or at `window`, is within `maxPixels` and paid for
// by its `dataBytes`; if so charges the decoding to `budget`, and is false when the budget is
// spent. A window of more samples than the data pays for (a bitmap filling a large raster) is
// lowered to as many as it pays for, in the same proportions: it is drawn less sharp.
bool Affordable(std::uint64_t pixels, SourceWindow* window, bool runLength, WorkBudget& budget,
                std::size_t maxPixels, std::size_t dataBytes) {
    std::uint64_t decoded = pixels;
    if (window) {
        if (pixels > kMaxPixels)
            return false;
        const double paid = static_cast<double>(kFreeWindowPixels + dataBytes / 4);
        const double wanted = static_cast<double>(window->columns) * window->rows;
        if (wanted > paid) {
            const double k = std::sqrt(paid / wanted);
            window->columns = std::max(1, static_cast<int>(window->columns * k));
            window->rows = std::max(1, static_cast<int>(window->rows * k));
        }
        decoded =
            static_cast<std::uint64_t>(window->columns) * static_cast<std::uint64_t>(window->rows);
    } else if (pixels > maxPixels || pixels > kFreeRecordPixels + dataBytes) {
        return false;
    }
    // Decoding, copying and scaling a pixel cost about as much as filling thirty; run-length
    // codes are walked through whatever part is kept.
    double walk = window && runLength ? 4.0 * static_cast<double>(dataBytes) : 0;
    return budget.Spend(32.0 * static_cast<double>(decoded) + walk + 64);
}

// Reads the header and checks the bitmap: Affordable() of its size.
bool Dimensions(const RecordReader& info, bool& bottomUp, std::uint32_t& compression, int& bitCount,
                WorkBudget& budget, std::size_t maxPixels, std::size_t dataBytes,
                SourceWindow* window) {
    BitmapShape shape;
    if (!ReadShape(info, shape, compression, bitCount))
        return false;
    bottomUp = shape.bottomUp;
    std::uint64_t pixels =
        static_cast<std::uint64_t>(shape.width) * static_cast<std::uint64_t>(shape.height);
    return Affordable(pixels, window, compression == kRle8 || compression == kRle4, budget,
                      maxPixels, dataBytes);
}

// The source columns and rows that sample `window`: the middle of each of its parts.
Samples SamplesOf(const SourceWindow& window) {
    Samples samples;
    auto spread = [](int from, int to, int count, std::vector<int>& out) {
        out.resize(static_cast<std::size_t>(count));
        double step = static_cast<double>(to - from) / count;
        for (int k = 0; k < count; ++k)
            out[static_cast<std::size_t>(k)] =
                std::min(to - 1, from + static_cast<int>(std::floor((k + 0.5) * step)));
    };
    spread(window.x0, window.x1, window.columns, samples.columns);
    spread(window.y0, window.y1, window.rows, samples.rows);
    return samples;
}

constexpr std::uint32_t kRgb = 0;

// Puts the fourth bytes of uncompressed 32-bit pixels into the picture's alpha.
SCENARA_PIXEL_LOOP void TakeAlpha(const std::uint8_t* bits, std::size_t size, RecordBitmap& out) {
    Picture& pic = out.picture;
    // Rows of 32-bit pixels need no padding, so the stride is exactly four bytes a pixel.
    std::size_t stride = static_cast<std::size_t>(pic.width) * 4;
    // Comparing whole rows by division avoids a product that might overflow. With too few bytes
    // the picture keeps the alpha it was decoded with.
    if (size / stride < static_cast<std::size_t>(pic.height))
        return;
    // Many 32-bit bitmaps leave the fourth byte at zero. If all of them are zero they are taken as
    // unused, since copying them would make the whole picture transparent.
    bool any = false;
    for (std::size_t i = 3; i < stride * static_cast<std::size_t>(pic.height) && !any; i += 4)
        any = bits[i] != 0;
    if (!any)
        return;
    for (int r = 0; r < pic.height; ++r) {
        // The picture's rows run from the top, so in a bottom-up bitmap of height 10 the stored
        // row 0 belongs to y = 9.
        int y = out.bottomUp ? pic.height - 1 - r : r;
        const std::uint8_t* row = bits + static_cast<std::size_t>(r) * stride;
        std::uint32_t* px =
            &pic.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(pic.width)];
        for (int x = 0; x < pic.width; ++x)
            px[x] = (px[x] & 0x00FFFFFFu) | (static_cast<std::uint32_t>(row[x * 4 + 3]) << 24);
    }
    out.hasAlpha = true;
}

// Whether any pixel of a picture decoded with its fourth bytes as alpha has one; if none has,
// they are all made opaque.
bool KeepsAlpha(Picture& pic) {
    for (std::uint32_t p : pic.pixels) {
        if (p >> 24)
            return true;
    }
    for (std::uint32_t& p : pic.pixels) p |= 0xFF000000u;
    return false;
}

std::optional<RecordBitmap> Decode(const std::uint8_t* dib, std::size_t size,
                                   std::size_t pixelsOffset, bool bottomUp,
                                   std::uint32_t compression, int bitCount,
                                   const SourceWindow* window) {
    try {
        RecordBitmap out;
        const bool alpha = bitCount == 32 && compression == kRgb;
        out.bottomUp = bottomUp;
        out.hasGaps = compression == kRle8 || compression == kRle4;
        if (window) {
            out.picture =
                DecodeDibSamples(Bytes{dib, size}, pixelsOffset, SamplesOf(*window), alpha);
            out.hasAlpha = alpha && KeepsAlpha(out.picture);
            return out;
        }
        out.picture = DecodeDib(Bytes{dib, size}, pixelsOffset);
        if (alpha && pixelsOffset > 0 && pixelsOffset < size)
            TakeAlpha(dib + pixelsOffset, size - pixelsOffset, out);
        return out;
    } catch (const RuntimeError&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<RecordBitmap> RecordDib(const RecordReader& record, std::size_t infoOffset,
                                      std::size_t infoSize, std::size_t bitsOffset,
                                      std::size_t bitsSize, WorkBudget& budget,
                                      std::size_t maxPixels, SourceWindow* window) {
    if (infoSize < 12 || !record.Fits(infoOffset, infoSize))
        return std::nullopt;
    if (!record.Fits(bitsOffset, bitsSize))
        return std::nullopt;
    RecordReader info = record.Sub(infoOffset, infoSize);
    bool bottomUp = true;
    std::uint32_t compression = 0;
    int bitCount = 0;
    if (!Dimensions(info, bottomUp, compression, bitCount, budget, maxPixels, bitsSize, window))
        return std::nullopt;
    // The bits usually follow the header and colours in the record: decode in place.
    if (bitsOffset >= infoOffset + infoSize) {
        std::size_t span = bitsOffset + bitsSize - infoOffset;
        return Decode(record.Data() + infoOffset, span, bitsOffset - infoOffset, bottomUp,
                      compression, bitCount, window);
    }
    std::vector<std::uint8_t> joined(info.Data(), info.Data() + infoSize);
    joined.insert(joined.end(), record.Data() + bitsOffset, record.Data() + bitsOffset + bitsSize);
    return Decode(joined.data(), joined.size(), infoSize, bottomUp, compression, bitCount, window);
}

std::optional<RecordBitmap> PackedDib(const RecordReader& record, std::size_t offset,
                                      WorkBudget& budget, std::size_t maxPixels,
                                      SourceWindow* window) {
    if (!record.Fits(offset, 12))
        return std::nullopt;
    RecordReader info = record.Sub(offset, record.Size() - offset);
    bool bottomUp = true;
    std::uint32_t compression = 0;
    int bitCount = 0;
    if (!Dimensions(info, bottomUp, compression, bitCount, budget, maxPixels, info.Size(), window))
        return std::nullopt;
    return Decode(info.Data(), info.Size(), 0, bottomUp, compression, bitCount, window);
}

std::optional<SourceWindow> WindowFor(const MetafileCanvas& canvas, const RectD& dest,
                                      const BitmapSource& rect,
                                      const std::optional<BitmapShape>& shape) {
    if (!shape)
        return std::nullopt;
    return canvas.WindowOf(dest, rect, *shape);
}

BitmapSource Decoded(const BitmapSource& rect, const RecordBitmap& bitmap,
                     const std::optional<SourceWindow>& window) {
    BitmapSource source = window ? MetafileCanvas::InWindow(rect, *window) : rect;
    source.picture = &bitmap.picture;
    source.hasGaps = bitmap.hasGaps;
    return source;
}

std::optional<BitmapShape> RecordDibShape(const RecordReader& record, std::size_t infoOffset,
                                          std::size_t infoSize) {
    if (infoSize < 12 || !record.Fits(infoOffset, infoSize))
        return std::nullopt;
    BitmapShape shape;
    std::uint32_t compression = 0;
    int bitCount = 0;
    if (!ReadShape(record.Sub(infoOffset, infoSize), shape, compression, bitCount))
        return std::nullopt;
    return shape;
}

std::optional<BitmapShape> PackedDibShape(const RecordReader& record, std::size_t offset) {
    if (!record.Fits(offset, 12))
        return std::nullopt;
    return RecordDibShape(record, offset, record.Size() - offset);
}

std::optional<BitmapShape> Bitmap16Shape(const RecordReader& record, std::size_t offset) {
    if (!record.Fits(offset, 10) || record.I16(offset + 2) <= 0 || record.I16(offset + 4) <= 0)
        return std::nullopt;
    return BitmapShape{record.I16(offset + 2), record.I16(offset + 4), false};
}

std::optional<RecordBitmap> Bitmap16(const RecordReader& record, std::size_t offset,
                                     Color foreground, Color background, WorkBudget& budget,
                                     std::size_t maxPixels, SourceWindow* window) {
    if (!record.Fits(offset, 10))
        return std::nullopt;
    int width = record.I16(offset + 2);
    int height = record.I16(offset + 4);
    int widthBytes = record.I16(offset + 6);
    int planes = record.U8(offset + 8);
    int bits = record.U8(offset + 9);
    if (width <= 0 || height <= 0 || widthBytes <= 0 || planes != 1)
        return std::nullopt;
    if (bits != 1 && bits != 24 && bits != 32)
        return std::nullopt;
    if (static_cast<long long>(width) * bits > static_cast<long long>(widthBytes) * 8)
        return std::nullopt;
    std::size_t data = offset + 10;
    if (!record.Fits(data, static_cast<std::size_t>(height), static_cast<std::size_t>(widthBytes)))
        return std::nullopt;
    if (window && (window->x1 > width || window->y1 > height))
        return std::nullopt;
    std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    std::size_t dataBytes = static_cast<std::size_t>(height) * static_cast<std::size_t>(widthBytes);
    if (!Affordable(pixels, window, false, budget, maxPixels, dataBytes))
        return std::nullopt;
    Samples samples;
    if (window) {
        samples = SamplesOf(*window);
    } else {
        for (int x = 0; x < width; ++x) samples.columns.push_back(x);
        for (int y = 0; y < height; ++y) samples.rows.push_back(y);
    }
    RecordBitmap out;
    try {
        out.picture = AllocateClearPicture(static_cast<std::int64_t>(samples.columns.size()),
                                           static_cast<std::int64_t>(samples.rows.size()));
    } catch (const RuntimeError&) {
        return std::nullopt;
    }
    out.bottomUp = false;
    std::size_t columns = samples.columns.size();
    for (std::size_t r = 0; r < samples.rows.size(); ++r) {
        std::size_t row =
            data + static_cast<std::size_t>(samples.rows[r]) * static_cast<std::size_t>(widthBytes);
        for (std::size_t c = 0; c < columns; ++c) {
            auto x = static_cast<std::size_t>(samples.columns[c]);
            std::uint32_t v;
            if (bits == 1) {
                bool set = record.U8(row + x / 8) & (0x80 >> (x % 8));
                v = OpaquePixel(set ? background : foreground);
            } else {
                std::size_t p = row + x * static_cast<std::size_t>(bits / 8);
                v = 0xFF000000u | (static_cast<std::uint32_t>(record.U8(p + 2)) << 16) |
                    (static_cast<std::uint32_t>(record.U8(p + 1)) << 8) | record.U8(p);
            }
            out.picture.pixels[r * columns + c] = v;
        }
    }
    return out;
}

SCENARA_PIXEL_LOOP SurfaceRef ImageOf(const Picture& picture, bool opaque, bool premultiplied,
                                      std::uint32_t (*change)(std::uint32_t, std::uint32_t),
                                      std::uint32_t changeArg) {
    SurfaceRef image = NewImage(picture.width, picture.height);
    if (!image)
        return nullptr;
    for (int y = 0; y < picture.height; ++y) {
        std::uint32_t* row = ImageRow(image.get(), y);
        for (int x = 0; x < picture.width; ++x) {
            std::uint32_t v = change ? change(picture.At(x, y), changeArg) : picture.At(x, y);
            std::uint32_t a = v >> 24;
            if (opaque || a == 255) {
                row[x] = v | 0xFF000000u;
            } else if (premultiplied) {
                std::uint32_t r = std::min((v >> 16) & 0xFF, a), g = std::min((v >> 8) & 0xFF, a),
                              b = std::min(v & 0xFF, a);
                row[x] = (a << 24) | (r << 16) | (g << 8) | b;
            } else {
                std::uint32_t r = ((v >> 16) & 0xFF) * a / 255, g = ((v >> 8) & 0xFF) * a / 255,
                              b = (v & 0xFF) * a / 255;
                row[x] = (a << 24) | (r << 16) | (g << 8) | b;
            }
        }
    }
    cairo_surface_mark_dirty(image.get());
    return image;
}

SurfaceRef PatternSurface(const Picture& picture) {
    if (picture.Empty())
        return nullptr;
    return ImageOf(picture, true);
}

}  // namespace scenara::picture::mf
