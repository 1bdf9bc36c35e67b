// libFuzzer target: the bitmap decoder on whole files ("BM" and what follows), run-length
// encoded pictures of any size included.

#include <cstddef>
#include <cstdint>

#include "platform/RuntimeError.h"
#include "platform/picture/Decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const scenara::Picture p = scenara::picture::DecodeBmp({data, size});
        if (p.Empty() || p.pixels.size() != static_cast<std::size_t>(p.width) * p.height)
            __builtin_trap();
    } catch (const scenara::RuntimeError& e) {
        if (e.Number() != scenara::err::InvalidPicture && e.Number() != scenara::err::OutOfMemory)
            __builtin_trap();
    }
    return 0;
}
