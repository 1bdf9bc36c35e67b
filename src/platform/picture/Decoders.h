#pragma once

#include <cstddef>
#include <cstdint>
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
