// Writes the program's brick-wall icon as a PNG of the size asked for, scaled as pixel art is:
// every pixel takes the colour of the one it falls on in the 32-pixel original, with no blur.
//
//   scenara_icon_png <size> <out.png>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/BrickWallIcon.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <size> <out.png>\n", argv[0]);
        return 64;
    }
    const int size = std::atoi(argv[1]);
    if (size < 1 || size > 4096)
        return 64;
    const scenara::Picture icon = scenara::BrickWallIcon();

    std::vector<png_byte> rgba(static_cast<std::size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const std::uint32_t p = icon.At(x * icon.width / size, y * icon.height / size);
            png_byte* out = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
            out[0] = static_cast<png_byte>(p >> 16);
            out[1] = static_cast<png_byte>(p >> 8);
            out[2] = static_cast<png_byte>(p);
            out[3] = static_cast<png_byte>(p >> 24);
        }

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(size);
    image.height = static_cast<png_uint_32>(size);
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, argv[2], 0, rgba.data(), 0, nullptr)) {
        std::fprintf(stderr, "%s: %s\n", argv[2], image.message);
        return 1;
    }
    return 0;
}
