// libFuzzer target: the bitmap decoder on whole files ("BM" and what follows), run-length
// encoded pictures of any size included; a picture that decodes is decoded again at samples
// only, as metafiles decode their large record bitmaps, and must give the same pixels there.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/RuntimeError.h"
#include "platform/picture/Decoders.h"

namespace {

// Up to 40 columns and rows spread over the picture, its last ones among them.
scenara::picture::Samples Spread(int width, int height) {
    scenara::picture::Samples s;
    for (int x = 0; x < width; x += std::max(1, width / 40)) s.columns.push_back(x);
    if (s.columns.back() != width - 1)
        s.columns.push_back(width - 1);
    for (int y = 0; y < height; y += std::max(1, height / 40)) s.rows.push_back(y);
    if (s.rows.back() != height - 1)
        s.rows.push_back(height - 1);
    return s;
}

void CheckSamples(const std::uint8_t* data, std::size_t size, const scenara::Picture& whole) {
    constexpr std::size_t kFileHeader = 14;
    const std::uint32_t offset = static_cast<std::uint32_t>(data[10]) | data[11] << 8 |
                                 data[12] << 16 | static_cast<std::uint32_t>(data[13]) << 24;
    const scenara::picture::Samples s = Spread(whole.width, whole.height);
    scenara::Picture part;
    try {
        part = scenara::picture::DecodeDibSamples({data + kFileHeader, size - kFileHeader},
                                                  offset == 0 ? 0 : offset - kFileHeader, s, false);
    } catch (const scenara::RuntimeError&) {
        __builtin_trap();  // what decodes whole decodes at samples
    }
    for (std::size_t r = 0; r < s.rows.size(); ++r) {
        for (std::size_t c = 0; c < s.columns.size(); ++c) {
            if (part.At(static_cast<int>(c), static_cast<int>(r)) !=
                whole.At(s.columns[c], s.rows[r]))
                __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const scenara::Picture p = scenara::picture::DecodeBmp({data, size});
        if (p.Empty() || p.pixels.size() != static_cast<std::size_t>(p.width) * p.height)
            __builtin_trap();
        CheckSamples(data, size, p);
    } catch (const scenara::RuntimeError& e) {
        if (e.Number() != scenara::err::InvalidPicture && e.Number() != scenara::err::OutOfMemory)
            __builtin_trap();
    }
    return 0;
}
