#include "platform/picture/metafile/MetafileDib.h"

#include <cairo.h>

#include <algorithm>
#include <new>
#include <vector>

#include "platform/RuntimeError.h"
#include "platform/picture/Decoders.h"

namespace scenara::picture::mf {

namespace {

// The pixels a record's bitmap may have for nothing; beyond them each pixel must come with a byte
// of the record's data. A bitmap is held three times while it is drawn (decoded, as cairo's
// image, and a copy for a raster operation): a run-length bitmap that ends at once, or one of 1
// bit per pixel, would otherwise hold hundreds of megabytes for a few bytes of file.
constexpr std::uint64_t kFreeRecordPixels = 1u << 21;

// Reads the header's depth and compression and whether the rows go from the bottom; false when
// the header is too short to say, the bitmap has more than `maxPixels`, or more than its
// `dataBytes` pay for. Otherwise charges the decoding to `budget`, and is false when the budget
// is spent.
bool Dimensions(const RecordReader& info, bool& bottomUp, std::uint32_t& compression, int& bitCount,
                WorkBudget& budget, std::size_t maxPixels, std::size_t dataBytes) {
    std::uint32_t size = info.U32(0);
    std::int64_t width, height;
    compression = 0;
    if (size == 12) {
        if (!info.Fits(0, 12))
            return false;
        width = info.U16(4);
        height = info.U16(6);
        bitCount = info.U16(10);
        bottomUp = true;
    } else if (size >= 16) {
        if (!info.Fits(0, 16))
            return false;
        width = info.I32(4);
        height = info.I32(8);
        bitCount = info.U16(14);
        if (size >= 20)
            compression = info.U32(16);
        bottomUp = height > 0;
        if (height < 0)
            height = -height;
    } else {
        return false;
    }
    if (width <= 0 || height <= 0)
        return false;
    std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    if (pixels > maxPixels || pixels > kFreeRecordPixels + dataBytes)
        return false;
    // Decoding, copying and scaling a pixel cost about as much as filling thirty.
    return budget.Spend(32.0 * static_cast<double>(pixels) + 64);
}

constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2;

// Puts the fourth bytes of uncompressed 32-bit pixels into the picture's alpha.
SCENARA_PIXEL_LOOP void TakeAlpha(const std::uint8_t* bits, std::size_t size, RecordBitmap& out) {
    Picture& pic = out.picture;
    std::size_t stride = static_cast<std::size_t>(pic.width) * 4;
    if (size / stride < static_cast<std::size_t>(pic.height))
        return;
    bool any = false;
    for (std::size_t i = 3; i < stride * static_cast<std::size_t>(pic.height) && !any; i += 4)
        any = bits[i] != 0;
    if (!any)
        return;
    for (int r = 0; r < pic.height; ++r) {
        int y = out.bottomUp ? pic.height - 1 - r : r;
        const std::uint8_t* row = bits + static_cast<std::size_t>(r) * stride;
        std::uint32_t* px =
            &pic.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(pic.width)];
        for (int x = 0; x < pic.width; ++x)
            px[x] = (px[x] & 0x00FFFFFFu) | (static_cast<std::uint32_t>(row[x * 4 + 3]) << 24);
    }
    out.hasAlpha = true;
}

std::optional<RecordBitmap> Decode(const std::uint8_t* dib, std::size_t size,
                                   std::size_t pixelsOffset, bool bottomUp,
                                   std::uint32_t compression, int bitCount) {
    try {
        RecordBitmap out;
        out.picture = DecodeDib(Bytes{dib, size}, pixelsOffset);
        out.bottomUp = bottomUp;
        out.hasGaps = compression == kRle8 || compression == kRle4;
        if (bitCount == 32 && compression == kRgb && pixelsOffset > 0 && pixelsOffset < size)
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
                                      std::size_t maxPixels) {
    if (infoSize < 12 || !record.Fits(infoOffset, infoSize))
        return std::nullopt;
    if (!record.Fits(bitsOffset, bitsSize))
        return std::nullopt;
    RecordReader info = record.Sub(infoOffset, infoSize);
    bool bottomUp = true;
    std::uint32_t compression = 0;
    int bitCount = 0;
    if (!Dimensions(info, bottomUp, compression, bitCount, budget, maxPixels, bitsSize))
        return std::nullopt;
    // The bits usually follow the header and colours in the record: decode in place.
    if (bitsOffset >= infoOffset + infoSize) {
        std::size_t span = bitsOffset + bitsSize - infoOffset;
        return Decode(record.Data() + infoOffset, span, bitsOffset - infoOffset, bottomUp,
                      compression, bitCount);
    }
    std::vector<std::uint8_t> joined(info.Data(), info.Data() + infoSize);
    joined.insert(joined.end(), record.Data() + bitsOffset, record.Data() + bitsOffset + bitsSize);
    return Decode(joined.data(), joined.size(), infoSize, bottomUp, compression, bitCount);
}

std::optional<RecordBitmap> PackedDib(const RecordReader& record, std::size_t offset,
                                      WorkBudget& budget, std::size_t maxPixels) {
    if (!record.Fits(offset, 12))
        return std::nullopt;
    RecordReader info = record.Sub(offset, record.Size() - offset);
    bool bottomUp = true;
    std::uint32_t compression = 0;
    int bitCount = 0;
    if (!Dimensions(info, bottomUp, compression, bitCount, budget, maxPixels, info.Size()))
        return std::nullopt;
    return Decode(info.Data(), info.Size(), 0, bottomUp, compression, bitCount);
}

std::optional<RecordBitmap> Bitmap16(const RecordReader& record, std::size_t offset,
                                     Color foreground, Color background, WorkBudget& budget,
                                     std::size_t maxPixels) {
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
    double pixels = static_cast<double>(width) * height;
    if (pixels > static_cast<double>(maxPixels) || !budget.Spend(32 * pixels + 64))
        return std::nullopt;
    RecordBitmap out;
    try {
        out.picture = AllocatePicture(width, height);
    } catch (const RuntimeError&) {
        return std::nullopt;
    }
    out.bottomUp = false;
    for (int y = 0; y < height; ++y) {
        std::size_t row = data + static_cast<std::size_t>(y) * static_cast<std::size_t>(widthBytes);
        for (int x = 0; x < width; ++x) {
            std::uint32_t v;
            if (bits == 1) {
                bool set = record.U8(row + static_cast<std::size_t>(x / 8)) & (0x80 >> (x % 8));
                v = OpaquePixel(set ? background : foreground);
            } else {
                std::size_t p =
                    row + static_cast<std::size_t>(x) * static_cast<std::size_t>(bits / 8);
                v = 0xFF000000u | (static_cast<std::uint32_t>(record.U8(p + 2)) << 16) |
                    (static_cast<std::uint32_t>(record.U8(p + 1)) << 8) | record.U8(p);
            }
            out.picture.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                               static_cast<std::size_t>(x)] = v;
        }
    }
    return out;
}

SCENARA_PIXEL_LOOP SurfaceRef ImageOf(const Picture& picture, bool opaque, bool premultiplied) {
    SurfaceRef image = NewImage(picture.width, picture.height);
    if (!image)
        return nullptr;
    for (int y = 0; y < picture.height; ++y) {
        std::uint32_t* row = ImageRow(image.get(), y);
        for (int x = 0; x < picture.width; ++x) {
            std::uint32_t v = picture.At(x, y);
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
