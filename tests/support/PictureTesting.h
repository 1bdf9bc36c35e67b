#pragma once

// What the bitmap, icon, loader and saver tests share: the test pictures, scratch folders,
// reference PNGs read with libpng, independent decoders run as programs, pixel comparison,
// bitmap files built field by field, and peak memory.

#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "picture/HostTools.h"
#include "platform/Picture.h"
#include "platform/RuntimeError.h"
#include "platform/picture/Decoders.h"
#include "support/ReferenceTool.h"

namespace scenara::picture_test {

using Bytes = std::vector<std::uint8_t>;

inline std::string TestData(const std::string& relative) {
    return std::string(SCENARA_TESTDATA) + "/" + relative;
}

inline Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        ADD_FAILURE() << "cannot read " << path;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out)
        ADD_FAILURE() << "cannot write " << path;
}

inline picture::Bytes View(const Bytes& b) {
    return {b.data(), b.size()};
}

// The names of the files in a test data folder that end in `suffix`, sorted.
inline std::vector<std::string> FilesIn(const std::string& folder, const std::string& suffix) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(TestData(folder), ec)) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file() && name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A test name from a file name: letters and digits, the rest as '_'.
inline std::string TestName(std::string name) {
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
}

// A fresh folder, removed with its content.
class Scratch {
  public:
    Scratch() {
#ifdef _WIN32
        // A name of this process's own, made once.
        static int serial = 0;
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 1000 && path_.empty(); ++attempt) {
            const std::filesystem::path p =
                base /
                ("scenara-picture-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
            if (std::filesystem::create_directory(p))
                path_ = p.string();
        }
        if (path_.empty())
            throw std::runtime_error("cannot make a scratch folder");
#else
        std::string pattern =
            (std::filesystem::temp_directory_path() / "scenara-picture-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
#endif
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const std::string& Path() const {
        return path_;
    }
    // The path of `name` inside the folder; a "/" in `name` is the system's separator.
    std::string operator/(std::string name) const {
#ifdef _WIN32
        std::replace(name.begin(), name.end(), '/', '\\');
        return path_ + "\\" + name;
#else
        return path_ + "/" + name;
#endif
    }
    // The names in the folder, sorted, hidden ones included.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(path_))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    std::string path_;
};

// The RuntimeError number `f` fails with, or 0 when it succeeds.
inline int ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const RuntimeError& e) {
        return e.Number();
    }
    return 0;
}

// --- Reference pictures --------------------------------------------------------------------

namespace detail {
struct PngSource {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
};
inline void PngRead(png_structp png, png_bytep out, std::size_t n) {
    auto* s = static_cast<PngSource*>(png_get_io_ptr(png));
    if (n > s->size - s->pos)
        png_error(png, "truncated");
    std::memcpy(out, s->data + s->pos, n);
    s->pos += n;
}
// Only trivially destructible locals between setjmp and libpng's longjmp.
inline bool PngDecode(png_structp png, png_infop info, PngSource* src, Picture* pic,
                      std::vector<png_bytep>* rows) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, src, PngRead);
    png_read_info(png, info);
    const int colourType = png_get_color_type(png, info);
    png_set_expand(png);
    png_set_scale_16(png);  // rounds, where strip_16 would cut
    if (!(colourType & PNG_COLOR_MASK_COLOR))
        png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    pic->width = static_cast<int>(png_get_image_width(png, info));
    pic->height = static_cast<int>(png_get_image_height(png, info));
    pic->pixels.assign(static_cast<std::size_t>(pic->width) * pic->height, 0);
    rows->resize(static_cast<std::size_t>(pic->height));
    for (int y = 0; y < pic->height; ++y)
        (*rows)[y] =
            reinterpret_cast<png_bytep>(&pic->pixels[static_cast<std::size_t>(y) * pic->width]);
    png_read_image(png, rows->data());
    return true;
}
}  // namespace detail

// A PNG file as 0xAARRGGBB pixels (16-bit samples rounded to 8 bits), read with libpng.
inline std::optional<Picture> ReadPng(const std::string& path) {
    const Bytes file = ReadBytes(path);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    detail::PngSource src{file.data(), file.size(), 0};
    Picture pic;
    std::vector<png_bytep> rows;
    const bool ok = detail::PngDecode(png, info, &src, &pic, &rows);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok)
        return std::nullopt;
    for (std::uint32_t& px : pic.pixels) {
        std::uint8_t b[4];
        std::memcpy(b, &px, 4);
        px =
            std::uint32_t{b[3]} << 24 | std::uint32_t{b[0]} << 16 | std::uint32_t{b[1]} << 8 | b[2];
    }
    return pic;
}

