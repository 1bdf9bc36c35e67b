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

Picture DecodeBmpToRows(Bytes file, std::shared_ptr<const void> owner) {
    Picture rows = BorrowBitmapRows(file, std::move(owner));
    return rows.Empty() ? DecodeBmp(file) : rows;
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

// The sums of `n` bytes down the rows at `rows`, byte by byte, in 16 bits: for at most 257 rows,
// whose sums cannot exceed 65535. Each sum is written once.
void SumRows16(const std::vector<const std::uint8_t*>& rows, std::uint16_t* sums, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        __m128i low = zero, high = zero;
        for (const std::uint8_t* row : rows) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
            low = _mm_add_epi16(low, _mm_unpacklo_epi8(bytes, zero));
            high = _mm_add_epi16(high, _mm_unpackhi_epi8(bytes, zero));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + i), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + i + 8), high);
    }
#endif
    for (; i < n; ++i) {
        std::uint32_t sum = 0;
        for (const std::uint8_t* row : rows) sum += row[i];
        sums[i] = static_cast<std::uint16_t>(sum);
    }
}

// The rounded mean of a sum of `n` bytes, (sum + n / 2) / n, by a multiplication where that is
// exact: for n up to 2^20, as the sum stays below 256 n, (2^48 / n rounded up) errs by less than n
// and the product by less than 257 n^2 / 2^48 < 1 / n, which no quotient's fraction can absorb.
class Mean {
  public:
    explicit Mean(std::uint32_t n)
        : n_(n), by_(n <= (1u << 20) ? ((std::uint64_t{1} << 48) + n - 1) / n : 0) {}
    std::uint32_t operator()(std::uint32_t sum) const {
        const std::uint64_t x = std::uint64_t{sum} + n_ / 2;
        return by_ != 0 ? static_cast<std::uint32_t>(x * by_ >> 48)
                        : static_cast<std::uint32_t>(x / n_);
    }

  private:
    std::uint32_t n_;
    std::uint64_t by_;
};

// Row `ry` of `out` from the sums of its block's `rows` rows, byte by byte (`column`, three per
// pixel, `w` pixels): each pixel the rounded mean of its block of k columns (fewer at the right).
// K, when not 0, is k known here, so that the blocks' loop unrolls for the usual factors.
template <int K, class Sum>
void SumAcross(const Sum* column, std::size_t w, int k, int rows, Picture& out, int ry) {
    const std::size_t rw = static_cast<std::size_t>(out.width);
    std::uint32_t* o = out.pixels.data() + static_cast<std::size_t>(ry) * rw;
    const auto kk = static_cast<std::size_t>(K != 0 ? K : k);
    const Mean whole(static_cast<std::uint32_t>(kk) * static_cast<std::uint32_t>(rows));
    // The last block is narrower unless k divides the width.
    const std::size_t full = w / kk;
    for (std::size_t rx = 0; rx < full; ++rx) {
        const Sum* c = column + 3 * kk * rx;
        std::uint32_t b = 0, g = 0, r = 0;
        for (std::size_t i = 0; i < kk; ++i, c += 3) {
            b += c[0];
            g += c[1];
            r += c[2];
        }
        o[rx] = 0xFF000000u | whole(r) << 16 | whole(g) << 8 | whole(b);
    }
    if (full < rw) {
        const Mean last(static_cast<std::uint32_t>(w - full * kk) *
                        static_cast<std::uint32_t>(rows));
        std::uint32_t b = 0, g = 0, r = 0;
        for (const Sum* c = column + 3 * kk * full; c < column + 3 * w; c += 3) {
            b += c[0];
            g += c[1];
            r += c[2];
        }
        o[full] = 0xFF000000u | last(r) << 16 | last(g) << 8 | last(b);
    }
}

template <class Sum>
void SumAcross(const Sum* column, std::size_t w, int k, int rows, Picture& out, int ry) {
    switch (k) {
        case 2:
            return SumAcross<2>(column, w, k, rows, out, ry);
        case 3:
            return SumAcross<3>(column, w, k, rows, out, ry);
        case 4:
            return SumAcross<4>(column, w, k, rows, out, ry);
        default:
            return SumAcross<0>(column, w, k, rows, out, ry);
    }
}

