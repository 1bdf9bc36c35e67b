// The floor of a wallpaper change on an X11 root: only the steps no program can skip, each done
// the fastest plain way, for bench/wallpaper_bench.py.
//
//     wallpaper_floor <picture> <folder>
//
// Two threads at once. The screen: the picture decoded at screen size where the format allows
// (a JPEG at the largest DCT scale that still covers the root), else whole; box-filled to fill
// the root (sent as it is when it has the root's size); sent in PutImage requests into a pixmap
// that becomes the root's background and is named in _XROOTPMAP_ID and ESETROOT_PMAP_ID. The
// file: the picture as a 24-bit bitmap in <folder>/Scenara.bmp (a JPEG decoded by TurboJPEG
// straight into the bitmap's bottom-up rows; a 24-bit bitmap copied; a GIF's indexes looked up
// into rows), written to a temporary file in chunks that are each handed to the disk at once,
// fsynced, renamed over the target, and the folder fsynced. JPEG, GIF and 24-bit uncompressed
// bitmaps only; it exits 0 when both are done.
#include <fcntl.h>
#include <gif_lib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Mapped {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

Mapped Map(const char* path) {
    const int fd = ::open(path, O_RDONLY);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return {};
    void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED)
        return {};
    return {static_cast<const std::uint8_t*>(p), static_cast<std::size_t>(st.st_size)};
}

enum class Kind { Jpeg, Gif, Bmp, Other };

Kind KindOf(const Mapped& m) {
    if (m.size > 3 && m.data[0] == 0xFF && m.data[1] == 0xD8)
        return Kind::Jpeg;
    if (m.size > 6 && std::memcmp(m.data, "GIF8", 4) == 0)
        return Kind::Gif;
    if (m.size > 54 && m.data[0] == 'B' && m.data[1] == 'M')
        return Kind::Bmp;
    return Kind::Other;
}

std::uint32_t U32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// A picture as rows of 0x00RRGGBB or of B, G, R bytes; `stride` apart, the first at `first`, the
// next `step` rows on (negative for bottom-up rows).
struct Source {
    int width = 0, height = 0;
    int bytesPerPixel = 4;
    const std::uint8_t* first = nullptr;
    std::ptrdiff_t step = 0;
    std::vector<std::uint8_t> own;
    const std::uint8_t* Row(int y) const { return first + step * y; }
};

struct GifFile {
    GifFileType* gif = nullptr;
    ~GifFile() {
        int e;
        if (gif)
            DGifCloseFile(gif, &e);
    }
};

int ReadGif(GifFileType* gif, GifByteType* to, int n) {
    auto* m = static_cast<Mapped*>(gif->UserData);
    const int k = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(n), m->size));
    std::memcpy(to, m->data, static_cast<std::size_t>(k));
    m->data += k;
    m->size -= static_cast<std::size_t>(k);
    return k;
}

// The GIF's first frame (assumed to cover the canvas) as 8-bit indexes and its colours.
bool DecodeGif(Mapped file, std::vector<std::uint8_t>& indexes, std::uint32_t colours[256],
               int& width, int& height) {
    GifFile g;
    int e;
    g.gif = DGifOpen(&file, ReadGif, &e);
    if (!g.gif || DGifSlurp(g.gif) != GIF_OK || g.gif->ImageCount < 1)
        return false;
    const SavedImage& frame = g.gif->SavedImages[0];
    const ColorMapObject* map =
        frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : g.gif->SColorMap;
    width = frame.ImageDesc.Width;
    height = frame.ImageDesc.Height;
    for (int i = 0; i < 256; ++i) {
        const GifColorType c = map && i < map->ColorCount ? map->Colors[i] : GifColorType{0, 0, 0};
        colours[i] = std::uint32_t{c.Red} << 16 | std::uint32_t{c.Green} << 8 | c.Blue;
    }
    indexes.assign(frame.RasterBits, frame.RasterBits + static_cast<std::size_t>(width) * height);
    return true;
}

