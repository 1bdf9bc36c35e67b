// Writes the pixels of an X pixmap (or window) on $DISPLAY as a binary PPM, for tests:
//
//     scenara_x11_pixmap_dump <id> <out.ppm>
//
// <id> is decimal or 0x hexadecimal. Exits 0 when written, 3 when no such drawable exists, 1 on
// any other failure. Channels narrower than 8 bits are widened to 8.
#include <xcb/xcb.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Takes the channel that mask selects out of v and scales it to 0..255, rounding to nearest: with
// mask 0xF800 and v 0x8000, c is 16 and top 31, so (4080 + 15) / 31 gives 132. The mask must be
// one unbroken run of bits, and not zero.
std::uint32_t Widen(std::uint32_t v, std::uint32_t mask) {
    const int width = std::popcount(mask);
    const std::uint32_t c = (v & mask) >> std::countr_zero(mask);
    const std::uint32_t top = (1u << width) - 1;
    return (c * 255 + top / 2) / top;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: scenara_x11_pixmap_dump <id> <out.ppm>\n");
        return 1;
    }
    // Base 0 lets the prefix choose the radix. Text with no number in it gives 0, which names no
    // drawable and so ends in exit status 3.
    const auto id = static_cast<xcb_drawable_t>(std::strtoul(argv[1], nullptr, 0));
    xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even when it fails, so the error state has to be asked for.
    if (xcb_connection_has_error(conn)) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    const xcb_setup_t* setup = xcb_get_setup(conn);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    xcb_generic_error_t* error = nullptr;
    auto* geometry = xcb_get_geometry_reply(conn, xcb_get_geometry(conn, id), &error);
    if (geometry == nullptr) {
        std::free(error);
        xcb_disconnect(conn);
        return 3;
    }
    const int width = geometry->width, height = geometry->height, depth = geometry->depth;
    std::free(geometry);

    // A pixmap carries no visual of its own: its channels are read through the masks of the root
    // window's visual.
    const xcb_visualtype_t* visual = nullptr;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == screen->root_visual)
                visual = v.data;
    // Depth is not storage size: depth 24 is commonly kept in 32 bits. With no format for the
    // depth, bpp stays 0 and is refused below.
    int bpp = 0, pad = 32;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == depth) {
            bpp = f.data->bits_per_pixel;
            pad = f.data->scanline_pad;
        }
    if (visual == nullptr || (bpp != 16 && bpp != 24 && bpp != 32)) {
        std::fprintf(stderr, "unsupported depth %d\n", depth);
        xcb_disconnect(conn);
        return 1;
    }
    // Bytes in a row, rounded up to the scanline pad: 3 pixels of 24 bits padded to 32 are 72
    // bits, rounded to 96, so 12 bytes.
    const std::size_t stride = (static_cast<std::size_t>(width) * bpp + pad - 1) / pad * pad / 8;
    const bool msb = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    std::vector<unsigned char> rgb;
    rgb.reserve(static_cast<std::size_t>(width) * height * 3);
    // A band of rows a request, within the server's reply limits.
    const int band = std::max(1, static_cast<int>((std::size_t{1} << 22) / stride));
    // At 4000 x 3000 and 32 bits a row is 16000 bytes, a band 262 rows, and the twelfth and last
    // band 118.
    for (int y0 = 0; y0 < height; y0 += band) {
        const int rows = std::min(band, height - y0);
        auto* image = xcb_get_image_reply(
            conn,
            xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, id, 0, static_cast<std::int16_t>(y0),
                          static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(rows), ~0u),
            nullptr);
        if (image == nullptr) {
            xcb_disconnect(conn);
            return 1;
        }
        const std::uint8_t* data = xcb_get_image_data(image);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < width; ++x) {
                const std::uint8_t* p = data + stride * static_cast<std::size_t>(y) +
                                        static_cast<std::size_t>(x) * (bpp / 8);
                std::uint32_t v = 0;
                for (int b = 0; b < bpp / 8; ++b)
                    v |= std::uint32_t{p[b]} << (8 * (msb ? bpp / 8 - 1 - b : b));
                rgb.push_back(static_cast<unsigned char>(Widen(v, visual->red_mask)));
                rgb.push_back(static_cast<unsigned char>(Widen(v, visual->green_mask)));
                rgb.push_back(static_cast<unsigned char>(Widen(v, visual->blue_mask)));
            }
        std::free(image);
    }
    xcb_disconnect(conn);
    // Opened only once all bands are in, so a failed read leaves no partial file.
    FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr)
        return 1;
    std::fprintf(out, "P6\n%d %d\n255\n", width, height);
    const bool written = std::fwrite(rgb.data(), 1, rgb.size(), out) == rgb.size();
    // Closing flushes the buffer and can fail too; it comes first in the condition so that it runs
    // even after a short write.
    return std::fclose(out) == 0 && written ? 0 : 1;
}
