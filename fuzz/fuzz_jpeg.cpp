// DecodeJpeg on any bytes: it gives a whole picture or fails with a RuntimeError; anything else
// (a crash, a sanitizer report, another exception, a picture whose size and pixels disagree) is
// a bug.
#include <cstddef>
#include <cstdint>

#include "platform/RuntimeError.h"
#include "platform/picture/Decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const scenara::Picture picture = scenara::picture::DecodeJpeg({data, size});
        if (picture.Empty() ||
            picture.pixels.size() !=
                static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height))
            __builtin_trap();
    } catch (const scenara::RuntimeError&) {
    }
    return 0;
}
