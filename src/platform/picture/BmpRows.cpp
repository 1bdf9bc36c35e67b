// 24-bit bitmap files taken as they are, and pictures held as bitmap rows made smaller for a
// screen, without a raster of the whole picture.
#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "platform/RuntimeError.h"
#include "platform/picture/Decoders.h"
#include "platform/picture/Dib.h"

namespace scenara::picture {

// The checks are DecodeBmp's and DecodeDib's, in their order: a file that fails one that is not
// its colour table's, or holds any other kind of pixels, is left to DecodeBmp, which decodes it
// or fails as it says; the colour table is read by DecodeDib's own reader, which fails as there.
// `file` holds the file's first bytes, `size` of them in all.
BitmapRowsPlace PlaceOfRows(Bytes file, std::uint64_t size) {
    constexpr std::size_t kFileHeader = 14;
    if (file.size < kFileHeader || file.data[0] != 'B' || file.data[1] != 'M')
        return {};
    const std::uint32_t offset = dib::U32(file.data + 10);
    if (offset != 0 && offset <= kFileHeader)
        return {};
    // Only the whole file tells where the pixels of a file that does not say it start.
    if (offset == 0 && file.size != size)
        return {};
    const Bytes dib{file.data + kFileHeader, file.size - kFileHeader};
    const std::size_t pixelsOffset = offset == 0 ? 0 : offset - kFileHeader;
    const dib::Header h = dib::ReadHeader(dib);
    if (h.bitCount != 24 || h.coding != dib::Coding::Rgb || h.height <= 0 ||
        static_cast<std::uint64_t>(h.width) * static_cast<std::uint64_t>(h.height) > kMaxPixels)
        return {};
    dib::Palette palette;  // unused by 24-bit pixels, but read as DecodeDib reads it
    const Bytes pixels = dib::ReadColours(h, dib, pixelsOffset, palette);
    const std::uint64_t first = static_cast<std::uint64_t>(pixels.data - file.data);
    const std::uint64_t stride = (static_cast<std::uint64_t>(h.width) * 24 + 31) / 32 * 4;
    const std::uint64_t last = static_cast<std::uint64_t>(h.width) * 3;
    if (first + stride * static_cast<std::uint64_t>(h.height - 1) + last > size)
        return {};
    return {static_cast<int>(h.width), static_cast<int>(h.height), first, stride, h.topDown};
}

Picture BorrowBitmapRows(Bytes file, std::shared_ptr<const void> owner) {
    const BitmapRowsPlace place = PlaceOfRows(file, file.size);
    if (place.width <= 0)
        return {};
    Picture picture;
    picture.width = place.width;
    picture.height = place.height;
    const std::uint8_t* first = file.data + place.first;  // the file's first row
    const auto step = static_cast<std::ptrdiff_t>(place.stride);
    picture.rows.top = place.topDown ? first : first + step * (picture.height - 1);
    picture.rows.step = place.topDown ? step : -step;
    picture.rows.owner = std::move(owner);
    return picture;
}

BitmapRowsPlace FindBitmapRows(Bytes head, std::uint64_t size) {
    try {
        return PlaceOfRows(head, size);
    } catch (...) {
        return {};  // a header that these bytes do not hold whole
    }
}

namespace {

// Adds `n` bytes to their sums.
void AddRow(const std::uint8_t* p, std::uint32_t* sums, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i low = _mm_unpacklo_epi8(bytes, zero), high = _mm_unpackhi_epi8(bytes, zero);
        const __m128i words[4] = {_mm_unpacklo_epi16(low, zero), _mm_unpackhi_epi16(low, zero),
                                  _mm_unpacklo_epi16(high, zero), _mm_unpackhi_epi16(high, zero)};
        for (int q = 0; q < 4; ++q) {
            auto* at = reinterpret_cast<__m128i*>(sums + i + 4 * q);
            _mm_storeu_si128(at, _mm_add_epi32(_mm_loadu_si128(at), words[q]));
        }
    }
#endif
    for (; i < n; ++i) sums[i] += p[i];
}

// Reduced row `ry` of `out` from the rows that `row(y)` gives: each pixel the rounded mean of a
// block of k x k pixels (fewer at the right and bottom edges). The block's rows are first summed
// byte by byte into `column`, then across.
template <class RowAt>
void ReduceRow(const RowAt& row, int height, int k, std::vector<std::uint32_t>& column,
               Picture& out, int ry) {
    const std::size_t w = column.size() / 3;
    const std::size_t rw = static_cast<std::size_t>(out.width);
    std::fill(column.begin(), column.end(), 0u);
    const int top = ry * k;
    const int rows = std::min(k, height - top);
    for (int y = top; y < top + rows; ++y) AddRow(row(y), column.data(), w * 3);
    std::uint32_t* o = out.pixels.data() + static_cast<std::size_t>(ry) * rw;
    const std::uint32_t* c = column.data();
    std::size_t x = 0;
    for (std::size_t rx = 0; rx < rw; ++rx) {
        const std::size_t end = std::min(w, x + static_cast<std::size_t>(k));
        const std::uint32_t n =
            static_cast<std::uint32_t>(end - x) * static_cast<std::uint32_t>(rows);
        std::uint32_t b = 0, g = 0, r = 0;
        for (; x < end; ++x) {
            b += c[3 * x];
            g += c[3 * x + 1];
            r += c[3 * x + 2];
        }
        const auto mean = [n](std::uint32_t sum) { return (sum + n / 2) / n; };
        o[rx] = 0xFF000000u | mean(r) << 16 | mean(g) << 8 | mean(b);
    }
}

// The largest k at which a picture of `width` x `height` still covers each of `areas` when
// scaled to fill it; 0 when an area is unknown or none is given.
int CoverFactor(int width, int height, const std::vector<ScreenSize>& areas) {
    int factor = 0;
    for (const ScreenSize& a : areas) {
        if (!a.Known())
            return 0;
        const double scale =
            std::max(static_cast<double>(a.width) / width, static_cast<double>(a.height) / height);
        const int k = static_cast<int>(std::min(std::floor(1 / scale + 1e-9), 1e6));
        factor = factor == 0 ? k : std::min(factor, k);
    }
    return factor;
}

// Calls `band(from, to)` for bands of `rows` rows shared out between up to four threads, one of
// at least 64 rows each; true when every band's call was.
template <class Band>
bool InBands(int rows, const Band& band) {
    const unsigned cores = std::max(1u, std::min(std::thread::hardware_concurrency(), 4u));
    const unsigned workers =
        std::min<unsigned>(cores, static_cast<unsigned>(std::max(1, rows / 64)));
    const auto bound = [&](unsigned i) { return static_cast<int>(rows * i / workers); };
    std::vector<std::thread> threads;
    std::vector<char> done(workers, 0);
    for (unsigned i = 1; i < workers; ++i) {
        try {
            threads.emplace_back([&, i] { done[i] = band(bound(i), bound(i + 1)); });
        } catch (const std::system_error&) {
            done[i] = band(bound(i), bound(i + 1));
        }
    }
    done[0] = band(0, bound(1));
    for (std::thread& t : threads) t.join();
    return std::all_of(done.begin(), done.end(), [](char d) { return d != 0; });
}

}  // namespace

