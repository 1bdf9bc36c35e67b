// JPEG files through libjpeg-turbo's TurboJPEG API: every process libjpeg-turbo 2.1 decodes
// (baseline, extended, progressive, arithmetic-coded) with 8-bit samples, greyscale, YCbCr, RGB,
// CMYK and YCCK, decoded straight into the picture's raster and then turned upright by the
// file's EXIF orientation without a second raster.
#include <turbojpeg.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "platform/RuntimeError.h"
#include "platform/picture/Decoders.h"

namespace scenara::picture {
namespace {

// 0xAARRGGBB as bytes in memory.
constexpr int kPixelFormat = std::endian::native == std::endian::little ? TJPF_BGRA : TJPF_ARGB;

std::uint16_t Big16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

// What the decoder takes from the segments before the first scan; TurboJPEG does not report it.
struct HeaderFacts {
    int orientation = 1;  // EXIF tag 0x0112, 1 to 8
    // An Adobe APP14 segment: CMYK values are stored inverted, as Photoshop writes them.
    bool adobe = false;
    std::uint64_t width = 0, height = 0;  // from the frame header
    bool arithmetic = false, progressive = false;
    int components = 0;           // in the frame
    int firstScanParts = 0;       // components in the first scan
    std::uint64_t allBlocks = 0;  // the 8x8 blocks of all components together
    std::size_t firstScan = 0;    // where the first scan's header begins, 0 when none was found

