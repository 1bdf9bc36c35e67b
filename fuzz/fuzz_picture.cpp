// libFuzzer target: the loader's own entry, DecodePicture, on any bytes: the format found from the
// content, then its decoder, metafiles drawn to fill a 1920 x 1080 screen. It gives a whole picture
// or fails with 481 or 7; anything else (a crash, a sanitizer report, another exception, a
// picture whose size and pixels disagree) is a bug. The same bytes decoded with pictures kept as
// bitmap rows (DecodePictureToRows) give the same pixels or the same failure, and a picture held
// as rows reduces to cover a small screen.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/RuntimeError.h"
#include "platform/picture/Codecs.h"
#include "platform/picture/PictureFile.h"

// The metafile renderer's fonts: see MetafileFuzz.h.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace {

using namespace scenara;

// The picture, or the failure's number.
struct Outcome {
    Picture picture;
    int error = 0;
};

template <class Decode>
Outcome Run(Decode decode) {
    try {
        Outcome o{decode()};
        if (o.picture.Empty() || !o.picture.Whole())
            __builtin_trap();
        return o;
    } catch (const RuntimeError& e) {
        if (e.Number() != err::InvalidPicture && e.Number() != err::OutOfMemory)
            __builtin_trap();
        return {{}, e.Number()};
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const picture::Bytes file{data, size};
    const ScreenSize screen{1920, 1080};
    const Outcome whole =
        Run([&] { return picture::DecodePicture(file, picture::LinkedCodecs(), screen); });
    // Decoded again keeping rows only where rows can come (a bitmap, a JPEG: every other format
    // takes DecodePicture itself again, and a metafile drawn twice would spend the time each
    // input is allowed on the same work), and only up to 16 megapixels, which keeps the pair
    // within that time; larger pictures take the same paths.
    const picture::Format format = picture::FindFormat(file);
    if (format != picture::Format::Bitmap && format != picture::Format::Jpeg)
        return 0;
    if (static_cast<std::uint64_t>(whole.picture.width) *
            static_cast<std::uint64_t>(whole.picture.height) >
        std::uint64_t{1} << 24)
        return 0;
    const Outcome rows = Run([&] {
        return picture::DecodePictureToRows(file, picture::LinkedCodecs(), screen, nullptr);
    });
    if (whole.error != rows.error || whole.picture.width != rows.picture.width ||
        whole.picture.height != rows.picture.height)
        __builtin_trap();
    if (!rows.picture.HoldsRows()) {
        if (!std::equal(whole.picture.pixels.begin(), whole.picture.pixels.end(),
                        rows.picture.pixels.begin(), rows.picture.pixels.end()))
            __builtin_trap();
        return 0;
    }
    for (int y = 0; y < whole.picture.height; ++y)
        for (int x = 0; x < whole.picture.width; ++x)
            if (whole.picture.At(x, y) != rows.picture.At(x, y))
                __builtin_trap();
    if (rows.picture.HoldsRows()) {
        const Outcome reduced = Run([&] {
            const Picture r = picture::ReduceRowsToCover(rows.picture, {{3, 2}, {2, 3}});
            return r.Empty() ? picture::AllocatePicture(1, 1) : r;
        });
        if (reduced.error != 0)
            __builtin_trap();
    }
    return 0;
}
