// What the two metafile targets share: the suppression of fontconfig's own leaks and the checks
// on each decoded picture. Included once by each target.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/RuntimeError.h"
#include "platform/picture/Decoders.h"

// Text is drawn through cairo and fontconfig, which keep a little memory for good the first
// time they read their configuration and each time cairo makes a font face (the decoder
// makes at most 1024 faces). That memory is not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

// Drawn over white, every pixel stays opaque. (A loop over every pixel teaches the fuzzer
// nothing; without coverage it costs a pass, not a crawl.)
__attribute__((no_sanitize("coverage"))) static bool AllOpaque(const scenara::Picture& p) {
    for (std::uint32_t pixel : p.pixels) {
        if (pixel >> 24 != 0xFF)
            return false;
    }
    return true;
}

// Decodes `data` with `decode`: a sound picture of at most 4096 pixels a side, or 481 or 7.
template <class Decode>
int FuzzMetafile(Decode decode, const std::uint8_t* data, std::size_t size) {
    try {
        const scenara::Picture p = decode(scenara::picture::Bytes{data, size});
        if (p.Empty() || std::max(p.width, p.height) > 4096 ||
            p.pixels.size() != static_cast<std::size_t>(p.width) * p.height || !AllOpaque(p))
            __builtin_trap();
    } catch (const scenara::RuntimeError& e) {
        if (e.Number() != scenara::err::InvalidPicture && e.Number() != scenara::err::OutOfMemory)
            __builtin_trap();
    }
    return 0;
}
