#include "platform/desktop/x11/X11Root.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/RuntimeError.h"
#include "platform/desktop/ShownWhileSaved.h"
#include "platform/desktop/x11/X11Connection.h"
#include "platform/desktop/x11/X11Fill.h"
#include "platform/desktop/x11/X11Monitors.h"
#include "platform/desktop/x11/X11Pixels.h"

namespace scenara::desktop {
namespace {

using namespace x11;

// The root's pixel format, when it is one we can draw: a TrueColor visual of 16, 24 or 32 bits.
std::optional<PixelFormat> RootFormat(const xcb_setup_t* setup, const xcb_screen_t& screen) {
    const xcb_visualtype_t* visual = nullptr;
    for (auto d = xcb_screen_allowed_depths_iterator(&screen); d.rem > 0 && !visual;
         xcb_depth_next(&d)) {
        if (d.data->depth != screen.root_depth)
            continue;
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v))
            if (v.data->visual_id == screen.root_visual)
                visual = v.data;
    }
    if (visual == nullptr || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR)
        return std::nullopt;
    PixelFormat f;
    f.depth = screen.root_depth;
    f.redMask = visual->red_mask;
    f.greenMask = visual->green_mask;
    f.blueMask = visual->blue_mask;
    f.msbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    bool found = false;
    for (auto p = xcb_setup_pixmap_formats_iterator(setup); p.rem > 0; xcb_format_next(&p)) {
        if (p.data->depth == screen.root_depth) {
            f.bitsPerPixel = p.data->bits_per_pixel;
            f.scanlinePad = p.data->scanline_pad;
            found = true;
        }
    }
    if (!found || !f.Supported())
        return std::nullopt;
    return f;
}

// Runs rows(from, to) over [0, count) in bands shared out between up to four threads (one band
// of at least 64 rows each).
void ShareRows(int count, const std::function<void(int, int)>& rows) {
    const unsigned cores = std::max(1u, std::min(std::thread::hardware_concurrency(), 4u));
    const unsigned workers =
        std::min<unsigned>(cores, static_cast<unsigned>(std::max(1, count / 64)));
    const auto bound = [&](unsigned i) { return static_cast<int>(count * i / workers); };
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < workers; ++i) {
        try {
            threads.emplace_back(rows, bound(i), bound(i + 1));
        } catch (const std::system_error&) {
            rows(bound(i), bound(i + 1));  // no thread to spare: this one does it
        }
    }
    rows(0, bound(1));
    for (std::thread& t : threads) t.join();
}

// Draws the picture filling each area into `image`, a root-sized ZPixmap in `format`; the rest
// is black. The rows of each area are shared out between threads.
void Compose(const Picture& picture, Alpha alpha, const std::vector<Area>& areas,
             const PixelFormat& format, int rootWidth, int rootHeight, std::uint8_t* image) {
    const std::size_t stride = format.Stride(rootWidth);
    // One monitor that is the whole root (the usual case) leaves nothing black: the rows are
    // then each written once, by the threads that scale them.
    const bool covered = areas.size() == 1 && areas[0] == Area{0, 0, rootWidth, rootHeight};
    if (!covered) {
        const std::vector<std::uint32_t> black(static_cast<std::size_t>(rootWidth), 0xFF000000u);
        PackRow(black.data(), rootWidth, format, image);
        for (int y = 1; y < rootHeight; ++y)
            std::memcpy(image + stride * static_cast<std::size_t>(y), image, stride);
    }

    const std::size_t bytes = static_cast<std::size_t>(format.BytesPerPixel());
    for (const Area& a : areas) {
        // A picture of twice the size the area needs or more is first averaged in blocks of
        // whole pixels, which costs one reading of it, and then scaled from there.
        const int factor = BoxFactor(picture.width, picture.height, a.width, a.height);
        std::optional<BoxReduction> box;
        if (factor > 1) {
            box.emplace(picture, factor, alpha);
            ShareRows(box->Reduced().height, [&](int from, int to) { box->ReduceRows(from, to); });
        }
        const FillScaler scaler(box ? box->Reduced() : picture, a.width, a.height,
                                box ? Alpha::Dropped : alpha);
        ShareRows(a.height, [&](int from, int to) {
            std::vector<std::uint32_t> row(static_cast<std::size_t>(a.width));
            std::vector<std::uint32_t> scratch;
            for (int y = from; y < to; ++y) {
                scaler.Row(y, row.data(), scratch);
                PackRow(row.data(), a.width, format,
                        image + stride * static_cast<std::size_t>(a.y + y) +
                            bytes * static_cast<std::size_t>(a.x));
            }
        });
    }
}

