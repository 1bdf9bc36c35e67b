/*
 * Turns bitmap rows, in memory or still in their file, into raw bytes or 32-bit pixels; for rows
 * in a file, WithPixels goes through InMemory first and widens what that gives.
 */
#include "platform/Picture.h"

#include <cstring>

namespace scenara {

bool BitmapRows::Read(int y, std::size_t from, std::uint8_t* into, std::size_t n) const {
    if (top != nullptr) {
        std::memcpy(into, Row(y) + from, n);
        return true;
    }
    return inFile != nullptr && inFile->Read(y, from, into, n);
}

Picture InMemory(const Picture& picture) {
    if (!picture.RowsInItsFile())
        return picture;
    Picture read = picture.rows.inFile->InMemory();
    // Carried over by hand, so that a watcher still knows the reread picture.
    read.mark = picture.mark;
    return read;
}

Picture WithPixels(const Picture& picture) {
    if (!picture.HoldsRows())
        return picture;
    if (picture.RowsInItsFile())
        return WithPixels(InMemory(picture));
    Picture copy;
    copy.width = picture.width;
    copy.height = picture.height;
    copy.mark = picture.mark;
    // Leaves the new pixels undefined, so the loops below must write each one.
    copy.pixels.resize(static_cast<std::size_t>(picture.width) *
                       static_cast<std::size_t>(picture.height));
    std::uint32_t* out = copy.pixels.data();
    for (int y = 0; y < picture.height; ++y) {
        // Starting each row from Row skips the padding; hex bytes 10 20 30 become 0xFF302010.
        const std::uint8_t* p = picture.rows.Row(y);
        for (int x = 0; x < picture.width; ++x, p += 3)
            *out++ = 0xFF000000u | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
    }
    return copy;
}

}  // namespace scenara