Picture ReduceRowsToCover(const Picture& picture, const std::vector<ScreenSize>& areas) {
    if (!picture.HoldsRows() || picture.Empty() || areas.empty())
        return {};
    const int factor = CoverFactor(picture.width, picture.height, areas);
    if (factor < 2)
        return {};
    Picture out = AllocatePicture((picture.width + factor - 1) / factor,
                                  (picture.height + factor - 1) / factor);
    const auto row = [&picture](int y) { return picture.rows.Row(y); };
    InBands(out.height, [&](int from, int to) {
        std::vector<std::uint32_t> column(static_cast<std::size_t>(picture.width) * 3);
        for (int ry = from; ry < to; ++ry) ReduceRow(row, picture.height, factor, column, out, ry);
        return true;
    });
    return out;
}

Picture ReduceFileRowsToCover(const BitmapRowsPlace& place, const ReadAt& read,
                              const std::vector<ScreenSize>& areas) {
    if (place.width <= 0 || areas.empty())
        return {};
    const int factor = CoverFactor(place.width, place.height, areas);
    if (factor < 2)
        return {};
    Picture out =
        AllocatePicture((place.width + factor - 1) / factor, (place.height + factor - 1) / factor);
    const std::uint64_t stride = place.stride;
    const std::uint64_t last = static_cast<std::uint64_t>(place.width) * 3;
    const int height = place.height;
    // The file's row that holds the picture's row `y`.
    const auto fileRow = [&](int y) { return place.topDown ? y : height - 1 - y; };
    // Each thread reads the blocks of a few reduced rows at a time, about 1 MiB, into a buffer
    // of its own that it reuses.
    const int bandsPerRead =
        static_cast<int>(std::max<std::uint64_t>(1, (std::uint64_t{1} << 20) / (stride * factor)));
    const bool whole = InBands(out.height, [&](int from, int to) {
        std::vector<std::uint32_t> column(static_cast<std::size_t>(place.width) * 3);
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(stride) * factor * bandsPerRead);
        for (int ry = from; ry < to; ry += bandsPerRead) {
            const int top = ry * factor;
            const int bottom = std::min(height, std::min(to, ry + bandsPerRead) * factor);
            const int firstRow = std::min(fileRow(top), fileRow(bottom - 1));
            const std::uint64_t at = place.first + stride * static_cast<std::uint64_t>(firstRow);
            const std::size_t n = static_cast<std::size_t>(
                stride * static_cast<std::uint64_t>(bottom - top - 1) + last);
            if (!read(buffer.data(), at, n))
                return false;
            const auto row = [&](int y) {
                return buffer.data() + stride * static_cast<std::uint64_t>(fileRow(y) - firstRow);
            };
            for (int r = ry; r < std::min(to, ry + bandsPerRead); ++r)
                ReduceRow(row, height, factor, column, out, r);
        }
        return true;
    });
    if (!whole)
        err::raise(err::PathFileAccess);
    return out;
}

}  // namespace scenara::picture
