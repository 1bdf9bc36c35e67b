#pragma once

#include <cstddef>
#include <optional>

#include "platform/Picture.h"
#include "platform/picture/metafile/MetafileObjects.h"
#include "platform/picture/metafile/MetafileReader.h"

// Bitmaps held inside metafile records: device-independent bitmaps (their header, colour table
// and bits, checked against the record) and the old device-dependent bitmaps of WMF.
namespace scenara::picture::mf {

// The largest bitmap a record may hold, in pixels: larger ones are skipped with their record.
inline constexpr std::size_t kMaxRecordBitmapPixels = 1u << 24;
// The largest bitmap of a pattern brush.
inline constexpr std::size_t kMaxPatternPixels = 1u << 20;

struct RecordBitmap {
    Picture picture;
    bool bottomUp = true;  // rows stored from the bottom, as the record's source y counts them
    // Pixels the bitmap leaves out (run-length codes that skip) are transparent.
    bool hasGaps = false;
    // A 32-bit bitmap whose fourth bytes are not all 0: the picture's alpha holds them
    // (premultiplied, as GDI's alpha blending takes them).
    bool hasAlpha = false;
};

// The DIB whose BITMAPINFO is [infoOffset, infoOffset + infoSize) of the record and whose bits
// are [bitsOffset, bitsOffset + bitsSize); nothing when it does not fit, is larger than
// `maxPixels`, does not decode, or the budget is spent. Decoding is charged to `budget`.
std::optional<RecordBitmap> RecordDib(const RecordReader& record, std::size_t infoOffset,
                                      std::size_t infoSize, std::size_t bitsOffset,
                                      std::size_t bitsSize, WorkBudget& budget,
                                      std::size_t maxPixels = kMaxRecordBitmapPixels);

// A packed DIB (header, colours, bits) from `offset` to the record's end.
std::optional<RecordBitmap> PackedDib(const RecordReader& record, std::size_t offset,
                                      WorkBudget& budget,
                                      std::size_t maxPixels = kMaxRecordBitmapPixels);

// A WMF Bitmap16 at `offset`: 1 bit per pixel (in the text and background colours), 24 or 32.
std::optional<RecordBitmap> Bitmap16(const RecordReader& record, std::size_t offset,
                                     Color foreground, Color background, WorkBudget& budget,
                                     std::size_t maxPixels = kMaxRecordBitmapPixels);

// The premultiplied cairo image of a picture. `opaque` ignores the picture's alpha, as the
// copying records do; `premultiplied` takes its pixels as already premultiplied.
SurfaceRef ImageOf(const Picture& picture, bool opaque, bool premultiplied = false);

// The image of a picture for a pattern brush, its pixels made opaque.
SurfaceRef PatternSurface(const Picture& picture);

}  // namespace scenara::picture::mf