// The output of a shell command, or nullopt when it fails.
inline std::optional<std::string> RunCommand(const std::string& command) {
    reference_tool::ToolOutput run = reference_tool::RunTool(command);
    return run.status == 0 ? std::optional(std::move(run.out)) : std::nullopt;
}

inline bool HaveProgram(const std::string& name) {
    return !reference_tool::Unavailable(name);
}

inline std::string Quoted(const std::string& s) {
    return reference_tool::Quote(s);
}

// A netpbm picture (P6, or P7 with 1 to 4 samples of 8 bits), as 0xAARRGGBB.
inline std::optional<Picture> ParseNetpbm(const std::string& s) {
    std::istringstream in(s);
    std::string magic;
    in >> magic;
    int width = 0, height = 0, depth = 3, max = 0;
    if (magic == "P6") {
        in >> width >> height >> max;
        in.get();
    } else if (magic == "P7") {
        std::string key;
        while (in >> key && key != "ENDHDR") {
            if (key == "WIDTH")
                in >> width;
            else if (key == "HEIGHT")
                in >> height;
            else if (key == "DEPTH")
                in >> depth;
            else if (key == "MAXVAL")
                in >> max;
            else
                in.ignore(1 << 20, '\n');
        }
        in.get();
    } else {
        return std::nullopt;
    }
    if (max != 255 || width <= 0 || height <= 0 || depth < 1 || depth > 4)
        return std::nullopt;
    const std::size_t at = static_cast<std::size_t>(in.tellg());
    const std::size_t count = static_cast<std::size_t>(width) * height;
    if (s.size() < at + count * depth)
        return std::nullopt;
    Picture pic;
    pic.width = width;
    pic.height = height;
    pic.pixels.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(s.data() + at + i * depth);
        const bool grey = depth <= 2;
        const std::uint32_t r = p[0], g = grey ? p[0] : p[1], b = grey ? p[0] : p[2];
        const std::uint32_t a = depth == 2 ? p[1] : depth == 4 ? p[3] : 255;
        pic.pixels[i] = a << 24 | r << 16 | g << 8 | b;
    }
    return pic;
}

// A tool's picture read from its netpbm output (see reference_tool::PictureOf).
inline reference_tool::ToolPicture NetpbmOf(const reference_tool::ToolOutput& run) {
    return reference_tool::PictureOf(
        run, [](const std::string& out) { return ParseNetpbm(out).value_or(Picture{}); });
}

// ImageMagick's reading of a file (`convert file[frame] pam:-`).
inline reference_tool::ToolPicture Magick(const std::string& path, int frame = 0) {
    return NetpbmOf(reference_tool::RunTool(
        reference_tool::ImageMagick().program + " " +
        Quoted(host_tools::ToolPath(path) + "[" + std::to_string(frame) + "]") +
        " -depth 8 pam:-"));
}

// How two pictures differ, or "" when they match: same size, every channel within `tolerance`;
// two pixels that are both fully transparent match whatever their colours.
inline std::string Difference(const Picture& got, const Picture& want, int tolerance = 0) {
    if (got.width != want.width || got.height != want.height ||
        got.pixels.size() != want.pixels.size())
        return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) +
               ", wanted " + std::to_string(want.width) + "x" + std::to_string(want.height);
    int mismatches = 0;
    std::string first;
    for (int y = 0; y < got.height; ++y) {
        for (int x = 0; x < got.width; ++x) {
            const std::uint32_t a = got.At(x, y), b = want.At(x, y);
            if ((a >> 24) == 0 && (b >> 24) == 0)
                continue;
            for (int shift = 0; shift < 32; shift += 8) {
                const int d =
                    static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF);
                if (d > tolerance || d < -tolerance) {
                    if (mismatches++ == 0) {
                        char text[96];
                        std::snprintf(text, sizeof text, "pixel (%d, %d) is %08X, wanted %08X", x,
                                      y, a, b);
                        first = text;
                    }
                    break;
                }
            }
        }
    }
    return mismatches ? first + " (" + std::to_string(mismatches) + " pixels differ)" : "";
}

