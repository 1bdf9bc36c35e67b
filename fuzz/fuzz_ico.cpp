// libFuzzer target: the icon decoder, its directory, bitmap entries with masks and PNG entries.

#include <cstddef>
#include <cstdint>

#include "platform/RuntimeError.h"
#include "platform/picture/Decoders.h"
#include "platform/picture/Dib.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const scenara::Picture p =
            scenara::picture::DecodeIco({data, size}, scenara::picture::icon::DecodePng);
        if (p.Empty() || p.pixels.size() != static_cast<std::size_t>(p.width) * p.height)
            __builtin_trap();
    } catch (const scenara::RuntimeError& e) {
        if (e.Number() != scenara::err::InvalidPicture && e.Number() != scenara::err::OutOfMemory)
            __builtin_trap();
    }
    return 0;
}
