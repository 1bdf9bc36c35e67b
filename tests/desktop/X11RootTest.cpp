// The root-window setter against private Xvfb servers of several depths.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <spawn.h>
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/RuntimeError.h"
#include "platform/desktop/x11/X11Root.h"
#include "platform/picture/BitmapSaver.h"
#include "platform/picture/Codecs.h"
#include "platform/picture/PictureFile.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

extern char** environ;

namespace scenara::desktop {
namespace {

using test::ChildProcess;

// An Xvfb of its own on a free display; killed with the object.
class Xvfb {
  public:
    // With -displayfd the server picks a free display itself and writes the number once it is
    // ready, so reading that line also waits for the start. Without -noreset it would reset when
    // its last client leaves, and what a setter left on the root would be gone before a Viewer
    // connects.
    explicit Xvfb(const std::string& screen)
        : process_({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp",
                    "-noreset"}) {
        const std::optional<std::string> number = process_.ReadLine();
        if (!number || number->empty())
            throw std::runtime_error("Xvfb did not start");
        display_ = ":" + *number;
    }
    const std::string& Display() const { return display_; }
    ChildProcess& Process() { return process_; }

  private:
    ChildProcess process_;
    std::string display_;
};

// Runs a program to its end with DISPLAY set; its exit status.
int RunProgram(const std::vector<std::string>& argv, const std::string& display) {
    // The inherited DISPLAY is left out before the new one is added, so that the child finds just
    // one. The pointers are taken only after envText is complete, since a growing vector may move
    // its strings.
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0)
            envText.push_back(*e);
    envText.push_back("DISPLAY=" + display);
    std::vector<char*> env, args;
    for (auto& s : envText) env.push_back(s.data());
    env.push_back(nullptr);
    // The spawn call wants pointers to mutable characters, which the const argv cannot give.
    std::vector<std::string> copy = argv;
    for (auto& s : copy) args.push_back(s.data());
    args.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), env.data()) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A program ended by a signal gives -1, as one that could not be started does, so neither
    // passes for exit status 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A client of the display, to look at what the setter left there.
class Viewer {
  public:
    explicit Viewer(const std::string& display) : conn_(xcb_connect(display.c_str(), nullptr)) {
        // A failed connection is still a non-null object, so the test is on its error state.
        if (xcb_connection_has_error(conn_))
            throw std::runtime_error("cannot open " + display);
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    }
    ~Viewer() { xcb_disconnect(conn_); }
    xcb_connection_t* Conn() const { return conn_; }
    const xcb_screen_t& Screen() const { return *screen_; }

    // The 0 asks the server to create a name it does not know yet. A property nobody has set
    // therefore still has an atom, and shows up as missing only when it is read. XCB_NONE means
    // that the request itself failed.
    xcb_atom_t Atom(const char* name) {
        auto* r = xcb_intern_atom_reply(
            conn_, xcb_intern_atom(conn_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t atom = r ? r->atom : XCB_NONE;
        std::free(r);
        return atom;
    }

    // The pixmap a root property names (0: none).
    xcb_pixmap_t RootPixmap(const char* property) {
        // Reads without deleting, and at most one 32-bit unit, which is the size of a pixmap id.
        auto* r = xcb_get_property_reply(
            conn_, xcb_get_property(conn_, 0, screen_->root, Atom(property), XCB_ATOM_PIXMAP, 0, 1),
            nullptr);
        xcb_pixmap_t id = 0;
        // A property that is not set gives a reply with no type and no bytes, so the type and
        // length are checked before the copy.
        if (r && r->type == XCB_ATOM_PIXMAP && xcb_get_property_value_length(r) == 4)
            std::memcpy(&id, xcb_get_property_value(r), 4);
        std::free(r);
        return id;
    }

    // Asks for the geometry, which pixmaps and windows both have; an id that has been freed brings
    // an error instead of a reply. Only the presence of the reply counts, and both pointers may be
    // null when freed.
    bool Exists(xcb_drawable_t id) {
        xcb_generic_error_t* error = nullptr;
        auto* r = xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, id), &error);
        const bool found = r != nullptr;
        std::free(r);
        std::free(error);
        return found;
    }

