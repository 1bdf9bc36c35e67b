// libFuzzer target: the loader's own entry, DecodePicture, on any bytes: the format found from the
// content, then its decoder, metafiles drawn to fill a 1920 x 1080 screen. It gives a whole picture
// or fails with 481 or 7; anything else (a crash, a sanitizer report, another exception, a
// picture whose size and pixels disagree) is a bug.
#include <cstddef>
#include <cstdint>

#include "platform/RuntimeError.h"
#include "platform/picture/Codecs.h"
#include "platform/picture/PictureFile.h"

// The metafile renderer's fonts: see MetafileFuzz.h.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace scenara;
    try {
        const Picture p =
            picture::DecodePicture({data, size}, picture::LinkedCodecs(), ScreenSize{1920, 1080});
        if (p.Empty() || p.pixels.size() !=
                             static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height))
            __builtin_trap();
    } catch (const RuntimeError& e) {
        if (e.Number() != err::InvalidPicture && e.Number() != err::OutOfMemory)
            __builtin_trap();
    }
    return 0;
}