// Reduced row `ry` of `out` from the rows that `row(y)` gives: each pixel the rounded mean of a
// block of k x k pixels (fewer at the right and bottom edges). The block's rows are first summed
// byte by byte into a column of sums (in 16 bits where they fit), then across. `column` and
// `rowsAt` are the caller's, reused from row to row.
template <class RowAt>
void ReduceRow(const RowAt& row, int height, int k, std::vector<std::uint32_t>& column,
               std::vector<const std::uint8_t*>& rowsAt, Picture& out, int ry) {
    const std::size_t w = column.size() / 3;
    const int top = ry * k;
    const int rows = std::min(k, height - top);
    if (rows <= 257) {
        rowsAt.clear();
        for (int y = top; y < top + rows; ++y) rowsAt.push_back(row(y));
        // The 16-bit sums take the first half of the column's room.
        auto* narrow = reinterpret_cast<std::uint16_t*>(column.data());
        SumRows16(rowsAt, narrow, w * 3);
        SumAcross(narrow, w, k, rows, out, ry);
        return;
    }
    std::fill(column.begin(), column.end(), 0u);
    for (int y = top; y < top + rows; ++y) AddRow(row(y), column.data(), w * 3);
    SumAcross(column.data(), w, k, rows, out, ry);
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

// The rows of a reduced picture of `width` x `height` that filling any of `areas` reads: each
// area's centred crop (scaled to fill, as the X11 fill scales it), with a row to spare at each
// side for the filter's reach.
struct RowRange {
    int from = 0, to = 0;
};
RowRange RowsFillRead(int width, int height, const std::vector<ScreenSize>& areas) {
    RowRange used{height, 0};
    for (const ScreenSize& a : areas) {
        const double scale =
            std::max(static_cast<double>(a.width) / width, static_cast<double>(a.height) / height);
        const double shown = std::min(a.height / scale, static_cast<double>(height));
        const double top = (height - shown) / 2;
        used.from = std::min(used.from, static_cast<int>(std::floor(top)) - 1);
        used.to = std::max(used.to, static_cast<int>(std::ceil(top + shown)) + 1);
    }
    return {std::max(0, used.from), std::min(height, used.to)};
}

// Makes the rows of `out` outside `used` black.
void BlackenOutside(Picture& out, RowRange used) {
    const auto w = static_cast<std::size_t>(out.width);
    std::fill_n(out.pixels.begin(), w * static_cast<std::size_t>(used.from), 0xFF000000u);
    std::fill(
        out.pixels.begin() + static_cast<std::ptrdiff_t>(w * static_cast<std::size_t>(used.to)),
        out.pixels.end(), 0xFF000000u);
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

Picture ReduceRowsToCover(const Picture& given, const std::vector<ScreenSize>& areas) {
    if (!given.HoldsRows() || given.Empty() || areas.empty())
        return {};
    const Picture picture = InMemory(given);
    const int factor = CoverFactor(picture.width, picture.height, areas);
    if (factor < 2)
        return {};
    Picture out = AllocatePicture((picture.width + factor - 1) / factor,
                                  (picture.height + factor - 1) / factor);
    const RowRange used = RowsFillRead(out.width, out.height, areas);
    BlackenOutside(out, used);
    const auto row = [&picture](int y) { return picture.rows.Row(y); };
    InBands(used.to - used.from, [&](int from, int to) {
        std::vector<std::uint32_t> column(static_cast<std::size_t>(picture.width) * 3);
        std::vector<const std::uint8_t*> rowsAt;
        for (int ry = used.from + from; ry < used.from + to; ++ry)
            ReduceRow(row, picture.height, factor, column, rowsAt, out, ry);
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
    // Each thread reads the blocks of a few reduced rows at a time, about 256 KiB (or one block
    // when a block is larger), into a buffer of its own that it reuses.
    const int bandsPerRead =
        static_cast<int>(std::max<std::uint64_t>(1, (std::uint64_t{1} << 18) / (stride * factor)));
    const RowRange used = RowsFillRead(out.width, out.height, areas);
    BlackenOutside(out, used);
    const bool whole = InBands(used.to - used.from, [&](int from, int to) {
        from += used.from;
        to += used.from;
        std::vector<std::uint32_t> column(static_cast<std::size_t>(place.width) * 3);
        std::vector<const std::uint8_t*> rowsAt;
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
                ReduceRow(row, height, factor, column, rowsAt, out, r);
        }
        return true;
    });
    if (!whole)
        err::raise(err::PathFileAccess);
    return out;
}

}  // namespace scenara::picture
