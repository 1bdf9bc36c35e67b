#pragma once

#include <cstddef>
#include <cstdint>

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

// A picture of `width` x `height` pixels, all 0 (transparent black). Fails with 7 beyond
// kMaxPixels and with 481 for a size of zero or less, before allocating anything.
Picture AllocatePicture(std::int64_t width, std::int64_t height);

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

}  // namespace scenara::picture