    // Whether libjpeg keeps every coefficient of the picture (two bytes a sample) until the
    // last scan: for a progressive file, and for a sequential one whose first scan leaves
    // components for later.
    bool BuffersCoefficients() const {
        return progressive || (firstScanParts > 0 && firstScanParts < components);
    }
};

// Reads the orientation from the TIFF structure of an "Exif" APP1 segment: IFD0, tag 0x0112,
// either byte order. Every offset is checked against the segment; anything unexpected gives 1.
int ExifOrientation(const std::uint8_t* tiff, std::size_t size) {
    if (size < 8)
        return 1;
    bool little;
    if (tiff[0] == 'I' && tiff[1] == 'I') {
        little = true;
    } else if (tiff[0] == 'M' && tiff[1] == 'M') {
        little = false;
    } else {
        return 1;
    }
    auto u16 = [&](std::size_t at) -> std::uint32_t {
        return little ? tiff[at] | tiff[at + 1] << 8 : tiff[at] << 8 | tiff[at + 1];
    };
    auto u32 = [&](std::size_t at) -> std::uint32_t {
        return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
    };
    if (u16(2) != 42)
        return 1;
    const std::uint64_t ifd = u32(4);
    if (ifd + 2 > size)
        return 1;
    const std::uint32_t entries = u16(ifd);
    for (std::uint64_t i = 0; i < entries; ++i) {
        const std::uint64_t entry = ifd + 2 + 12 * i;
        if (entry + 12 > size)
            break;
        if (u16(entry) != 0x0112)
            continue;
        const std::uint32_t type = u16(entry + 2);
        if (u32(entry + 4) != 1)
            return 1;
        const std::uint32_t value = type == 3 ? u16(entry + 8) : type == 4 ? u32(entry + 8) : 0;
        return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
    return 1;
}

bool IsFrameMarker(int m) {
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// Sets the numbers of 8x8 blocks of the frame's components from its header.
void CountBlocks(const std::uint8_t* sof, std::size_t size, HeaderFacts& facts) {
    if (size < 6)
        return;
    const std::uint64_t height = Big16(sof + 1);
    const std::uint64_t width = Big16(sof + 3);
    const std::size_t count = sof[5];
    if (count == 0 || size < 6 + 3 * count)
        return;
    int hMax = 1, vMax = 1;
    for (std::size_t i = 0; i < count; ++i) {
        const int h = sof[6 + 3 * i + 1] >> 4, v = sof[6 + 3 * i + 1] & 15;
        if (h < 1 || h > 4 || v < 1 || v > 4)
            return;  // libjpeg refuses these
        hMax = std::max(hMax, h);
        vMax = std::max(vMax, v);
    }
    std::uint64_t all = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t h = sof[6 + 3 * i + 1] >> 4, v = sof[6 + 3 * i + 1] & 15;
        const std::uint64_t across = ((width * h + hMax - 1) / hMax + 7) / 8;
        const std::uint64_t down = ((height * v + vMax - 1) / vMax + 7) / 8;
        all += across * down;
    }
    facts.components = static_cast<int>(count);
    facts.allBlocks = all;
}

// Walks the segments from the start of the image to the first scan as libjpeg does, skipping
// stray bytes between them.
HeaderFacts ReadHeaderFacts(Bytes file) {
    HeaderFacts facts;
    bool exifSeen = false, frameSeen = false;
    std::size_t pos = 2;
    while (pos < file.size) {
        if (file.data[pos] != 0xFF) {
            ++pos;
            continue;
        }
        while (pos < file.size && file.data[pos] == 0xFF) ++pos;
        if (pos >= file.size)
            break;
        const int marker = file.data[pos++];
        if (marker == 0xDA)
            facts.firstScan = pos - 2;
        if (marker == 0xDA && file.size - pos >= 3)
            facts.firstScanParts = file.data[pos + 2];
        if (marker == 0xDA || marker == 0xD9)
            break;
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
            continue;
        if (file.size - pos < 2)
            break;
        const std::size_t length = Big16(file.data + pos);
        if (length < 2 || length > file.size - pos)
            break;
        const std::uint8_t* body = file.data + pos + 2;
        const std::size_t bodySize = length - 2;
        if (marker == 0xE1 && !exifSeen && bodySize >= 6 && std::memcmp(body, "Exif\0", 5) == 0) {
            exifSeen = true;
            facts.orientation = ExifOrientation(body + 6, bodySize - 6);
        } else if (marker == 0xEE && bodySize >= 12 && std::memcmp(body, "Adobe", 5) == 0) {
            facts.adobe = true;
        } else if (IsFrameMarker(marker) && !frameSeen) {
            frameSeen = true;
            if (bodySize >= 5) {
                facts.height = Big16(body + 1);
                facts.width = Big16(body + 3);
            }
            facts.arithmetic = marker >= 0xC9;
            facts.progressive = (marker & 3) == 2;
            CountBlocks(body, bodySize, facts);
        }
        pos += length;
    }
    return facts;
}

// Whether the data can hold what the frame header claims, before anything is allocated for it.
// With Huffman coding each 8x8 block of each component takes at least a bit (a picture with a
// component left uncoded is no more than a header's worth of grey). Arithmetic coding can
// spell a block in far less than a bit (a flat 4000 x 4000 picture takes some 200 bytes), so
// there the blocks beyond those of a 16-megapixel picture must come with a byte of data for
// each 1024 (a flat picture of 8000 x 8000 is refused), and the coefficients beyond a fixed
// allowance must be paid for by the file's size.
bool FitsItsData(const HeaderFacts& facts, std::size_t size) {
    const bool buffered = facts.BuffersCoefficients();
    if (!facts.arithmetic)
        return (facts.allBlocks + 7) / 8 <= size;
    constexpr std::uint64_t kFreeBlocks = (std::uint64_t{1} << 24) / 64;
    constexpr std::uint64_t kBlocksPerByte = 1024;
    constexpr std::uint64_t kFreeCoefficientBytes = 24u << 20;
    constexpr std::uint64_t kCoefficientBytesPerByte = 64;
    if (facts.allBlocks > kFreeBlocks + kBlocksPerByte * std::uint64_t{size})
        return false;
    return !buffered || facts.allBlocks * 128 <=
                            kFreeCoefficientBytes + kCoefficientBytesPerByte * std::uint64_t{size};
}

// How much of the file libjpeg is given: the headers, and after them what the frame's scans can
// take. Every block of Huffman-coded data, each bit of it stuffed, takes at most some 500 bytes
// in a sequential file; a progressive one spreads it over scans, with their tables between. Past
// that libjpeg would only look for a marker, through however many fill bytes or zeros (a sparse
// file of gigabytes) the file holds, and find none that could still be used.
std::size_t ReachableSize(const HeaderFacts& facts, std::size_t size) {
    constexpr std::uint64_t kMostBytesPerBlock = 1024;
    constexpr std::uint64_t kTablesAndMarkers = 16u << 20;
    if (facts.firstScan == 0)
        return size;
    const std::uint64_t reach =
        facts.firstScan + kTablesAndMarkers + kMostBytesPerBlock * facts.allBlocks;
    return reach < size ? static_cast<std::size_t>(reach) : size;
}

class Decompressor {
  public:
    Decompressor() : handle_(tjInitDecompress()) {
        if (!handle_)
            err::raise(err::OutOfMemory);
    }
    ~Decompressor() { tjDestroy(handle_); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
    operator tjhandle() const { return handle_; }

  private:
    tjhandle handle_;
};

// Composes CMYK, decoded as four bytes per pixel in the raster, into opaque RGB in place:
// each colour is its ink's complement darkened by black. Inverted (Adobe) values already hold
// the complements.
void ComposeCmyk(Picture& picture, bool inverted) {
    auto* bytes = reinterpret_cast<std::uint8_t*>(picture.pixels.data());
    for (std::uint32_t& pixel : picture.pixels) {
        std::uint32_t c = bytes[0], m = bytes[1], y = bytes[2], k = bytes[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        const std::uint32_t r = (c * k + 127) / 255, g = (m * k + 127) / 255,
                            b = (y * k + 127) / 255;
        pixel = 0xFF000000u | r << 16 | g << 8 | b;
        bytes += 4;
    }
}

void MirrorRows(Picture& picture) {
    for (auto row = picture.pixels.begin(); row != picture.pixels.end(); row += picture.width)
        std::reverse(row, row + picture.width);
}

// Moves the items of a rows x cols matrix (row-major, `item` pixels each) to their places in its
// transpose, following the permutation's cycles.
void TransposeItems(std::uint32_t* a, std::size_t rows, std::size_t cols, std::size_t item) {
    if (rows < 2 || cols < 2)
        return;  // a single row or column is its own transpose
    const std::size_t count = rows * cols;
    std::vector<bool> placed(count);
    std::vector<std::uint32_t> held(item);
    for (std::size_t start = 1; start + 1 < count; ++start) {
        if (placed[start])
            continue;
        std::copy_n(a + start * item, item, held.data());
        std::size_t to = start;
        for (;;) {
            placed[to] = true;
            const std::size_t from = (to % rows) * cols + to / rows;  // what belongs at `to`
            if (from == start)
                break;
            std::copy_n(a + from * item, item, a + to * item);
            to = from;
        }
        std::copy_n(held.data(), item, a + to * item);
    }
}

// Transposes the 4 x 4 pixels at `from`, rows `fromStride` apart, into `to`, rows `toStride`
// apart.
inline void Transpose4(const std::uint32_t* from, std::size_t fromStride, std::uint32_t* to,
                       std::size_t toStride) {
#if defined(__SSE2__) || defined(_M_X64)
    auto load = [&](std::size_t i) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i * fromStride));
    };
    const __m128i a = load(0), b = load(1), c = load(2), d = load(3);
    const __m128i ab0 = _mm_unpacklo_epi32(a, b), ab1 = _mm_unpackhi_epi32(a, b);
    const __m128i cd0 = _mm_unpacklo_epi32(c, d), cd1 = _mm_unpackhi_epi32(c, d);
    auto store = [&](std::size_t i, __m128i v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i * toStride), v);
    };
    store(0, _mm_unpacklo_epi64(ab0, cd0));
    store(1, _mm_unpackhi_epi64(ab0, cd0));
    store(2, _mm_unpacklo_epi64(ab1, cd1));
    store(3, _mm_unpackhi_epi64(ab1, cd1));
#else
    for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t c = 0; c < 4; ++c) to[c * toStride + r] = from[r * fromStride + c];