    // The drawable's pixels as 0xRRGGBB, read through the root visual's masks (each channel
    // widened to 8 bits).
    std::vector<std::uint32_t> Pixels(xcb_drawable_t id, int width, int height) {
        // When the image cannot be had or the root visual is not found, the result is empty, which
        // a caller can tell by its size. Otherwise it holds width * height values, row by row.
        const xcb_visualtype_t* visual = RootVisual();
        std::vector<std::uint32_t> out;
        auto* r = xcb_get_image_reply(conn_,
                                      xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, id, 0, 0,
                                                    static_cast<std::uint16_t>(width),
                                                    static_cast<std::uint16_t>(height), ~0u),
                                      nullptr);
        if (!r || visual == nullptr) {
            std::free(r);
            return out;
        }
        const std::uint8_t* data = xcb_get_image_data(r);
        const int bpp = BitsPerPixel(r->depth);
        // Rows are taken as padded to 32 bits: 321 pixels of 16 bits are 5136 bits, rounded up to
        // 161 units, so 644 bytes.
        const std::size_t stride = (static_cast<std::size_t>(width) * bpp + 31) / 32 * 4;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::uint8_t* p = data + stride * y + static_cast<std::size_t>(x) * bpp / 8;
                std::uint32_t v = 0;
                // Puts the pixel together with its least significant byte first: the bytes 60 40
                // 20 00 become 0x00204060.
                for (int b = 0; b < bpp / 8; ++b) v |= std::uint32_t{p[b]} << (8 * b);
                out.push_back(Widen(v, visual->red_mask) << 16 | Widen(v, visual->green_mask) << 8 |
                              Widen(v, visual->blue_mask));
            }
        std::free(r);
        return out;
    }

  private:
    // Adding half the channel's maximum before dividing rounds to nearest. Both ends are exact at
    // any width: 31 of 31 and 1023 of 1023 both give 255, and 0 stays 0. The mask must not be
    // zero.
    static std::uint32_t Widen(std::uint32_t v, std::uint32_t mask) {
        const int width = std::popcount(mask);
        const std::uint32_t c = (v & mask) >> std::countr_zero(mask);
        return (c * 255 + ((1u << width) - 1) / 2) / ((1u << width) - 1);
    }
    int BitsPerPixel(int depth) const {
        for (auto f = xcb_setup_pixmap_formats_iterator(xcb_get_setup(conn_)); f.rem;
             xcb_format_next(&f))
            if (f.data->depth == depth)
                return f.data->bits_per_pixel;
        // Taken when the server lists no format for the depth.
        return 32;
    }
    // Looks through every depth, as the root visual is known only by its id; null when none has
    // it.
    const xcb_visualtype_t* RootVisual() const {
        for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem; xcb_depth_next(&d))
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->visual_id == screen_->root_visual)
                    return v.data;
        return nullptr;
    }

    xcb_connection_t* conn_;
    xcb_screen_t* screen_;
};

// Gives the same picture for any path, or fails as a missing file does.
class FixedLoader final : public PictureLoader {
  public:
    // While this is empty, each load throws.
    Picture picture;
    int loads = 0;
    Picture LoadPicture(const std::string&) override {
        // Counted before the throw, so that a failed load shows in the count as well.
        ++loads;
        if (picture.Empty())
            throw RuntimeError(53, "File not found");
        return picture;
    }
};

// Left half red, right half blue.
Picture Halves(int width, int height) {
    Picture p;
    p.width = width;
    p.height = height;
    // Rows from the top, each pixel opaque 0xAARRGGBB. With an odd width the middle column is
    // blue.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.pixels.push_back(x < width / 2 ? 0xFFFF0000u : 0xFF0000FFu);
    return p;
}

// One colour throughout stays that colour however it is scaled or cropped, so tests can compare
// exact pixels on a screen of any size.
Picture Flat(int width, int height, std::uint32_t colour) {
    Picture p;
    p.width = width;
    p.height = height;
    p.pixels.assign(static_cast<std::size_t>(width) * height, colour);
    return p;
}

