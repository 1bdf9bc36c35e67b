#pragma once

// What the JPEG and GIF tests share: reading test files, the pictures that independent decoders
// installed from Debian make of a file (libjpeg-turbo's djpeg, ImageMagick's convert), the EXIF
// orientations written out by their definition, pixel comparison, and the peak memory a call
// adds.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "picture/HostTools.h"
#include "platform/Picture.h"
#include "platform/RuntimeError.h"
#include "platform/picture/Decoders.h"
#include "support/ReferenceTool.h"

namespace scenara::picture::reference {

inline std::string TestFile(const std::string& relative) {
    return std::string(SCENARA_TESTDATA) + "/" + relative;
}

// A file's name as a test's name: its letters and digits, the rest as underscores.
inline std::string TestNameOf(std::string name) {
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

inline std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline Bytes AsBytes(const std::vector<std::uint8_t>& data) {
    return {data.data(), data.size()};
}

using reference_tool::Quote;

// What a command made of a valid input (see reference_tool::Made).
inline std::vector<std::uint8_t> Made(const std::string& command) {
    const std::string out = reference_tool::Made(command);
    return {out.begin(), out.end()};
}

// The ImageMagick program the tests run (see reference_tool::ImageMagick).
inline std::string Convert() {
    return reference_tool::ImageMagick().program;
}

// A netpbm image with 8-bit samples (P5 grey, P6 RGB, P7 GRAYSCALE/RGB with or without alpha)
// as a picture; the empty picture for anything else.
inline Picture ParseNetpbm(const std::vector<std::uint8_t>& data) {
    Picture picture;
    std::string text(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(
                                                      std::min<std::size_t>(data.size(), 512)));
    std::istringstream in(text);
    std::string magic;
    in >> magic;
    int width = 0, height = 0, depth = 0, maxval = 0;
    std::size_t start = 0;
    if (magic == "P5" || magic == "P6") {
        in >> width >> height >> maxval;
        depth = magic == "P5" ? 1 : 3;
        start = static_cast<std::size_t>(in.tellg()) + 1;
    } else if (magic == "P7") {
        for (std::string key; in >> key && key != "ENDHDR";) {
            if (key == "WIDTH")
                in >> width;
            if (key == "HEIGHT")
                in >> height;
            if (key == "DEPTH")
                in >> depth;
            if (key == "MAXVAL")
                in >> maxval;
        }
        start = static_cast<std::size_t>(in.tellg()) + 1;
    }
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (maxval != 255 || depth < 1 || depth > 4 || count == 0 || !in ||
        data.size() < start + count * static_cast<std::size_t>(depth))
        return picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.resize(count);
    const std::uint8_t* p = data.data() + start;
    for (std::uint32_t& pixel : picture.pixels) {
        const bool colour = depth >= 3, alpha = depth == 2 || depth == 4;
        const std::uint32_t r = p[0], g = colour ? p[1] : r, b = colour ? p[2] : r;
        const std::uint32_t a = alpha ? p[depth - 1] : 255;
        pixel = a << 24 | r << 16 | g << 8 | b;
        p += depth;
    }
    return picture;
}

inline Picture ParseNetpbmText(const std::string& data) {
    return ParseNetpbm({data.begin(), data.end()});
}

// libjpeg-turbo's own decoder; it does not apply the EXIF orientation.
inline reference_tool::ToolPicture Djpeg(const std::string& path) {
    return reference_tool::PictureOf(
        reference_tool::RunTool("djpeg -pnm " + Quote(host_tools::ToolPath(path))),
        ParseNetpbmText);
}
inline reference_tool::ToolPicture DjpegOf(const std::vector<std::uint8_t>& jpeg,
                                           const std::string& scratch) {
    std::ofstream(scratch, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()),
               static_cast<std::streamsize>(jpeg.size()));
    return Djpeg(scratch);
}

// ImageMagick's reading of `source` (a path, with "[0]" for a first frame, which stays part of
// the name on the way to the tools' path), after `options`.
inline reference_tool::ToolPicture Magick(const std::string& source,
                                          const std::string& options = "") {
    return reference_tool::PictureOf(
        reference_tool::RunTool(Convert() + " " + Quote(host_tools::ToolPath(source)) + " " +
                                options + " pam:-"),
        ParseNetpbmText);
}

// The picture made upright by an EXIF orientation, written out from the tag's definition: where
// the stored rows and columns are to be seen.
inline Picture Orient(const Picture& stored, int orientation) {
    const bool swap = orientation >= 5;
    Picture out;
    out.width = swap ? stored.height : stored.width;
    out.height = swap ? stored.width : stored.height;
    out.pixels.resize(stored.pixels.size());
    const int w = stored.width, h = stored.height;
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            int sx = x, sy = y;
            switch (orientation) {
                case 2:
                    sx = w - 1 - x;
                    break;
                case 3:
                    sx = w - 1 - x;
                    sy = h - 1 - y;
                    break;
                case 4:
                    sy = h - 1 - y;
                    break;
                case 5:
                    sx = y;
                    sy = x;
                    break;
                case 6:
                    sx = y;
                    sy = h - 1 - x;
                    break;
                case 7:
                    sx = w - 1 - y;
                    sy = h - 1 - x;
                    break;
                case 8:
                    sx = w - 1 - y;
                    sy = x;
                    break;
                default:
                    break;
            }
            out.pixels[static_cast<std::size_t>(y) * out.width + x] = stored.At(sx, sy);
        }
    }
    return out;
}

