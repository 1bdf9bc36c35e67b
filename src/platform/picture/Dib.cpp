#include "platform/picture/Dib.h"
#include "platform/RuntimeError.h"
#include "platform/picture/Decoders.h"

namespace scenara::picture {

namespace {

using dib::Coding;
using dib::Header;
using dib::Palette;

std::uint64_t Stride(std::int64_t width, int bits) {
    return (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bits) + 31) / 32 * 4;
}

Palette ReadPalette(const Header& h, const std::uint8_t* entries, std::size_t count) {
    Palette palette;
    palette.fill(0xFF000000u);
    if (count > palette.size())
        count = palette.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* e = entries + i * h.paletteEntrySize;
        palette[i] = 0xFF000000u | std::uint32_t{e[2]} << 16 | std::uint32_t{e[1]} << 8 | e[0];
    }
    return palette;
}

// The AND mask of an icon: a 1-bit row per pixel row, set where the picture is transparent.
void ApplyMask(const Header& h, const std::uint8_t* mask, Picture& pic) {
    const std::size_t stride = Stride(pic.width, 1);
    for (int r = 0; r < pic.height; ++r) {
        const std::uint8_t* bits = mask + static_cast<std::size_t>(r) * stride;
        const int y = h.topDown ? r : pic.height - 1 - r;
        std::uint32_t* row = &pic.pixels[static_cast<std::size_t>(y) * pic.width];
        for (int x = 0; x < pic.width; ++x) {
            if (bits[x >> 3] & (0x80 >> (x & 7)))
                row[x] = 0;
        }
    }
}

bool IsRle(const Header& h) {
    return h.coding == Coding::Rle4 || h.coding == Coding::Rle8 || h.coding == Coding::Rle24;
}

// The stride of uncompressed rows, checked against the data: the last row may lack its padding;
// anything shorter claims more than the data holds.
std::uint64_t CheckedStride(const Header& h, std::int64_t rows, Bytes pixels) {
    const std::uint64_t stride = Stride(h.width, h.bitCount);
    const std::uint64_t last = (static_cast<std::uint64_t>(h.width) * h.bitCount + 7) / 8;
    if (stride * static_cast<std::uint64_t>(rows - 1) + last > pixels.size)
        err::raise(err::OutOfMemory);
    return stride;
}

bool AnyAlpha(const Picture& pic) {
    for (std::uint32_t px : pic.pixels) {
        if (px >> 24)
            return true;
    }
    return false;
}

}  // namespace

Bytes dib::ReadColours(const Header& h, Bytes dib, std::size_t pixelsOffset, Palette& palette) {
    if (pixelsOffset != 0 && (pixelsOffset < h.paletteOffset || pixelsOffset > dib.size))
        err::raise(err::InvalidPicture);
    // The palette ends where the pixels start: a short palette is read as far as it goes, but one
    // whose length was stated and does not fit is a damaged header.
    const std::size_t paletteEnd = pixelsOffset != 0 ? pixelsOffset : dib.size;
    const std::size_t room = (paletteEnd - h.paletteOffset) / h.paletteEntrySize;
    std::size_t count = h.paletteCount;
    if (count > room) {
        if (h.paletteClaimed)
            err::raise(err::InvalidPicture);
        count = room;
    }
    palette = ReadPalette(h, dib.data + h.paletteOffset, count);
    const std::size_t start =
        pixelsOffset != 0 ? pixelsOffset : h.paletteOffset + count * h.paletteEntrySize;
    return {dib.data + start, dib.size - start};
}

Picture DecodeDibSamples(Bytes dib, std::size_t pixelsOffset, const Samples& samples,
                         bool fourthByteAlpha) {
    Header h = dib::ReadHeader(dib);
    if (static_cast<std::uint64_t>(h.width) * static_cast<std::uint64_t>(h.height) > kMaxPixels)
        err::raise(err::OutOfMemory);
    for (const std::vector<int>* list : {&samples.columns, &samples.rows}) {
        const std::int64_t limit = list == &samples.columns ? h.width : h.height;
        if (list->empty() || list->front() < 0 || list->back() >= limit)
            err::raise(err::InvalidPicture);
    }
    if (fourthByteAlpha && h.bitCount == 32 && h.coding == Coding::Rgb)
        h.alpha = dib::Channel::FromMask(0xFF000000u);
    Palette palette;
    const Bytes pixels = dib::ReadColours(h, dib, pixelsOffset, palette);
    const auto columns = static_cast<std::int64_t>(samples.columns.size());
    const auto rows = static_cast<std::int64_t>(samples.rows.size());
    if (IsRle(h)) {
        if (h.topDown)
            err::raise(err::InvalidPicture);
        Picture pic = AllocateClearPicture(columns, rows);
        dib::DecodeRleSamples(h, palette, pixels, samples, pic);
        return pic;
    }
    const std::uint64_t stride = CheckedStride(h, h.height, pixels);
    Picture pic = AllocatePicture(columns, rows);
    dib::DecodeRowSamples(h, palette, pixels.data, stride, samples, pic);
    return pic;
}

Picture DecodeDib(Bytes dib, std::size_t pixelsOffset, bool heightHoldsMask) {
    Header h = dib::ReadHeader(dib);
    const std::int64_t rows = heightHoldsMask ? h.height / 2 : h.height;
    if (rows <= 0)
        err::raise(err::InvalidPicture);
    if (static_cast<std::uint64_t>(h.width) * static_cast<std::uint64_t>(rows) > kMaxPixels)
        err::raise(err::OutOfMemory);
    // An icon's 32-bit colours carry alpha in their fourth byte.
    const bool iconAlpha = heightHoldsMask && h.bitCount == 32 && h.coding == Coding::Rgb;
    if (iconAlpha)
        h.alpha = dib::Channel::FromMask(0xFF000000u);

    Palette palette;
    const Bytes pixels = dib::ReadColours(h, dib, pixelsOffset, palette);

    if (IsRle(h)) {
        // An icon's mask follows its colour rows, which only uncompressed rows place.
        if (h.topDown || heightHoldsMask)
            err::raise(err::InvalidPicture);
        // Its codes may skip rows and end the picture early, leaving it transparent, but a
        // raster larger than its data can paint, by more than a free allowance, costs seconds
        // to make for nothing.
        constexpr std::uint64_t kFreePixels = std::uint64_t{1} << 24;
        constexpr std::uint64_t kMostPixelsPerByte = 128;  // a run of 255 in two bytes
        if (static_cast<std::uint64_t>(h.width) * static_cast<std::uint64_t>(rows) >
            kFreePixels + kMostPixelsPerByte * pixels.size)
            err::raise(err::OutOfMemory);
        Picture pic = AllocateClearPicture(h.width, rows);
        dib::DecodeRle(h, palette, pixels, pic);
        return pic;
    }

    const std::uint64_t stride = CheckedStride(h, rows, pixels);
    Picture pic = AllocatePicture(h.width, rows);
    dib::DecodeRows(h, palette, pixels.data, stride, pic);

    if (heightHoldsMask) {
        const std::uint64_t maskStart = stride * static_cast<std::uint64_t>(rows);
        const std::uint64_t maskSize = Stride(h.width, 1) * static_cast<std::uint64_t>(rows);
        if (iconAlpha && AnyAlpha(pic))
            return pic;
        if (iconAlpha) {
            for (std::uint32_t& px : pic.pixels) px |= 0xFF000000u;
        }
        // Icons without a mask are opaque.
        if (maskStart + maskSize <= pixels.size)
            ApplyMask(h, pixels.data + maskStart, pic);
    }
    return pic;
}

}  // namespace scenara::picture