#endif
}

// Transposes a rows x cols block from `from` into `to`, in tiles that stay in the cache.
void TransposeBlock(const std::uint32_t* from, std::uint32_t* to, std::size_t rows,
                    std::size_t cols) {
    constexpr std::size_t kTile = 64;
    for (std::size_t r0 = 0; r0 < rows; r0 += kTile) {
        const std::size_t r1 = std::min(rows, r0 + kTile);
        for (std::size_t c0 = 0; c0 < cols; c0 += kTile) {
            const std::size_t c1 = std::min(cols, c0 + kTile);
            std::size_t r = r0;
            for (; r + 4 <= r1; r += 4) {
                std::size_t c = c0;
                for (; c + 4 <= c1; c += 4)
                    Transpose4(from + r * cols + c, cols, to + c * rows + r, rows);
                for (; c < c1; ++c)
                    for (std::size_t k = r; k < r + 4; ++k) to[c * rows + k] = from[k * cols + c];
            }
            for (; r < r1; ++r)
                for (std::size_t c = c0; c < c1; ++c) to[c * rows + r] = from[r * cols + c];
        }
    }
}

// How many rows of `width` pixels make a band: as many as 4 MB hold, a divisor of the height
// when one is near.
std::size_t BandRows(std::size_t width, std::size_t height) {
    constexpr std::size_t kBandPixels = std::size_t{1} << 20;
    const std::size_t most = std::clamp<std::size_t>(kBandPixels / width, 1, height);
    for (std::size_t g = most; g > most / 2; --g)
        if (height % g == 0)
            return g;
    return most;
}