// Whether the picture's own pixels are the root's image: it fills the one monitor, which is the
// whole root, at its own size, opaque, and the root takes 0x..RRGGBB in native 32-bit words (the
// byte above a depth of 24 is not the picture's; the server keeps no more than the depth).
bool AsItIs(const Picture& picture, const std::vector<Area>& areas, const PixelFormat& format,
            int rootWidth, int rootHeight) {
    if (picture.HoldsRows() || picture.width != rootWidth || picture.height != rootHeight ||
        areas.size() != 1 || !(areas[0] == Area{0, 0, rootWidth, rootHeight}))
        return false;
    if (format.bitsPerPixel != 32 || format.redMask != 0xFF0000 || format.greenMask != 0xFF00 ||
        format.blueMask != 0xFF || format.msbFirst != (std::endian::native == std::endian::big) ||
        (format.depth != 24 && format.depth != 32))
        return false;
    return std::all_of(picture.pixels.begin(), picture.pixels.end(),
                       [](std::uint32_t p) { return p >> 24 == 0xFF; });
}

// A shared memory segment attached by the X server, or nothing when it cannot be.
class SharedImage {
  public:
    SharedImage(xcb_connection_t* conn, std::size_t size) : conn_(conn) {
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn, &xcb_shm_id);
        if (ext == nullptr || !ext->present)
            return;
        const int id = ::shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (id < 0)
            return;
        void* addr = ::shmat(id, nullptr, 0);
        if (addr == reinterpret_cast<void*>(-1)) {
            ::shmctl(id, IPC_RMID, nullptr);
            return;
        }
        const xcb_shm_seg_t seg = xcb_generate_id(conn);
        xcb_generic_error_t* error = xcb_request_check(
            conn, xcb_shm_attach_checked(conn, seg, static_cast<std::uint32_t>(id), 1));
        // Once both sides have attached it, the segment goes away with the last to detach.
        ::shmctl(id, IPC_RMID, nullptr);
        if (error != nullptr || xcb_connection_has_error(conn) != 0) {
            std::free(error);
            ::shmdt(addr);
            return;
        }
        addr_ = static_cast<std::uint8_t*>(addr);
        seg_ = seg;
    }
    ~SharedImage() {
        if (addr_ == nullptr)
            return;
        // The server must be done reading before the memory goes.
        xcb_shm_detach(conn_, seg_);
        std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
        ::shmdt(addr_);
    }
    SharedImage(const SharedImage&) = delete;
    SharedImage& operator=(const SharedImage&) = delete;

    std::uint8_t* Data() const { return addr_; }
    xcb_shm_seg_t Segment() const { return seg_; }

  private:
    xcb_connection_t* conn_;
    std::uint8_t* addr_ = nullptr;
    xcb_shm_seg_t seg_ = 0;
};

xcb_atom_t Atom(xcb_connection_t* conn, xcb_intern_atom_cookie_t cookie) {
    auto reply = Own(xcb_intern_atom_reply(conn, cookie, nullptr));
    return reply ? reply->atom : XCB_NONE;
}

// The pixmap a root property names, or none.
xcb_pixmap_t PixmapProperty(xcb_connection_t* conn, xcb_get_property_cookie_t cookie) {
    auto reply = Own(xcb_get_property_reply(conn, cookie, nullptr));
    if (!reply || reply->type != XCB_ATOM_PIXMAP || reply->format != 32 ||
        xcb_get_property_value_length(reply.get()) < 4)
        return XCB_NONE;
    xcb_pixmap_t id;
    std::memcpy(&id, xcb_get_property_value(reply.get()), 4);
    return id;
}

