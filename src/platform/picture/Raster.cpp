/*
 * Allocates pixel pictures after checking their dimensions; the clear variant relies on those
 * checks, then zeroes the pixels.
 */
#include <algorithm>

#include "platform/RuntimeError.h"
#include "platform/picture/Decoders.h"

namespace scenara::picture {

Picture AllocatePicture(std::int64_t width, std::int64_t height) {
    if (width <= 0 || height <= 0)
        err::raise(err::InvalidPicture);
    // Dividing avoids the overflow that width * height could cause; the test above has already
    // ruled out a zero height.
    if (static_cast<std::uint64_t>(width) > kMaxPixels / static_cast<std::uint64_t>(height))
        err::raise(err::OutOfMemory);
    Picture p;
    p.width = static_cast<int>(width);
    p.height = static_cast<int>(height);
    p.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    return p;
}

Picture AllocateClearPicture(std::int64_t width, std::int64_t height) {
    Picture p = AllocatePicture(width, height);
    std::fill(p.pixels.begin(), p.pixels.end(), 0u);
    return p;
}

}  // namespace scenara::picture