// A reference tool's picture made upright, or its failure passed on.
inline reference_tool::ToolPicture Orient(const reference_tool::ToolPicture& stored,
                                          int orientation) {
    reference_tool::ToolPicture out;
    out.failure = stored.failure;
    if (out.failure.empty())
        static_cast<Picture&>(out) = Orient(static_cast<const Picture&>(stored), orientation);
    return out;
}

// Same size and the same pixels, each channel within `tolerance`; where both pixels are fully
// transparent their colours do not count.
inline testing::AssertionResult SamePixels(const Picture& actual, const Picture& expected,
                                           int tolerance = 0) {
    if (actual.width != expected.width || actual.height != expected.height)
        return testing::AssertionFailure()
               << "size " << actual.width << "x" << actual.height << ", expected " << expected.width
               << "x" << expected.height;
    int differing = 0;
    std::ostringstream first;
    for (int y = 0; y < actual.height; ++y) {
        for (int x = 0; x < actual.width; ++x) {
            const std::uint32_t a = actual.At(x, y), e = expected.At(x, y);
            if ((a >> 24) == 0 && (e >> 24) == 0)
                continue;
            for (int shift = 0; shift < 32; shift += 8) {
                const int d =
                    static_cast<int>((a >> shift) & 255) - static_cast<int>((e >> shift) & 255);
                if (d > tolerance || d < -tolerance) {
                    if (differing++ == 0)
                        first << std::hex << "at (" << std::dec << x << "," << y << ") " << std::hex
                              << a << " instead of " << e;
                    break;
                }
            }
        }
    }
    if (differing == 0)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << differing << " pixels differ, first " << first.str();
}

// The same against what a reference tool made, which fails with the tool's own message where it
// made nothing.
inline testing::AssertionResult SamePixels(const Picture& actual,
                                           const reference_tool::ToolPicture& expected,
                                           int tolerance = 0) {
    if (!expected.failure.empty())
        return testing::AssertionFailure() << expected.failure;
    return SamePixels(actual, static_cast<const Picture&>(expected), tolerance);
}

// The error number `decode` fails with, or 0.
inline int FailureOf(const std::function<void()>& decode) {
    try {
        decode();
    } catch (const RuntimeError& e) {
        return e.Number();
    }
    return 0;
}

inline long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::strlen(field) + 1));
    return -1;
}

// What a decoder may take beside the picture it gives.
inline constexpr long kPeakAllowance = 30L << 20;
// Whether a peak is worth measuring: not under AddressSanitizer, whose shadow and quarantine count
// in it too.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kPeakMeasured = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kPeakMeasured = false;
#else
inline constexpr bool kPeakMeasured = true;
#endif
#else
inline constexpr bool kPeakMeasured = true;
#endif

// How far `call` raised the resident memory above what it was before, in bytes; -1 where the
// kernel cannot reset the peak.
inline long PeakGrowth(const std::function<void()>& call) {
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5" << std::flush;
        if (!reset)
            return -1;
    }
    const long before = StatusKb("VmRSS:");
    call();
    return (StatusKb("VmHWM:") - before) * 1024;
}

}  // namespace scenara::picture::reference