bool Succeeded(xcb_connection_t* conn, xcb_void_cookie_t cookie) {
    xcb_generic_error_t* error = xcb_request_check(conn, cookie);
    std::free(error);
    return error == nullptr && xcb_connection_has_error(conn) == 0;
}

class X11RootBackend final : public WallpaperBackend {
  public:
    X11RootBackend(PictureLoader& loader, std::string displayName, X11Upload upload)
        : loader_(loader),
          displayName_(std::move(displayName)),
          upload_(upload),
          shownWhileSaved_([this](const Picture& picture) { return Draw(picture); }) {}

    bool SetWallpaper(const std::string& path) override {
        try {
            // A picture shown while its file was saved is that file as long as the file is
            // still the one saved; any other is loaded from the file.
            return shownWhileSaved_.AlreadyShows(path) || Set(path);
        } catch (...) {
            return false;
        }
    }

    // A picture that its loader can make smaller is shown from the small one, on a thread of
    // its own, while the whole one is decoded for the file; its save then has nothing to show
    // (unless that failed).
    std::shared_ptr<const void> Loading(const std::string& /*path*/,
                                        const ReducedPicture& reduced) override {
        if (ownLoad_)
            return nullptr;
        return shownWhileSaved_.ShowingLoaded([this, reduced] {
            return OnRoot(
                [&](Connection& c, const PixelFormat& format, const std::vector<Area>& areas) {
                    std::vector<ScreenSize> sizes;
                    for (const Area& a : areas) sizes.push_back({a.width, a.height});
                    const Picture small = reduced(sizes);
                    // Nothing (no monitor to cover): the whole picture is shown as it is saved.
                    return !small.Empty() && Put(c, format, areas, small, Alpha::OnBlack);
                });
        });
    }

    // Any other picture is shown on a thread of its own while the saver writes the file.
    void Saving(const Picture& picture, const std::string& path) override {
        shownWhileSaved_.Saving(picture, path);
    }
    void Saved(const std::string& path, bool whole) override {
        shownWhileSaved_.Saved(path, whole);
    }

    std::string Name() const override { return "x11-root"; }

  private:
    bool Set(const std::string& path);
    bool Draw(const Picture& picture);
    // Connects to the display and hands `put` the root's pixel format and monitors; false when
    // there is no display or no format that can be drawn in.
    using PutOnRoot =
        std::function<bool(Connection&, const PixelFormat&, const std::vector<Area>&)>;
    bool OnRoot(const PutOnRoot& put);
    bool Put(Connection& connection, const PixelFormat& format, const std::vector<Area>& areas,
             const Picture& picture, Alpha alpha);
    bool Upload(xcb_connection_t* conn, const xcb_screen_t& screen, const PixelFormat& format,
                const Picture& picture, Alpha alpha, const std::vector<Area>& areas,
                xcb_pixmap_t pixmap);
    bool Show(xcb_connection_t* conn, const xcb_screen_t& screen, xcb_pixmap_t pixmap);

    PictureLoader& loader_;
    std::string displayName_;
    X11Upload upload_;
    bool ownLoad_ = false;  // loading a bitmap to show: no load of its own to watch
    // Last: its thread, which draws with the members above, ends before they go.
    ShownWhileSaved shownWhileSaved_;
};

bool X11RootBackend::Set(const std::string& path) {
    return OnRoot([&](Connection& c, const PixelFormat& format, const std::vector<Area>& areas) {
        ownLoad_ = true;
        Picture picture;
        try {
            picture = loader_.LoadPicture(path);
        } catch (...) {
            ownLoad_ = false;
            throw;
        }
        ownLoad_ = false;
        return Put(c, format, areas, picture, Alpha::Dropped);
    });
}

bool X11RootBackend::Draw(const Picture& picture) {
    // The picture as the bitmap being saved will have it.
    return OnRoot([&](Connection& c, const PixelFormat& format, const std::vector<Area>& areas) {
        return Put(c, format, areas, picture, Alpha::OnBlack);
    });
}