// Transposes the picture in place, its width becoming its height. Each band of g rows is
// transposed through a band-sized buffer, and then the bands' pieces of g pixels are moved as
// whole items to their places; moving long pieces rather than single pixels keeps that walk
// fast. Rows left over below the last whole band are transposed into the buffer and slotted in
// at the ends of the new rows. The extra memory is one band (at most 4 MB) and a bit per piece.
void Transpose(Picture& picture) {
    const std::size_t w = static_cast<std::size_t>(picture.width);
    const std::size_t h = static_cast<std::size_t>(picture.height);
    std::uint32_t* a = picture.pixels.data();
    const std::size_t g = BandRows(w, h);
    const std::size_t banded = h - h % g, rest = h % g;
    std::vector<std::uint32_t> band(g * w);
    if (g > 1) {
        for (std::size_t top = 0; top < banded; top += g) {
            TransposeBlock(a + top * w, band.data(), g, w);
            std::copy_n(band.data(), g * w, a + top * w);
        }
    }
    TransposeItems(a, banded / g, w, g);  // now w rows of `banded` pixels, then the rest
    if (rest > 0) {
        TransposeBlock(a + banded * w, band.data(), rest, w);
        for (std::size_t c = w; c-- > 0;) {
            std::copy_backward(a + c * banded, a + (c + 1) * banded, a + c * h + banded);
            std::copy_n(band.data() + c * rest, rest, a + c * h + banded);
        }
    }
    std::swap(picture.width, picture.height);
}

// How each EXIF orientation is undone: the rows decoded bottom-up (a vertical flip that costs
// nothing), then each row mirrored, then the picture transposed.
struct Upright {
    bool bottomUp, mirror, transpose;
};
constexpr Upright kUpright[9] = {
    {false, false, false}, {false, false, false}, {false, true, false},
    {true, true, false},   {true, false, false},  {false, false, true},
    {true, false, true},   {true, true, true},    {false, true, true},
};

// The eighths of its own size at which the picture is decoded: the fewest that still cover each
// area when the picture is scaled to fill it, as it stands upright.
int EighthsToCover(int width, int height, bool transposed, const std::vector<ScreenSize>& areas) {
    if (transposed)
        std::swap(width, height);
    int eighths = areas.empty() ? 8 : 1;
    for (const ScreenSize& a : areas) {
        if (!a.Known())
            return 8;
        const double scale =
            std::max(static_cast<double>(a.width) / width, static_cast<double>(a.height) / height);
        while (eighths < 8 && eighths < 8 * scale - 1e-9) ++eighths;
    }
    return eighths;
}

// The rows of a 24-bit bitmap decoded straight into a buffer of their own, bottom-up, for a
// picture that needs no step after the decode; the buffer's padding is left as it is.
Picture DecodeRows(Bytes file, unsigned long size, int width, int height, bool bottomUp) {
    // A handle of its own: one that has failed does not decode the same file the same way again.
    Decompressor tj;
    Picture picture;
    picture.width = width;
    picture.height = height;
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    std::shared_ptr<std::uint8_t[]> rows(
        new std::uint8_t[stride * static_cast<std::size_t>(height)]);
    // The file's first row (the picture's bottom one) first: TurboJPEG's bottom-up order, unless
    // the picture is the decoded one upside down.
    if (tjDecompress2(tj, file.data, size, rows.get(), width, static_cast<int>(stride), height,
                      TJPF_BGR, TJFLAG_LIMITSCANS | (bottomUp ? 0 : TJFLAG_BOTTOMUP)) != 0) {
        if (tjGetErrorCode(tj) != TJERR_WARNING)
            err::raise(err::InvalidPicture);
        // Bitmap rows cannot tell the rows a damaged file never reached: decoded as pixels.
        return {};
    }
    picture.rows.top = rows.get() + stride * static_cast<std::size_t>(height - 1);
    picture.rows.step = -static_cast<std::ptrdiff_t>(stride);
    picture.rows.owner = std::move(rows);
    return picture;
}

enum class Aim { Whole, Cover, Rows };

