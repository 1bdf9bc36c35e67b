#pragma once

#include <cstddef>
#include <optional>

#include "platform/Picture.h"
#include "platform/picture/metafile/MetafileCanvas.h"
#include "platform/picture/metafile/MetafileObjects.h"
#include "platform/picture/metafile/MetafileReader.h"

// Bitmaps held inside metafile records: device-independent bitmaps (their header, colour table
// and bits, checked against the record) and the old device-dependent bitmaps of WMF.
namespace scenara::picture::mf {

// The largest bitmap a record may hold, in pixels: larger ones are skipped with their record.
inline constexpr std::size_t kMaxRecordBitmapPixels = 1u << 24;
// A record's bitmap of up to this many pixels is decoded whole; a larger one only where it lands
// on the picture (SourceWindow).
inline constexpr std::size_t kWholeRecordPixels = 1u << 21;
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

// The size of a record's bitmap, from its header alone; nothing when the header cannot say.
std::optional<BitmapShape> RecordDibShape(const RecordReader& record, std::size_t infoOffset,
                                          std::size_t infoSize);
std::optional<BitmapShape> PackedDibShape(const RecordReader& record, std::size_t offset);
std::optional<BitmapShape> Bitmap16Shape(const RecordReader& record, std::size_t offset);

// What of a bitmap of `shape` (when its header gave one) a copy of `rect` onto `dest` needs
// decoded: MetafileCanvas::WindowOf.
std::optional<SourceWindow> WindowFor(const MetafileCanvas& canvas, const RectD& dest,
                                      const BitmapSource& rect,
                                      const std::optional<BitmapShape>& shape);
// The rectangle `rect` of a bitmap as `bitmap` holds it, decoded at `window` or whole.
BitmapSource Decoded(const BitmapSource& rect, const RecordBitmap& bitmap,
                     const std::optional<SourceWindow>& window);

// The DIB whose BITMAPINFO is [infoOffset, infoOffset + infoSize) of the record and whose bits
// are [bitsOffset, bitsOffset + bitsSize); nothing when it does not fit, is larger than
// `maxPixels`, does not decode, or the budget is spent. Decoding is charged to `budget`. With a
// `window`, only that part of the bitmap is decoded, at the window's resolution or, when its data
// does not pay for so many samples, at fewer (the window's columns and rows are lowered to them);
// the picture is window->columns x window->rows, and the bitmap may have up to kMaxPixels.
std::optional<RecordBitmap> RecordDib(const RecordReader& record, std::size_t infoOffset,
                                      std::size_t infoSize, std::size_t bitsOffset,
                                      std::size_t bitsSize, WorkBudget& budget,
                                      std::size_t maxPixels = kMaxRecordBitmapPixels,
                                      SourceWindow* window = nullptr);

// A packed DIB (header, colours, bits) from `offset` to the record's end.
std::optional<RecordBitmap> PackedDib(const RecordReader& record, std::size_t offset,
                                      WorkBudget& budget,
                                      std::size_t maxPixels = kMaxRecordBitmapPixels,
                                      SourceWindow* window = nullptr);

// A WMF Bitmap16 at `offset`: 1 bit per pixel (in the text and background colours), 24 or 32.
std::optional<RecordBitmap> Bitmap16(const RecordReader& record, std::size_t offset,
                                     Color foreground, Color background, WorkBudget& budget,
                                     std::size_t maxPixels = kMaxRecordBitmapPixels,
                                     SourceWindow* window = nullptr);

// The premultiplied cairo image of a picture. `opaque` ignores the picture's alpha, as the
// copying records do; `premultiplied` takes its pixels as already premultiplied. `change`, when
// given, is applied to each pixel first (an inversion, a colour key), so that no changed copy of
// the picture is held beside it.
SurfaceRef ImageOf(const Picture& picture, bool opaque, bool premultiplied = false,
                   std::uint32_t (*change)(std::uint32_t, std::uint32_t) = nullptr,
                   std::uint32_t changeArg = 0);

// The image of a picture for a pattern brush, its pixels made opaque.
SurfaceRef PatternSurface(const Picture& picture);

}  // namespace scenara::picture::mf