// The screen's picture: for a JPEG the DCT scale that covers W x H, else the whole picture.
bool ScreenSource(const Mapped& file, Kind kind, int W, int H, Source& s) {
    if (kind == Kind::Jpeg) {
        tjhandle tj = tjInitDecompress();
        int w, h, sub, cs;
        if (tjDecompressHeader3(tj, file.data, file.size, &w, &h, &sub, &cs) != 0)
            return false;
        int n = 0;
        const tjscalingfactor* f = tjGetScalingFactors(&n);
        tjscalingfactor best{1, 1};
        for (int i = 0; i < n; ++i) {
            const int sw = TJSCALED(w, f[i]), sh = TJSCALED(h, f[i]);
            if (sw >= W && sh >= H && sw <= TJSCALED(w, best) && f[i].num <= f[i].denom)
                best = f[i];
        }
        s.width = TJSCALED(w, best);
        s.height = TJSCALED(h, best);
        s.own.resize(static_cast<std::size_t>(s.width) * s.height * 4);
        tjDecompress2(tj, file.data, file.size, s.own.data(), s.width, s.width * 4, s.height,
                      TJPF_BGRX, 0);
        tjDestroy(tj);
        s.first = s.own.data();
        s.step = s.width * 4;
        return true;
    }
    if (kind == Kind::Bmp) {
        if (U32(file.data + 14) < 40 || (U32(file.data + 28) & 0xFFFF) != 24 ||
            U32(file.data + 30) != 0)
            return false;
        s.width = static_cast<int>(U32(file.data + 18));
        const auto h = static_cast<std::int32_t>(U32(file.data + 22));
        s.height = std::abs(h);
        s.bytesPerPixel = 3;
        const std::ptrdiff_t stride = (s.width * 3 + 3) / 4 * 4;
        const std::uint8_t* pixels = file.data + U32(file.data + 10);
        s.first = h > 0 ? pixels + stride * (s.height - 1) : pixels;
        s.step = h > 0 ? -stride : stride;
        return true;
    }
    if (kind == Kind::Gif) {
        std::vector<std::uint8_t> indexes;
        std::uint32_t colours[256];
        if (!DecodeGif(file, indexes, colours, s.width, s.height))
            return false;
        s.own.resize(static_cast<std::size_t>(s.width) * s.height * 4);
        auto* out = reinterpret_cast<std::uint32_t*>(s.own.data());
        for (std::size_t i = 0; i < indexes.size(); ++i) out[i] = colours[indexes[i]];
        s.first = s.own.data();
        s.step = s.width * 4;
        return true;
    }
    return false;
}

// Box-fills W x H from `s` (scaled to cover, centred, cropped) into 0x00RRGGBB rows, 4 threads.
void BoxFill(const Source& s, int W, int H, std::uint32_t* out) {
    const double scale = std::max(double(W) / s.width, double(H) / s.height);
    const double left = (s.width - W / scale) / 2, top = (s.height - H / scale) / 2;
    std::vector<int> x0(W + 1), y0(H + 1);
    for (int x = 0; x <= W; ++x) x0[x] = std::min(s.width, int(left + x / scale));
    for (int y = 0; y <= H; ++y) y0[y] = std::min(s.height, int(top + y / scale));
    const int bpp = s.bytesPerPixel;
    auto rows = [&](int from, int to) {
        std::vector<std::uint32_t> sums(static_cast<std::size_t>(W) * 3);
        for (int y = from; y < to; ++y) {
            std::fill(sums.begin(), sums.end(), 0);
            const int ya = y0[y], yb = std::max(ya + 1, y0[y + 1]);
            for (int sy = ya; sy < yb; ++sy) {
                const std::uint8_t* row = s.Row(sy);
                for (int x = 0; x < W; ++x) {
                    const int xa = x0[x], xb = std::max(xa + 1, x0[x + 1]);
                    std::uint32_t b = 0, g = 0, r = 0;
                    for (const std::uint8_t* p = row + xa * bpp; p < row + xb * bpp; p += bpp) {
                        b += p[0];
                        g += p[1];
                        r += p[2];
                    }
                    sums[3 * x] += r;
                    sums[3 * x + 1] += g;
                    sums[3 * x + 2] += b;
                }
            }
            for (int x = 0; x < W; ++x) {
                const std::uint32_t n =
                    std::uint32_t(std::max(x0[x] + 1, x0[x + 1]) - x0[x]) * std::uint32_t(yb - ya);
                out[static_cast<std::size_t>(y) * W + x] =
                    (sums[3 * x] / n) << 16 | (sums[3 * x + 1] / n) << 8 | sums[3 * x + 2] / n;
            }
        }
    };
    std::vector<std::thread> threads;
    for (int i = 1; i < 4; ++i) threads.emplace_back(rows, H * i / 4, H * (i + 1) / 4);
    rows(0, H / 4);
    for (auto& t : threads) t.join();
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    auto* r = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : XCB_NONE;
    std::free(r);
    return a;
}

bool Screen(const Mapped& file, Kind kind) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return false;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const int W = screen->width_in_pixels, H = screen->height_in_pixels;
    Source s;
    if (screen->root_depth != 24 || !ScreenSource(file, kind, W, H, s))
        return false;
    // A picture of the root's own size in 32-bit rows (a JPEG decoded at its size) is sent as it
    // is: nothing to fill.
    std::vector<std::uint32_t> filled;
    const std::uint32_t* image = nullptr;
    if (s.width == W && s.height == H && s.bytesPerPixel == 4 && s.step == W * 4) {
        image = reinterpret_cast<const std::uint32_t*>(s.first);
    } else {
        filled.resize(static_cast<std::size_t>(W) * H);
        BoxFill(s, W, H, filled.data());
        image = filled.data();
    }
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, 24, pixmap, screen->root, static_cast<std::uint16_t>(W),
                      static_cast<std::uint16_t>(H));
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    const std::size_t limit =
        std::min<std::size_t>(xcb_get_maximum_request_length(c) * 4, std::size_t{4} << 20);
    const int rows = static_cast<int>((limit - 24) / (static_cast<std::size_t>(W) * 4));
    for (int y = 0; y < H; y += rows) {
        const int n = std::min(rows, H - y);
        xcb_put_image(
            c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, static_cast<std::uint16_t>(W),
            static_cast<std::uint16_t>(n), 0, static_cast<std::int16_t>(y), 0, 24,
            static_cast<std::uint32_t>(W) * 4 * static_cast<std::uint32_t>(n),
            reinterpret_cast<const std::uint8_t*>(image + static_cast<std::size_t>(y) * W));
    }
    xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXMAP, &pixmap);
    xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
    for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"})
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, Atom(c, name), XCB_ATOM_PIXMAP,
                            32, 1, &pixmap);
    xcb_set_close_down_mode(c, XCB_CLOSE_DOWN_RETAIN_PERMANENT);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
    return true;
}