// --- Bitmaps built field by field ----------------------------------------------------------

inline void Put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Put32(Bytes& b, std::uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
inline std::uint32_t Get16(const Bytes& b, std::size_t at) {
    return b[at] | std::uint32_t{b[at + 1]} << 8;
}
inline std::uint32_t Get32(const Bytes& b, std::size_t at) {
    return Get16(b, at) | Get16(b, at + 2) << 16;
}

// A device-independent bitmap: header of any size, masks, palette and pixel bytes as given.
struct Dib {
    std::uint32_t headerSize = 40;
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint32_t planes = 1;
    std::uint32_t bitCount = 24;
    std::uint32_t compression = 0;
    std::uint32_t colorsUsed = 0;
    std::vector<std::uint32_t> masks;    // in the header from byte 40, or after a 40-byte one
    std::vector<std::uint32_t> palette;  // 0xRRGGBB entries
    Bytes pixels;

    Bytes Header() const {
        Bytes b;
        Put32(b, headerSize);
        if (headerSize == 12) {
            Put16(b, static_cast<std::uint32_t>(width));
            Put16(b, static_cast<std::uint32_t>(height));
            Put16(b, planes);
            Put16(b, bitCount);
            return b;
        }
        Put32(b, static_cast<std::uint32_t>(width));
        Put32(b, static_cast<std::uint32_t>(height));
        Put16(b, planes);
        Put16(b, bitCount);
        Put32(b, compression);
        Put32(b, static_cast<std::uint32_t>(pixels.size()));
        Put32(b, 2835);
        Put32(b, 2835);
        Put32(b, colorsUsed);
        Put32(b, 0);
        for (std::uint32_t m : masks) Put32(b, m);
        if (headerSize < 40 || b.size() < headerSize)
            b.resize(headerSize);
        return b;
    }
    Bytes Table() const {
        Bytes b;
        for (std::uint32_t c : palette) {
            b.push_back(static_cast<std::uint8_t>(c));
            b.push_back(static_cast<std::uint8_t>(c >> 8));
            b.push_back(static_cast<std::uint8_t>(c >> 16));
            if (headerSize != 12)
                b.push_back(0);
        }
        return b;
    }
    // Header, palette and pixels, as icons and metafiles hold them.
    Bytes Bytes_() const {
        Bytes b = Header();
        const Bytes t = Table();
        b.insert(b.end(), t.begin(), t.end());
        b.insert(b.end(), pixels.begin(), pixels.end());
        return b;
    }
    // A "BM" file; `gap` bytes of junk between palette and pixels, with the offset telling.
    Bytes File(std::size_t gap = 0) const {
        const Bytes h = Header(), t = Table();
        const std::uint32_t offset = static_cast<std::uint32_t>(14 + h.size() + t.size() + gap);
        Bytes b{'B', 'M'};
        Put32(b, offset + static_cast<std::uint32_t>(pixels.size()));
        Put32(b, 0);
        Put32(b, offset);
        b.insert(b.end(), h.begin(), h.end());
        b.insert(b.end(), t.begin(), t.end());
        b.insert(b.end(), gap, 0xEE);
        b.insert(b.end(), pixels.begin(), pixels.end());
        return b;
    }
};

inline Picture MakePicture(int width, int height, std::vector<std::uint32_t> pixels) {
    Picture p;
    p.width = width;
    p.height = height;
    p.pixels = std::move(pixels);
    return p;
}

// --- Memory --------------------------------------------------------------------------------

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM", "RssAnon").
inline std::int64_t StatusBytes(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return std::stoll(line.substr(field.size() + 1)) * 1024;
    }
    return -1;
}

// How far the resident size rose above where it was while `f` ran, or nullopt where the peak
// cannot be reset (/proc/self/clear_refs).
inline std::optional<std::int64_t> PeakGrowth(const std::function<void()>& f) {
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
        reset.flush();
        if (!reset)
            return std::nullopt;
    }
    const std::int64_t before = StatusBytes("VmRSS");
    f();
    return StatusBytes("VmHWM") - before;
}

}  // namespace scenara::picture_test
