// DecodeJpeg on any bytes: it gives a whole picture or fails with a RuntimeError; anything else
// (a crash, a sanitizer report, another exception, a picture whose size and pixels disagree) is
// a bug. DecodeJpegToRows gives the same pixels or fails as well.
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
    try {
        rows = scenara::picture::DecodeJpegToRows({data, size});
        if (failed != 0 || rows.Empty() || !rows.Whole() || rows.width != whole.width ||
            rows.height != whole.height)
            __builtin_trap();
    } catch (const scenara::RuntimeError& e) {
        if (e.Number() != failed)
            __builtin_trap();
    }
    for (int y = 0; y < rows.height; ++y)
        for (int x = 0; x < rows.width; ++x)
            if (rows.At(x, y) != whole.At(x, y))
                __builtin_trap();
    return 0;
}