bool X11RootBackend::OnRoot(const PutOnRoot& put) {
    Connection connection(displayName_, Clock::now() + kTimeLimit);
    const xcb_screen_t* screen = connection.Screen();
    if (screen == nullptr)
        return false;
    xcb_connection_t* conn = connection.Get();
    const std::optional<PixelFormat> format = RootFormat(xcb_get_setup(conn), *screen);
    if (!format)
        return false;
    xcb_prefetch_maximum_request_length(conn);
    if (upload_ == X11Upload::Shared)
        xcb_prefetch_extension_data(conn, &xcb_shm_id);
    // The monitors are asked for before the picture is had, which may mean decoding it.
    return put(connection, *format, QueryMonitors(conn, *screen));
}

bool X11RootBackend::Put(Connection& connection, const PixelFormat& format,
                         const std::vector<Area>& areas, const Picture& given, Alpha alpha) {
    if (given.Empty())
        return false;
    // Rows still in their file are read whole first: the fill reads them many times over.
    Picture read;
    if (given.RowsInItsFile()) {
        try {
            read = InMemory(given);
        } catch (const RuntimeError&) {
            return false;  // the file no longer holds the picture
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    const Picture& picture = given.RowsInItsFile() ? read : given;
    xcb_connection_t* conn = connection.Get();
    const xcb_screen_t& screen = *connection.Screen();
    const xcb_pixmap_t pixmap = xcb_generate_id(conn);
    if (!Upload(conn, screen, format, picture, alpha, areas, pixmap))
        return false;
    return Show(conn, screen, pixmap);
}

bool X11RootBackend::Upload(xcb_connection_t* conn, const xcb_screen_t& screen,
                            const PixelFormat& format, const Picture& picture, Alpha alpha,
                            const std::vector<Area>& areas, xcb_pixmap_t pixmap) {
    const int width = screen.width_in_pixels;
    const int height = screen.height_in_pixels;
    const std::size_t stride = format.Stride(width);
    const std::size_t size = stride * static_cast<std::size_t>(height);
    const xcb_void_cookie_t created = xcb_create_pixmap_checked(
        conn, static_cast<std::uint8_t>(format.depth), pixmap, screen.root,
        static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
    const xcb_gcontext_t gc = xcb_generate_id(conn);
    xcb_create_gc(conn, gc, pixmap, 0, nullptr);
    xcb_flush(conn);

    std::optional<SharedImage> shared;
    if (upload_ == X11Upload::Shared)
        shared.emplace(conn, size);
    // Not cleared first: Compose writes every pixel, and a row's padding is cleared here.
    std::vector<std::uint8_t, UncleanAllocator<std::uint8_t>> buffer;
    std::uint8_t* image = shared && shared->Data() ? shared->Data() : nullptr;
    if (image == nullptr && upload_ != X11Upload::Shared &&
        AsItIs(picture, areas, format, width, height)) {
        // Sent from the picture's own pixels, which are the image's.
        image = reinterpret_cast<std::uint8_t*>(const_cast<std::uint32_t*>(picture.pixels.data()));
    } else {
        if (image == nullptr) {
            buffer.resize(size);
            image = buffer.data();
            const std::size_t used =
                static_cast<std::size_t>(width) * static_cast<std::size_t>(format.BytesPerPixel());
            if (used < stride)
                for (int y = 0; y < height; ++y)
                    std::memset(image + stride * static_cast<std::size_t>(y) + used, 0,
                                stride - used);
        }
        Compose(picture, alpha, areas, format, width, height, image);
    }

    const auto depth = static_cast<std::uint8_t>(format.depth);
    xcb_void_cookie_t last;
    if (shared && image == shared->Data()) {
        last = xcb_shm_put_image_checked(
            conn, pixmap, gc, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
            0, 0, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0, 0,
            depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, shared->Segment(), 0);
    } else {
        // Rows in requests that fit the server's limit (BIG-REQUESTS raises it), no larger than a
        // few MiB so that the server starts on them while we write the next.
        constexpr std::size_t kHeader = 24;
        constexpr std::size_t kChunk = std::size_t{4} << 20;
        const std::size_t limit =
            std::min<std::size_t>(std::size_t{xcb_get_maximum_request_length(conn)} * 4, kChunk);
        const int rowsPerRequest = static_cast<int>(std::min<std::size_t>(
            (limit > kHeader ? limit - kHeader : 0) / stride, static_cast<std::size_t>(height)));
        if (rowsPerRequest < 1)
            return false;
        for (int y = 0; y < height; y += rowsPerRequest) {
            const int rows = std::min(rowsPerRequest, height - y);
            last = xcb_put_image_checked(
                conn, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, static_cast<std::uint16_t>(width),
                static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(y), 0, depth,
                static_cast<std::uint32_t>(stride * static_cast<std::size_t>(rows)),
                image + stride * static_cast<std::size_t>(y));
        }
    }
    xcb_free_gc(conn, gc);
    return Succeeded(conn, created) && Succeeded(conn, last);
}

bool X11RootBackend::Show(xcb_connection_t* conn, const xcb_screen_t& screen, xcb_pixmap_t pixmap) {
    static constexpr char kRootName[] = "_XROOTPMAP_ID";
    static constexpr char kEsetrootName[] = "ESETROOT_PMAP_ID";
    const auto rootCookie = xcb_intern_atom(conn, 0, sizeof kRootName - 1, kRootName);
    const auto esetrootCookie = xcb_intern_atom(conn, 0, sizeof kEsetrootName - 1, kEsetrootName);
    const xcb_atom_t rootAtom = Atom(conn, rootCookie);
    const xcb_atom_t esetrootAtom = Atom(conn, esetrootCookie);
    if (rootAtom == XCB_NONE || esetrootAtom == XCB_NONE)
        return false;

    // Under the grab, readers of the properties see either the old pixmap or the new one.
    xcb_grab_server(conn);
    const auto oldRootCookie =
        xcb_get_property(conn, 0, screen.root, rootAtom, XCB_ATOM_PIXMAP, 0, 1);
    const auto oldEsetrootCookie =
        xcb_get_property(conn, 0, screen.root, esetrootAtom, XCB_ATOM_PIXMAP, 0, 1);
    const xcb_pixmap_t oldRoot = PixmapProperty(conn, oldRootCookie);
    const xcb_pixmap_t oldEsetroot = PixmapProperty(conn, oldEsetrootCookie);

    const xcb_void_cookie_t background =
        xcb_change_window_attributes_checked(conn, screen.root, XCB_CW_BACK_PIXMAP, &pixmap);
    xcb_clear_area(conn, 0, screen.root, 0, 0, 0, 0);
    const xcb_void_cookie_t rootSet = xcb_change_property_checked(
        conn, XCB_PROP_MODE_REPLACE, screen.root, rootAtom, XCB_ATOM_PIXMAP, 32, 1, &pixmap);
    const xcb_void_cookie_t esetrootSet = xcb_change_property_checked(
        conn, XCB_PROP_MODE_REPLACE, screen.root, esetrootAtom, XCB_ATOM_PIXMAP, 32, 1, &pixmap);
    // A pixmap named in both properties was kept by the setter that left it: ending that
    // setter's (closed) client frees it. Never one of ours: an id of our own client's range would
    // end this very connection.
    const xcb_setup_t* setup = xcb_get_setup(conn);
    const bool ours = (oldRoot & ~setup->resource_id_mask) == setup->resource_id_base;
    if (oldRoot != XCB_NONE && oldRoot == oldEsetroot && oldRoot != pixmap && !ours)
        xcb_kill_client(conn, oldRoot);
    xcb_ungrab_server(conn);
    xcb_set_close_down_mode(conn, XCB_CLOSE_DOWN_RETAIN_PERMANENT);

    const bool shown =
        Succeeded(conn, background) && Succeeded(conn, rootSet) && Succeeded(conn, esetrootSet);
    // A round trip: every request has been carried out when we return.
    auto sync = Own(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
    return shown && sync != nullptr;
}

}  // namespace

std::unique_ptr<WallpaperBackend> MakeX11RootBackend(PictureLoader& loader,
                                                     const std::string& displayName) {
    return MakeX11RootBackend(loader, displayName, X11Upload::Auto);
}

std::unique_ptr<WallpaperBackend> MakeX11RootBackend(PictureLoader& loader,
                                                     const std::string& displayName,
                                                     X11Upload upload) {
    return std::make_unique<X11RootBackend>(loader, displayName, upload);
}

}  // namespace scenara::desktop
