#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Picture.h"
#include "platform/Screen.h"

// The decoders behind the picture loader. Each takes a whole file (or, for DecodeDib, a
// device-independent bitmap) in memory and gives the picture, or fails with RuntimeError:
// 481 when the data cannot be decoded at all, 7 when the picture would be larger than
// kMaxPixels or its header claims more than the data can hold. Every size and offset read from
// the data is checked before use; no decoder reads outside [data, data + size).
namespace scenara::picture {

struct Bytes {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// The largest picture accepted, in pixels.
inline constexpr std::uint64_t kMaxPixels = 178'956'970;

// A picture of `width` x `height` pixels whose values are left undefined, for a decoder that
// writes every one of them (and defines what a damaged file leaves unwritten). Fails with 7
// beyond kMaxPixels and with 481 for a size of zero or less, before allocating anything.
Picture AllocatePicture(std::int64_t width, std::int64_t height);
// As AllocatePicture, with every pixel 0 (transparent black).
Picture AllocateClearPicture(std::int64_t width, std::int64_t height);

Picture DecodeBmp(Bytes file);  // "BM" files, run-length encoded ones included
Picture DecodeIco(Bytes file, Picture (*decodePng)(Bytes png));  // icons: bitmap and PNG entries
Picture DecodeGif(Bytes file);                                   // the first frame
Picture DecodeJpeg(Bytes file);  // with the EXIF orientation applied
Picture DecodeWmf(Bytes file);   // placeable or not
Picture DecodeEmf(Bytes file);
// Metafiles are drawn at their frame's size on a 96-dpi screen; given a screen to fill, at the
// size that fills it keeping their proportions (within kMaxPixels and the metafile renderer's
// own longest side), so that a drawing shown on that screen is as sharp as the screen.
Picture DecodeWmfToFill(Bytes file, ScreenSize fill);
Picture DecodeEmfToFill(Bytes file, ScreenSize fill);
// A JPEG file decoded at the smallest of the decoder's reduced sizes (1/8 to 7/8 of its own, in
// eighths, as its DCT allows) that still covers each of `areas` when scaled to fill it; the
// shown picture of a large photo comes that much sooner. When none does (or no area is given),
// the empty picture, at once: the whole one would come no sooner.
Picture DecodeJpegToCover(Bytes file, const std::vector<ScreenSize>& areas);

// Pictures held as a bitmap file's rows (Picture::rows), for a loader that keeps them so:
//  - a "BM" file of 24-bit uncompressed pixels, every row there, borrowed as it is (`owner`
//    keeps the bytes); for any other the empty picture, and DecodeBmp is the one to decode it
//    (this fails only where DecodeBmp would, and with the same error);
//  - a JPEG file decoded as DecodeJpeg does, the upright picture straight into bottom-up rows
//    when no step after the decode is needed (no EXIF turn or mirror, no CMYK), else as
//    DecodeJpeg gives it.
Picture BorrowBitmapRows(Bytes file, std::shared_ptr<const void> owner);
// A "BM" file as BorrowBitmapRows takes it, where it does; else as DecodeBmp decodes it.
Picture DecodeBmpToRows(Bytes file, std::shared_ptr<const void> owner);
// Where the rows of a file that BorrowBitmapRows takes are: found from the file's first bytes
// `head` and its `size`, so that the rows can be read from the file in pieces. None (width 0)
// for a file that it would not take, or whose headers `head` does not hold whole. Never throws.
struct BitmapRowsPlace {
    int width = 0, height = 0;
    std::uint64_t first = 0;   // the offset of the file's first row
    std::uint64_t stride = 0;  // from one row of the file to the next
    bool topDown = false;
};
BitmapRowsPlace FindBitmapRows(Bytes head, std::uint64_t size);
Picture DecodeJpegToRows(Bytes file);
// A picture held as bitmap rows reduced for a screen, in the one pass that the X11 fill's box
// reduction would make of it: each pixel the mean of a block of k x k, k the largest whole number
// at which the picture still covers each of `areas` when scaled to fill it. Only the rows that
// filling some area reads (its centred crop, and a row beyond at each side) are reduced; the rows
// above and below them are black. The empty picture when k would be 1 (or no area is given), or
// the picture holds no rows.
Picture ReduceRowsToCover(const Picture& picture, const std::vector<ScreenSize>& areas);
// The same picture reduced from the rows at `place`, read with `read` (n bytes at an offset into
// a buffer; false when they are not all there) in pieces of about 256 KiB per thread, as they are
// reduced: no copy of the whole rows is held. Fails with 75 when a read falls short.
using ReadAt = std::function<bool(std::uint8_t* into, std::uint64_t at, std::size_t n)>;
Picture ReduceFileRowsToCover(const BitmapRowsPlace& place, const ReadAt& read,
                              const std::vector<ScreenSize>& areas);

// The budget's own account of the last metafile played on this thread: the work it spent, in
// its units (about the time of filling one pixel each), of the work it allows. Work that was
// charged for an operation and then not begun counts as spent.
struct MetafileAccount {
    double work = 0;
    double allowed = 0;
};
MetafileAccount LastMetafileAccount();

// A device-independent bitmap: a header (12 to 124 bytes) followed by its colour table and
// pixels, as icons and metafile records hold it. `pixelsOffset`, when not 0, is where the pixels
// start counting from the header's first byte (else right after the colour table). With
// `heightHoldsMask` the header's height counts the colour rows and an AND mask, as in icons;
// the mask then makes its pixels transparent.
Picture DecodeDib(Bytes dib, std::size_t pixelsOffset = 0, bool heightHoldsMask = false);

// The pixels of a bitmap that a sampled decode keeps: the source columns and the source rows
// (counted from the top), each list ascending, without repeats and within the bitmap.
struct Samples {
    std::vector<int> columns;
    std::vector<int> rows;
};
// A device-independent bitmap (as DecodeDib, without an icon's mask) decoded at `samples` only:
// a picture of columns.size() x rows.size() pixels, whose memory and time go with the samples
// (and the data of run-length codes), not with the bitmap's own size, which may be up to
// kMaxPixels. With `fourthByteAlpha`, the fourth bytes of uncompressed 32-bit pixels are their
// alpha.
Picture DecodeDibSamples(Bytes dib, std::size_t pixelsOffset, const Samples& samples,
                         bool fourthByteAlpha);

}  // namespace scenara::picture