Picture Decode(Bytes file, Aim aim, const std::vector<ScreenSize>* cover) {
    if (file.data == nullptr || file.size < 4)
        err::raise(err::InvalidPicture);
    // The size is judged from the frame header before libjpeg sees the file, which refuses
    // dimensions beyond 65500 as undecodable rather than too large.
    const HeaderFacts facts = ReadHeaderFacts(file);
    if (facts.width * facts.height > kMaxPixels)
        err::raise(err::OutOfMemory);
    if (!FitsItsData(facts, file.size))
        err::raise(err::OutOfMemory);  // the header lies
    file.size = ReachableSize(facts, file.size);
    // TurboJPEG takes the size as an unsigned long, which has 32 bits on 64-bit Windows: a file
    // it cannot be told the size of is refused, never passed on cut short.
    if constexpr (sizeof(std::size_t) > sizeof(unsigned long)) {
        if (file.size > std::numeric_limits<unsigned long>::max())
            err::raise(err::OutOfMemory);
    }
    const auto size = static_cast<unsigned long>(file.size);

    Decompressor tj;
    int width = 0, height = 0, subsampling = -1, colourSpace = -1;
    tjDecompressHeader3(tj, file.data, size, &width, &height, &subsampling, &colourSpace);
    // TurboJPEG 2.1 fills these in once libjpeg has read the header, and only then complains about
    // sampling factors it has no name for, which its decoder still handles; 12-bit and lossless
    // files fail before that.
    if (width <= 0 || height <= 0 || colourSpace < 0)
        err::raise(err::InvalidPicture);

    const Upright upright = kUpright[facts.orientation];
    if (aim == Aim::Cover) {
        const int fewest = EighthsToCover(width, height, upright.transpose, *cover);
        if (fewest == 8)
            return {};
        // TurboJPEG rounds a reduced size up, as its decoder does.
        const tjscalingfactor eighths{fewest, 8};
        width = TJSCALED(width, eighths);
        height = TJSCALED(height, eighths);
    }
    const bool cmyk = colourSpace == TJCS_CMYK || colourSpace == TJCS_YCCK;
    if (aim == Aim::Rows && !cmyk && !upright.mirror && !upright.transpose) {
        Picture rows = DecodeRows(file, size, width, height, upright.bottomUp);
        if (!rows.Empty())
            return rows;
    }
    // The last row that the decoder writes marked transparent, which no decoded pixel is: after a
    // warning, a mark still there means the decode stopped short (TurboJPEG reports an error
    // that follows a warning as a warning too, with any number of rows, even none, written).
    // It is then done again over a cleared raster, so that the rows it never reaches are
    // transparent black. CMYK has no such value to spare: its raster starts as no ink.
    Picture picture = cmyk ? AllocateClearPicture(width, height) : AllocatePicture(width, height);
    const std::size_t last = upright.bottomUp ? 0 : static_cast<std::size_t>(height - 1) * width;
    if (!cmyk)
        picture.pixels[last] = 0;
    const int flags = TJFLAG_LIMITSCANS | (upright.bottomUp ? TJFLAG_BOTTOMUP : 0);
    // A warning (a truncated file, stray bytes) leaves what could be decoded: rows never reached
    // hold what libjpeg makes of missing data, mid grey for a sequential file, or, when the decode
    // stopped short, transparent black.
    const auto decode = [&](tjhandle handle) {
        return tjDecompress2(handle, file.data, size,
                             reinterpret_cast<unsigned char*>(picture.pixels.data()), width,
                             width * 4, height, cmyk ? TJPF_CMYK : kPixelFormat, flags) == 0;
    };
    if (!decode(tj)) {
        if (tjGetErrorCode(tj) != TJERR_WARNING)
            err::raise(err::InvalidPicture);
        if (!cmyk && picture.pixels[last] >> 24 == 0) {
            std::memset(picture.pixels.data(), 0, picture.pixels.size() * 4);
            decode(Decompressor());  // a fresh handle, as the first one had
        }
    }

    if (cmyk)
        ComposeCmyk(picture, facts.adobe);
    if (upright.mirror)
        MirrorRows(picture);
    if (upright.transpose)
        Transpose(picture);
    return picture;
}

}  // namespace

Picture DecodeJpeg(Bytes file) {
    return Decode(file, Aim::Whole, nullptr);
}

Picture DecodeJpegToCover(Bytes file, const std::vector<ScreenSize>& areas) {
    return Decode(file, Aim::Cover, &areas);
}

Picture DecodeJpegToRows(Bytes file) {
    return Decode(file, Aim::Rows, nullptr);
}

}  // namespace scenara::picture