void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void Header(std::uint8_t* h, int width, int height, std::uint32_t imageBytes) {
    std::memset(h, 0, 54);
    h[0] = 'B';
    h[1] = 'M';
    Put32(h + 2, 54 + imageBytes);
    Put32(h + 10, 54);
    Put32(h + 14, 40);
    Put32(h + 18, static_cast<std::uint32_t>(width));
    Put32(h + 22, static_cast<std::uint32_t>(height));
    h[26] = 1;
    h[28] = 24;
    Put32(h + 34, imageBytes);
    Put32(h + 38, 3780);
    Put32(h + 42, 3780);
}

// Writes in chunks, each handed to the disk at once, so that the fsync finds most of it written.
bool WriteAll(int fd, const std::uint8_t* p, std::size_t n, off_t& at) {
    constexpr std::size_t kChunk = std::size_t{4} << 20;
    while (n > 0) {
        const ssize_t k = ::write(fd, p, std::min(n, kChunk));
        if (k <= 0)
            return false;
        ::sync_file_range(fd, at, k, SYNC_FILE_RANGE_WRITE);
        at += k;
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

bool File(const Mapped& file, Kind kind, const std::string& folder) {
    int width = 0, height = 0;
    std::unique_ptr<std::uint8_t, decltype(&std::free)> rows(nullptr, &std::free);
    const std::uint8_t* body = nullptr;
    std::size_t stride = 0;
    if (kind == Kind::Jpeg) {
        tjhandle tj = tjInitDecompress();
        int sub, cs;
        tjDecompressHeader3(tj, file.data, file.size, &width, &height, &sub, &cs);
        stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
        rows.reset(static_cast<std::uint8_t*>(std::malloc(stride * height)));
        tjDecompress2(tj, file.data, file.size, rows.get(), width, static_cast<int>(stride), height,
                      TJPF_BGR, TJFLAG_BOTTOMUP);
        tjDestroy(tj);
        body = rows.get();
    } else if (kind == Kind::Bmp) {
        width = static_cast<int>(U32(file.data + 18));
        height = static_cast<int>(U32(file.data + 22));
        stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
        body = file.data + U32(file.data + 10);
    } else {
        std::vector<std::uint8_t> indexes;
        std::uint32_t colours[256];
        if (!DecodeGif(file, indexes, colours, width, height))
            return false;
        stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
        rows.reset(static_cast<std::uint8_t*>(std::malloc(stride * height)));
        for (int y = 0; y < height; ++y) {
            std::uint8_t* out = rows.get() + stride * static_cast<std::size_t>(height - 1 - y);
            const std::uint8_t* in = indexes.data() + static_cast<std::size_t>(y) * width;
            for (int x = 0; x < width; ++x, out += 3) {
                const std::uint32_t c = colours[in[x]];
                out[0] = static_cast<std::uint8_t>(c);
                out[1] = static_cast<std::uint8_t>(c >> 8);
                out[2] = static_cast<std::uint8_t>(c >> 16);
            }
            std::memset(out, 0, stride - static_cast<std::size_t>(width) * 3);
        }
        body = rows.get();
    }
    std::uint8_t header[54];
    Header(header, width, height, static_cast<std::uint32_t>(stride * height));
    const std::string target = folder + "/Scenara.bmp", temp = folder + "/.Scenara.bmp.floor";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    off_t at = 0;
    const bool written = fd >= 0 && WriteAll(fd, header, sizeof header, at) &&
                         WriteAll(fd, body, stride * height, at) && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!written || std::rename(temp.c_str(), target.c_str()) != 0)
        return false;
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    const bool synced = dir >= 0 && ::fsync(dir) == 0;
    if (dir >= 0)
        ::close(dir);
    return synced;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: wallpaper_floor <picture> <folder>\n");
        return 2;
    }
    const Mapped file = Map(argv[1]);
    const Kind kind = KindOf(file);
    if (kind == Kind::Other) {
        std::fprintf(stderr, "%s: not a JPEG, GIF or bitmap file\n", argv[1]);
        return 2;
    }
    bool shown = false;
    std::thread screen([&] { shown = Screen(file, kind); });
    const bool saved = File(file, kind, argv[2]);
    screen.join();
    if (!shown || !saved) {
        std::fprintf(stderr, "%s: %s failed\n", argv[1], shown ? "the file" : "the screen");
        return 1;
    }
    return 0;
}
