// DecodeJpeg on any bytes: it gives a whole picture or fails with a RuntimeError; anything else
// (a crash, a sanitizer report, another exception, a picture whose size and pixels disagree) is
// a bug. DecodeJpegToRows gives the same pixels or fails as well (up to 16 megapixels).
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/RuntimeError.h"
#include "platform/picture/Decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using scenara::Picture;
    int failed = 0;
    Picture whole, rows;
    try {
        whole = scenara::picture::DecodeJpeg({data, size});
        if (whole.Empty() || !whole.Whole())
            __builtin_trap();
    } catch (const scenara::RuntimeError& e) {
        failed = e.Number();
    }
    // Decoded again as rows only up to 16 megapixels, which keeps the pair within the time each
    // input is allowed; larger pictures take the same paths.
    if (static_cast<std::uint64_t>(whole.width) * static_cast<std::uint64_t>(whole.height) >
        std::uint64_t{1} << 24)
        return 0;
    try {
        rows = scenara::picture::DecodeJpegToRows({data, size});
        if (failed != 0 || rows.Empty() || !rows.Whole() || rows.width != whole.width ||
            rows.height != whole.height)
            __builtin_trap();
    } catch (const scenara::RuntimeError& e) {
        if (e.Number() != failed)
            __builtin_trap();
    }
    if (!rows.HoldsRows()) {
        if (!(rows.pixels.size() == whole.pixels.size() &&
              std::equal(rows.pixels.begin(), rows.pixels.end(), whole.pixels.begin())))
            __builtin_trap();
        return 0;
    }
    for (int y = 0; y < rows.height; ++y)
        for (int x = 0; x < rows.width; ++x)
            if (rows.At(x, y) != whole.At(x, y))
                __builtin_trap();
    return 0;
}