// Whether each channel of a is within `tolerance` of b.
bool Near(std::uint32_t a, std::uint32_t b, int tolerance) {
    // Takes blue, green and red in turn and leaves the top byte out. 0xF80000 against 0xFF0000
    // differs by 7 in red, so it fails at a tolerance of 4.
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

// One server to start and the upload path to force on it.
struct DepthCase {
    // In the form Xvfb takes: width x height x depth.
    const char* screen;
    X11Upload upload;
    int tolerance;  // what the depth's channel widths lose
};

void PrintTo(const DepthCase& c, std::ostream* os) {
    *os << c.screen << (c.upload == X11Upload::Shared ? " shared" : " requests");
}

class X11RootDepths : public ::testing::TestWithParam<DepthCase> {};

// The picture has to cover the screen with its proportions kept: 64 x 32 becomes 400 x 200, and 40
// columns are cut from each side of a 320-wide screen, which leaves the red and blue edge at x =
// 160.
TEST_P(X11RootDepths, FillsTheRootAndNamesItsPixmap) {
    const DepthCase& c = GetParam();
    Xvfb server(c.screen);
    FixedLoader loader;
    // 64 x 32 on 320 x 200: scaled by 6.25, the halves meet in the middle of the screen.
    loader.picture = Halves(64, 32);
    auto backend = MakeX11RootBackend(loader, server.Display(), c.upload);
    EXPECT_EQ(backend->Name(), "x11-root");
    ASSERT_TRUE(backend->SetWallpaper("/any/Scenara.bmp"));

    Viewer view(server.Display());
    const xcb_pixmap_t pixmap = view.RootPixmap("_XROOTPMAP_ID");
    ASSERT_NE(pixmap, 0u);
    // Both properties must name the same pixmap.
    EXPECT_EQ(view.RootPixmap("ESETROOT_PMAP_ID"), pixmap);
    const int w = view.Screen().width_in_pixels, h = view.Screen().height_in_pixels;
    // The pixmap shows what was uploaded, the root window what is really on screen; a setter that
    // changed the properties without repainting the root would fail on the second.
    for (xcb_drawable_t drawable : {xcb_drawable_t{pixmap}, xcb_drawable_t{view.Screen().root}}) {
        const std::vector<std::uint32_t> px = view.Pixels(drawable, w, h);
        ASSERT_EQ(px.size(), static_cast<std::size_t>(w) * h);
        // A sample of the pixels is enough here. The steps differ so that rows and columns are not
        // probed in the same rhythm.
        for (int y = 0; y < h; y += 7)
            for (int x = 0; x < w; x += 5) {
                if (std::abs(x - w / 2) < 5)
                    continue;  // the blend where the halves meet
                const std::uint32_t want = x < w / 2 ? 0xFF0000u : 0x0000FFu;
                ASSERT_TRUE(Near(px[y * w + x], want, c.tolerance))
                    << "at " << x << "," << y << ": " << std::hex << px[y * w + x];
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, X11RootDepths,
                         ::testing::Values(DepthCase{"320x200x24", X11Upload::Shared, 0},
                                           DepthCase{"320x200x24", X11Upload::Requests, 0},
                                           DepthCase{"320x200x16", X11Upload::Shared, 4},
                                           DepthCase{"320x200x16", X11Upload::Requests, 4},
                                           DepthCase{"320x200x30", X11Upload::Shared, 0},
                                           DepthCase{"321x199x24", X11Upload::Requests, 0}),
                         [](const auto& param) {
                             std::string name = param.param.screen;
                             for (char& ch : name)
                                 if (ch == 'x')
                                     ch = '_';
                             return "s" + name +
                                    (param.param.upload == X11Upload::Shared ? "_shared"
                                                                             : "_requests");
                         });

// A picture of the root's own size is the root's pixels, whether sent from its own pixels (an
// opaque one, on a root of 0x..RRGGBB words) or packed (one with a transparent pixel, a root of
// another layout).
TEST(X11Root, APictureOfTheRootsOwnSizeIsShownPixelForPixel) {
    struct Case {
        const char* screen;
        bool opaque;
        int tolerance;
    };
    for (const Case& c :
         {Case{"320x200x24", true, 0}, Case{"320x200x24", false, 0}, Case{"320x200x16", true, 4}}) {
        SCOPED_TRACE(std::string(c.screen) + (c.opaque ? " opaque" : " with a transparent pixel"));
        Xvfb server(c.screen);
        FixedLoader loader;
        loader.picture = Flat(320, 200, 0);
        for (std::size_t i = 0; i < loader.picture.pixels.size(); ++i)
            loader.picture.pixels[i] =
                0xFF000000u | static_cast<std::uint32_t>(i * 2654435761u >> 8);
        if (!c.opaque)
            loader.picture.pixels[7] &= 0x00FFFFFFu;
        auto backend = MakeX11RootBackend(loader, server.Display(), X11Upload::Requests);
        ASSERT_TRUE(backend->SetWallpaper("/any/Scenara.bmp"));
        Viewer view(server.Display());
        const std::vector<std::uint32_t> px =
            view.Pixels(view.RootPixmap("_XROOTPMAP_ID"), 320, 200);
        ASSERT_EQ(px.size(), loader.picture.pixels.size());
        for (std::size_t i = 0; i < px.size(); ++i)
            ASSERT_TRUE(Near(px[i], loader.picture.pixels[i], c.tolerance))
                << "at " << i << ": " << std::hex << px[i];
    }
}

TEST(X11Root, LargeScreensGoInManyRequests) {
    // 4000 x 3000 at 4 bytes a pixel is 48 MB: far past one request's worth.
    Xvfb server("4000x3000x24");
    FixedLoader loader;
    // Enlarged exactly ten times to fill the screen.
    loader.picture = Flat(400, 300, 0xFF204060);
    // The backend is gone at the end of this statement, so the pixmap read below must outlive the
    // object that made it.
    ASSERT_TRUE(MakeX11RootBackend(loader, server.Display(), X11Upload::Requests)
                    ->SetWallpaper("/p/Scenara.bmp"));
    Viewer view(server.Display());
    const xcb_pixmap_t pixmap = view.RootPixmap("_XROOTPMAP_ID");
    // The last rows: every request arrived.
    auto* r = xcb_get_image_reply(
        view.Conn(),
        xcb_get_image(view.Conn(), XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, 0, 2990, 4000, 10, ~0u),
        nullptr);
    ASSERT_NE(r, nullptr);
    const std::uint8_t* d = xcb_get_image_data(r);
    // 0xFF204060 lies in memory as blue 60, green 40, red 20. The fourth byte is padding at depth
    // 24 and is not compared.
    for (int i = 0; i < 4000 * 10; ++i)
        ASSERT_TRUE(d[4 * i] == 0x60 && d[4 * i + 1] == 0x40 && d[4 * i + 2] == 0x20) << i;
    std::free(r);
}

TEST(X11Root, SettingTheSamePathAgainShowsTheNewContentAndFreesTheOldPixmap) {
    Xvfb server("200x100x24");
    test::TempDir dir;
    const std::string path = dir / "Scenara.bmp";
    picture::BitmapSaver saver;
    picture::PictureFileLoader loader{picture::LinkedCodecs()};
    auto backend = MakeX11RootBackend(loader, server.Display());
    Viewer view(server.Display());

    saver.SavePicture(Flat(20, 10, 0xFF00FF00), path);
    ASSERT_TRUE(backend->SetWallpaper(path));
    const xcb_pixmap_t first = view.RootPixmap("_XROOTPMAP_ID");
    EXPECT_EQ(view.Pixels(view.Screen().root, 200, 100)[5050], 0x00FF00u);

    saver.SavePicture(Flat(40, 20, 0xFFFF00FF), path);
    ASSERT_TRUE(backend->SetWallpaper(path));
    const xcb_pixmap_t second = view.RootPixmap("_XROOTPMAP_ID");
    EXPECT_NE(second, first);
    EXPECT_EQ(view.RootPixmap("ESETROOT_PMAP_ID"), second);
    for (std::uint32_t px : view.Pixels(view.Screen().root, 200, 100)) ASSERT_EQ(px, 0xFF00FFu);
    EXPECT_FALSE(view.Exists(first)) << "the first pixmap was kept";
    EXPECT_TRUE(view.Exists(second));
}

// Reads the bitmap file, counting the loads.
class CountingLoader final : public PictureLoader {
  public:
    int loads = 0;
    Picture LoadPicture(const std::string& path) override {
        ++loads;
        return picture::PictureFileLoader(picture::LinkedCodecs()).LoadPicture(path);
    }
};

std::vector<char> FileBytes(const std::string& path) {
    std::vector<char> bytes;
    // A file that cannot be opened gives an empty result.
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

// The bytes over the file's own, in place: the same file, the same size, new content.
void WriteInPlace(const std::string& path, const std::vector<char>& bytes) {
    // This mode neither creates the file nor empties it on opening, so the bytes replace the old
    // ones in the same file. Opening with wb would truncate it first.
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
}

// A backend handed to the saver shows the picture during the save, and the next SetWallpaper of
// that path may then do without a load. Each case changes something between the two and checks
// whether the loader was called.
TEST(X11Root, APictureShownAsItIsSavedStandsForItsFileUntilTheFileChanges) {
    constexpr std::uint32_t kSaved = 0xFF00FF00, kNew = 0xFFFF00FF;
    struct Case {
        const char* what;
        // After the watched save of a kSaved picture as `path`: changes what it will, and gives
        // the path to set.
        std::function<std::string(const std::string& path, const test::TempDir& dir)> change;
        // What SetWallpaper must return for the path that change gives.
        bool set;
        // The colour on the root afterwards. For the removed file it is still kSaved: a failed set
        // leaves the screen as it was.
        std::uint32_t shown;
        // Loads made by that one call. A failed attempt counts, hence 1 for the removed file.
        int loads;
    };
    const Case cases[] = {
        {"the file as saved is not read again", [](const auto& path, const auto&) { return path; },
         true, kSaved, 0},
        {"a file saved again since is read",
         [&](const auto& path, const auto&) {
             picture::BitmapSaver().SavePicture(Flat(20, 10, kNew), path);
             return path;
         },
         true, kNew, 1},
        {"a file written over in place since is read",
         [&](const auto& path, const auto& dir) {
             // Saved under another name first, so that the watched path itself is touched only by
             // the write in place.
             picture::BitmapSaver().SavePicture(Flat(20, 10, kNew), dir / "other.bmp");
             // Past a tick of the file system's clock, which stamps the change.
             std::this_thread::sleep_for(std::chrono::milliseconds(30));
             WriteInPlace(path, FileBytes(dir / "other.bmp"));
             return path;
         },
         true, kNew, 1},
        {"a file removed since is looked for",
         [](const auto& path, const auto&) {
             std::remove(path.c_str());
             return path;
         },
         false, kSaved, 1},
        {"another file is read",
         [&](const auto&, const auto& dir) {
             // The saved file stays untouched here; what must be noticed is that a different path
             // is set.
             picture::BitmapSaver().SavePicture(Flat(20, 10, kNew), dir / "other.bmp");
             return dir / "other.bmp";
         },
         true, kNew, 1},
    };
    // The server is shared by all cases, while each has its own loader and backend, so the load
    // counts start at 0.
    Xvfb server("200x100x24");
    Viewer view(server.Display());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::string path = dir / "Scenara.bmp";
        CountingLoader loader;
        auto backend = MakeX11RootBackend(loader, server.Display());
        // From the second case on this is the pixmap of the case before, so the check is for a
        // change and not for a non-zero id.
        const xcb_pixmap_t before = view.RootPixmap("_XROOTPMAP_ID");
        picture::BitmapSaver(backend.get()).SavePicture(Flat(40, 20, kSaved), path);
        // Shown by the time the save is over, and not from the file.
        EXPECT_NE(view.RootPixmap("_XROOTPMAP_ID"), before);
        // The root has no alpha, so the mask drops it from the expected colour.
        EXPECT_EQ(view.Pixels(view.Screen().root, 200, 100)[5050], kSaved & 0xFFFFFF);
        EXPECT_EQ(loader.loads, 0);

        const std::string target = c.change(path, dir);
        EXPECT_EQ(backend->SetWallpaper(target), c.set);
        EXPECT_EQ(loader.loads, c.loads);
        for (std::uint32_t px : view.Pixels(view.Screen().root, 200, 100))
            ASSERT_EQ(px, c.shown & 0xFFFFFF);
        // Stood for once only: the same path set again is read.
        if (c.set) {
            // Nothing has changed since the last call, and yet one more load is expected.
            EXPECT_TRUE(backend->SetWallpaper(target));
            EXPECT_EQ(loader.loads, c.loads + 1);
        }
    }
}

// The folder does not exist, so the save throws. The green picture offered during that save must
// not stand for the path afterwards.
TEST(X11Root, AFailedSaveLeavesTheFileToBeRead) {
    Xvfb server("100x100x24");
    test::TempDir dir;
    FixedLoader loader;
    loader.picture = Flat(10, 10, 0xFF0000FF);
    auto backend = MakeX11RootBackend(loader, server.Display());
    const std::string gone = dir / "gone/Scenara.bmp";
    EXPECT_THROW(picture::BitmapSaver(backend.get()).SavePicture(Flat(10, 10, 0xFF00FF00), gone),
                 RuntimeError);
    // The loader gives its blue picture for any path, so this succeeds without a file; the single
    // load and the blue pixel show where the picture came from.
    EXPECT_TRUE(backend->SetWallpaper(gone));
    EXPECT_EQ(loader.loads, 1);
    Viewer view(server.Display());
    EXPECT_EQ(view.Pixels(view.Screen().root, 100, 100)[0], 0x0000FFu);
}

TEST(X11Root, APictureShownAsItIsSavedLooksAsItsFileDoes) {
    // Every alpha, composed onto black as the bitmap has it, in every colour; enlarged and
    // reduced, on two depths.
    Picture varied;
    varied.width = 37;
    varied.height = 23;
    for (std::uint32_t i = 0; i < 37u * 23u; ++i)
        varied.pixels.push_back((i * 7 % 256) << 24 | (i * 37 & 0xFF) << 16 | (i * 91 & 0xFF) << 8 |
                                (255 - (i * 13 & 0xFF)));
    for (const char* screen : {"200x150x24", "30x20x24", "200x150x16"}) {
        SCOPED_TRACE(screen);
        Xvfb server(screen);
        Viewer view(server.Display());
        const int w = view.Screen().width_in_pixels, h = view.Screen().height_in_pixels;
        test::TempDir dir;
        const std::string path = dir / "Scenara.bmp";
        picture::PictureFileLoader loader{picture::LinkedCodecs()};
        auto backend = MakeX11RootBackend(loader, server.Display());
        picture::BitmapSaver(backend.get()).SavePicture(varied, path);
        ASSERT_TRUE(backend->SetWallpaper(path));
        const std::vector<std::uint32_t> early = view.Pixels(view.Screen().root, w, h);
        ASSERT_TRUE(backend->SetWallpaper(path));  // from the file this time
        EXPECT_EQ(view.Pixels(view.Screen().root, w, h), early);
    }
}

// A JPEG photo shown from its load, decoded at the smallest DCT size that covers the screen (or
// at its own size, apart from the load's decode), and a bitmap kept as its rows, reduced from
// them, look as the whole decode shown does. Per channel, of 255: on average less than 5 apart,
// nine in ten values within 12, none more than 64 apart; the two part most at sharp edges and fine
// detail, and these screens of 40 to 200 pixels are the hard case, each of their pixels made of
// a few of the photo's. And the file saved of the whole picture is not read again to show it.
TEST(X11Root, APictureShownFromItsSmallDecodeLooksAsTheWholeOne) {
    const struct {
        const char* screen;
        const char* file;
        bool rows;  // loaded as bitmap rows where it can be
    } cases[] = {
        {"100x80x24", "jpeg/flower2.jpg", false},              // 3/8
        {"64x64x24", "jpeg/hopper_orientation_6.jpg", false},  // 4/8, upright, the screen's size
        {"40x40x24", "jpeg/pil_sample_cmyk.jpg", false},       // CMYK
        {"200x100x24", "jpeg/junk_jpeg_header.jpg", false},    // 2/8
        {"100x60x16", "jpeg/testimgint.jpg", false},           // progressive
        {"280x200x24", "jpeg/flower2.jpg", false},             // nothing smaller: its own size
        {"100x80x24", "jpeg/flower2.jpg", true},
        {"280x200x24", "jpeg/flower2.jpg", true},
        {"40x20x24", "bmp/g/rgb24.bmp", true},   // a bitmap's rows reduced by 3
        {"100x60x24", "bmp/g/rgb24.bmp", true},  // its rows as they are
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.screen) + " " + c.file + (c.rows ? " as rows" : ""));
        Xvfb server(c.screen);
        Viewer view(server.Display());
        const int w = view.Screen().width_in_pixels, h = view.Screen().height_in_pixels;
        const std::string photo = std::string(SCENARA_TESTDATA) + "/" + c.file;
        test::TempDir dir;
        const std::string path = dir / "Scenara.bmp";
        CountingLoader files;
        auto backend = MakeX11RootBackend(files, server.Display());
        picture::PictureFileLoader loader{picture::LinkedCodecs()};
        loader.SetWatcher(backend.get());
        loader.KeepBitmapRows(c.rows);
        const Picture whole = loader.LoadPicture(photo);
        ASSERT_NE(whole.mark, nullptr);
        picture::BitmapSaver(backend.get()).SavePicture(whole, path);
        ASSERT_TRUE(backend->SetWallpaper(path));
        EXPECT_EQ(files.loads, 0);
        const std::vector<std::uint32_t> small = view.Pixels(view.Screen().root, w, h);

        ASSERT_TRUE(backend->SetWallpaper(photo));  // the whole decode, read from the file
        EXPECT_EQ(files.loads, 1);
        const std::vector<std::uint32_t> full = view.Pixels(view.Screen().root, w, h);
        ASSERT_EQ(small.size(), full.size());
        std::vector<int> apart;
        for (std::size_t i = 0; i < full.size(); ++i)
            for (int shift : {0, 8, 16})
                apart.push_back(
                    std::abs(int(small[i] >> shift & 0xFF) - int(full[i] >> shift & 0xFF)));
        std::sort(apart.begin(), apart.end());
        double total = 0;
        for (int d : apart) total += d;
        EXPECT_LT(total / static_cast<double>(apart.size()), 5.0);
        EXPECT_LE(apart[apart.size() * 9 / 10], 12);
        EXPECT_LE(apart.back(), 64);
    }
}

TEST(X11Root, EachMonitorIsFilledOnItsOwnAndTheRestIsBlack) {
    Xvfb server("400x200x24");
    // Left 100 x 200 and right 200 x 100; below the right one no monitor shows.
    ASSERT_EQ(RunProgram({"xrandr", "--setmonitor", "left", "100/26x200/53+0+0", "none"},
                         server.Display()),
              0);
    // The geometry is width/mm x height/mm + x + y. Naming the output screen here takes it out of
    // the monitor the server makes by itself, which would otherwise still cover the whole 400 x
    // 200.
    ASSERT_EQ(RunProgram({"xrandr", "--setmonitor", "right", "200/53x100/26+200+0", "screen"},
                         server.Display()),
              0);
    FixedLoader loader;
    // On the left monitor the square becomes 200 x 200 and loses 50 columns on each side, so the
    // colours meet at x = 50. On the right one it loses 50 rows at top and bottom, and they meet
    // at x = 300.
    loader.picture = Halves(100, 100);
    ASSERT_TRUE(MakeX11RootBackend(loader, server.Display())->SetWallpaper("/p/Scenara.bmp"));
    Viewer view(server.Display());
    const std::vector<std::uint32_t> px = view.Pixels(view.Screen().root, 400, 200);
    const auto at = [&](int x, int y) { return px[static_cast<std::size_t>(y) * 400 + x]; };
    // The square on the tall left monitor is cropped to its middle, where the halves meet.
    EXPECT_EQ(at(10, 100), 0xFF0000u);
    EXPECT_EQ(at(90, 100), 0x0000FFu);
    // On the wide right monitor the halves are its two halves.
    EXPECT_EQ(at(210, 50), 0xFF0000u);
    EXPECT_EQ(at(290, 50), 0xFF0000u);
    EXPECT_EQ(at(310, 50), 0x0000FFu);
    EXPECT_EQ(at(390, 50), 0x0000FFu);
    // Between the monitors and below the right one: black.
    EXPECT_EQ(at(150, 100), 0u);
    EXPECT_EQ(at(300, 150), 0u);
}

TEST(X11Root, AnotherProgramsPixmapIsLeftAlone) {
    // A pixmap named only in _XROOTPMAP_ID belongs to a program that still needs it: its client
    // must live on.
    Xvfb server("100x100x24");
    // Stays connected to the end of the test: the server frees a client's pixmaps when it
    // disconnects, which would look just like a setter that had killed it.
    Viewer other(server.Display());
    const xcb_pixmap_t theirs = xcb_generate_id(other.Conn());
    xcb_create_pixmap(other.Conn(), 24, theirs, other.Screen().root, 10, 10);
    const xcb_atom_t atom = other.Atom("_XROOTPMAP_ID");
    xcb_change_property(other.Conn(), XCB_PROP_MODE_REPLACE, other.Screen().root, atom,
                        XCB_ATOM_PIXMAP, 32, 1, &theirs);
    // The answer is of no interest, but waiting for it makes sure that the server has handled the
    // pixmap and the property before the setter connects on its own.
    std::free(xcb_get_input_focus_reply(other.Conn(), xcb_get_input_focus(other.Conn()), nullptr));

    FixedLoader loader;
    loader.picture = Flat(10, 10, 0xFF808080);
    ASSERT_TRUE(MakeX11RootBackend(loader, server.Display())->SetWallpaper("/p/Scenara.bmp"));
    Viewer view(server.Display());
    // Would fail if the setter had killed the client or freed its pixmap.
    EXPECT_TRUE(view.Exists(theirs));
    EXPECT_NE(view.RootPixmap("_XROOTPMAP_ID"), theirs);
}

TEST(X11Root, RefusesWhatItCannotShow) {
    FixedLoader loader;
    loader.picture = Flat(10, 10, 0xFF808080);
    {
        SCOPED_TRACE("an 8-bit PseudoColor root");
        Xvfb server("100x100x8");
        EXPECT_FALSE(MakeX11RootBackend(loader, server.Display())->SetWallpaper("/p/Scenara.bmp"));
        EXPECT_EQ(Viewer(server.Display()).RootPixmap("_XROOTPMAP_ID"), 0u);
    }
    {
        SCOPED_TRACE("a picture that does not load");
        Xvfb server("100x100x24");
        FixedLoader failing;
        EXPECT_FALSE(MakeX11RootBackend(failing, server.Display())->SetWallpaper("/p/Scenara.bmp"));
        EXPECT_EQ(failing.loads, 1);
        EXPECT_EQ(Viewer(server.Display()).RootPixmap("_XROOTPMAP_ID"), 0u);
        picture::PictureFileLoader real{picture::LinkedCodecs()};
        EXPECT_FALSE(MakeX11RootBackend(real, server.Display())->SetWallpaper("/no/such/file.bmp"));
    }
    {
        SCOPED_TRACE("no display");
        EXPECT_FALSE(MakeX11RootBackend(loader, ":65000")->SetWallpaper("/p/Scenara.bmp"));
        EXPECT_FALSE(MakeX11RootBackend(loader, "not a display")->SetWallpaper("/p/Scenara.bmp"));
        EXPECT_FALSE(MakeX11RootBackend(loader, ":0.7")->SetWallpaper("/p/Scenara.bmp"));
    }
    {
        SCOPED_TRACE("an empty $DISPLAY");
        test::ScopedEnv noDisplay("DISPLAY", nullptr);
        EXPECT_FALSE(MakeX11RootBackend(loader)->SetWallpaper("/p/Scenara.bmp"));
    }
}

TEST(X11Root, AServerThatNeverAnswersIsGivenUpOn) {
    // A stopped server accepts the connection and says nothing: the call returns false within
    // its time limit instead of waiting for it.
    Xvfb server("100x100x24");
    FixedLoader loader;
    loader.picture = Flat(10, 10, 0xFF808080);
    // The kernel still completes connections to the stopped process's listening socket, so
    // connecting works and only the replies are missing.
    server.Process().Kill(SIGSTOP);
    EXPECT_FALSE(MakeX11RootBackend(loader, server.Display())->SetWallpaper("/p/Scenara.bmp"));
    // Lets the server run again before its object ends it.
    server.Process().Kill(SIGCONT);
}

TEST(X11Root, ALoaderThatOverrunsTheTimeLimitIsAFailure) {
    // The picture arrives after the time limit: the display is left as it was.
    class SlowLoader final : public PictureLoader {
      public:
        // kTimeLimit counts milliseconds; times 1000 it is in microseconds, and 500000 more put
        // the load half a second past the limit.
        Picture LoadPicture(const std::string&) override {
            ::usleep(static_cast<useconds_t>(kTimeLimit.count() * 1000 + 500'000));
            return Flat(10, 10, 0xFF808080);
        }
    } slow;
    Xvfb server("100x100x24");
    EXPECT_FALSE(MakeX11RootBackend(slow, server.Display())->SetWallpaper("/p/Scenara.bmp"));
    // No property may be set: a picture that comes late is dropped, not shown after the call has
    // failed.
    EXPECT_EQ(Viewer(server.Display()).RootPixmap("_XROOTPMAP_ID"), 0u);
}

}  // namespace
}  // namespace scenara::desktop
