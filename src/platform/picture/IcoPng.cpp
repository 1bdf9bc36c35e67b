#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "platform/RuntimeError.h"
#include "platform/picture/Dib.h"

namespace scenara::picture::icon {

namespace {

// Deflate turns one byte into at most about 1032.
constexpr std::uint64_t kMaxInflation = 1032;
// Bounds for libpng's own allocations of ancillary chunks (text, profiles).
constexpr png_alloc_size_t kMaxChunkBytes = 1 << 20;
// And for the number of them kept (sPLT, unknown chunks): libpng's own default is 1000.
constexpr png_uint_32 kMaxCachedChunks = 32;

struct Source {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
};

void ReadBytes(png_structp png, png_bytep out, std::size_t n) {
    auto* s = static_cast<Source*>(png_get_io_ptr(png));
    if (n > s->size - s->pos)
        png_error(png, "truncated");
    std::memcpy(out, s->data + s->pos, n);
    s->pos += n;
}

void Error(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void Warning(png_structp, png_const_charp) {}

struct ReadStruct {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~ReadStruct() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

enum class Outcome { Ok, Invalid, TooLarge };

int Channels(int colourType) {
    switch (colourType) {
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            return 2;
        case PNG_COLOR_TYPE_RGB:
            return 3;
        case PNG_COLOR_TYPE_RGB_ALPHA:
            return 4;
        default:
            return 1;
    }
}

// libpng reports errors by longjmp to the setjmp below: from there to the end this function
// holds only trivially destructible locals, so that no destructor is skipped. Objects that
// outlive a failure belong to the caller.
Outcome Read(ReadStruct& rs, Source& src, Picture& pic, std::vector<png_bytep>& rows) {
    if (setjmp(png_jmpbuf(rs.png)))
        return Outcome::Invalid;
    png_set_read_fn(rs.png, &src, ReadBytes);
    // The size checks below replace libpng's default width and height limits, which would call
    // an oversized picture undecodable rather than too large.
    png_set_user_limits(rs.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_chunk_malloc_max(rs.png, kMaxChunkBytes);
    png_set_chunk_cache_max(rs.png, kMaxCachedChunks);
    // Text says nothing about the pixels: its chunks are skipped unread, never inflated or kept
    // (a thousand of them, a megabyte each, would otherwise all be held).
    static constexpr png_byte kText[] = {'t', 'E', 'X', 't', 0,   'z', 'T', 'X',
                                         't', 0,   'i', 'T', 'X', 't', 0};
    png_set_keep_unknown_chunks(rs.png, PNG_HANDLE_CHUNK_NEVER, kText, 3);
    png_read_info(rs.png, rs.info);

    png_uint_32 width = 0, height = 0;
    int depth = 0, colourType = 0;
    png_get_IHDR(rs.png, rs.info, &width, &height, &depth, &colourType, nullptr, nullptr, nullptr);
    const std::uint64_t pixels = std::uint64_t{width} * height;
    const std::uint64_t raw =
        std::uint64_t{height} *
        (1 + (std::uint64_t{width} * static_cast<unsigned>(depth * Channels(colourType)) + 7) / 8);
    if (pixels > kMaxPixels || raw > src.size * kMaxInflation)
        return Outcome::TooLarge;

    const bool trns = png_get_valid(rs.png, rs.info, PNG_INFO_tRNS) != 0;
    png_set_expand(rs.png);
    png_set_scale_16(rs.png);
    if (!(colourType & PNG_COLOR_MASK_COLOR))
        png_set_gray_to_rgb(rs.png);
    if (!(colourType & PNG_COLOR_MASK_ALPHA) && !trns)
        png_set_add_alpha(rs.png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(rs.png);
    png_read_update_info(rs.png, rs.info);
    if (png_get_rowbytes(rs.png, rs.info) != std::size_t{width} * 4)
        return Outcome::Invalid;

    pic = AllocatePicture(width, height);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = reinterpret_cast<png_bytep>(&pic.pixels[std::size_t{y} * width]);
    png_read_image(rs.png, rows.data());
    return Outcome::Ok;
}

}  // namespace

Picture DecodePng(Bytes png) {
    ReadStruct rs;
    rs.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Error, Warning);
    if (rs.png)
        rs.info = png_create_info_struct(rs.png);
    if (!rs.info)
        err::raise(err::OutOfMemory);
    Source src{png.data, png.size, 0};
    Picture pic;
    std::vector<png_bytep> rows;
    switch (Read(rs, src, pic, rows)) {
        case Outcome::TooLarge:
            err::raise(err::OutOfMemory);
        case Outcome::Invalid:
            err::raise(err::InvalidPicture);
        case Outcome::Ok:
            break;
    }
    // libpng wrote R, G, B, A bytes; make them 0xAARRGGBB words.
    for (std::uint32_t& px : pic.pixels) {
        std::uint8_t b[4];
        std::memcpy(b, &px, 4);
        px =
            std::uint32_t{b[3]} << 24 | std::uint32_t{b[0]} << 16 | std::uint32_t{b[1]} << 8 | b[2];
    }
    return pic;
}

}  // namespace scenara::picture::icon
