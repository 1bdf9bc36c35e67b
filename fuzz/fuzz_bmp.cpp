// libFuzzer target: the bitmap decoder on whole files ("BM" and what follows), run-length
// encoded pictures of any size included. A file that is taken as its rows (BorrowBitmapRows)
// gives DecodeBmp's pixels; one that is not is DecodeBmp's to decode or refuse.

#include <cstddef>
#include <cstdint>

#include "platform/RuntimeError.h"
#include "platform/picture/Decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    scenara::Picture p, rows;
    int failed = 0;
    try {
        p = scenara::picture::DecodeBmp({data, size});
        if (p.Empty() || p.pixels.size() != static_cast<std::size_t>(p.width) * p.height)
            __builtin_trap();
    } catch (const scenara::RuntimeError& e) {
        if (e.Number() != scenara::err::InvalidPicture && e.Number() != scenara::err::OutOfMemory)
            __builtin_trap();
        failed = e.Number();
    }
    try {
        rows = scenara::picture::BorrowBitmapRows({data, size}, nullptr);
    } catch (const scenara::RuntimeError& e) {
        if (e.Number() != failed)  // only where DecodeBmp fails, and as it does
            __builtin_trap();
        return 0;
    }
    if (rows.Empty())
        return 0;
    if (failed != 0 || !rows.HoldsRows() || rows.width != p.width || rows.height != p.height)
        __builtin_trap();
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (rows.At(x, y) != p.At(x, y))
                __builtin_trap();
    return 0;
}
