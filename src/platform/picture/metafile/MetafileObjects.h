#pragma once

#include <cairo.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The drawing objects that both metafile formats create and select (pens, brushes, fonts) and
// the GDI numbers they are described with.

// Marks a function whose loops visit every pixel of a raster: coverage-guided fuzzing learns
// nothing from them and its instrumentation would slow them manyfold. They are still checked
// by the address and undefined-behaviour sanitizers.
#if defined(__clang__)
#define SCENARA_PIXEL_LOOP __attribute__((no_sanitize("coverage")))
#else
#define SCENARA_PIXEL_LOOP
#endif

namespace scenara::picture::mf {

struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    bool operator==(const Color&) const = default;
};

// A COLORREF: 0x00bbggrr. Palette-relative forms keep their low three bytes as the colour.
inline Color ColorFromRef(std::uint32_t ref) {
    return {static_cast<std::uint8_t>(ref & 0xFF), static_cast<std::uint8_t>((ref >> 8) & 0xFF),
            static_cast<std::uint8_t>((ref >> 16) & 0xFF)};
}

// A colour as an opaque pixel of a picture or a cairo image: 0xAARRGGBB.
inline std::uint32_t OpaquePixel(Color c) {
    return 0xFF000000u | (static_cast<std::uint32_t>(c.r) << 16) |
           (static_cast<std::uint32_t>(c.g) << 8) | c.b;
}

// A shared raster (a pattern brush's bitmap); released with the last brush that holds it.
using SurfaceRef = std::shared_ptr<cairo_surface_t>;
SurfaceRef AdoptSurface(cairo_surface_t* surface);
// A new ARGB32 image of `width` x `height` pixels, flushed so that its pixels may be written
// (mark it dirty afterwards); null when cairo cannot make it.
SurfaceRef NewImage(int width, int height);
// Row `y` of a flushed ARGB32 image's pixels.
std::uint32_t* ImageRow(cairo_surface_t* image, int y);

// The work a metafile may cost, counted in about the time of filling one pixel: drawing, text
// layout, clipping and bitmap decoding all draw from it, and playback ends when it is spent, so
// that a file of many large records still renders in bounded time. Pattern brushes, which may
// live as long as the file plays, also draw their pixels from a bounded store, and so do the
// images of glyphs that cairo keeps (one byte a pixel).
class WorkBudget {
  public:
    // About two thousand times the pixels of a full 1024 x 1024 raster: fifty times what the
    // largest of our test files needs, small enough that a hostile file stops within seconds.
    static constexpr double kTotal = 2.0e9;
    static constexpr std::size_t kPatternPixels = 1u << 22;  // 16 MB of pattern images
    static constexpr std::size_t kGlyphPixels = 8u << 20;
    // The bytes that the clips of all saved states may hold together.
    static constexpr std::size_t kClipBytes = 8u << 20;

    bool Spend(double cost) {
        left_ -= cost;
        return left_ > 0;
    }
    bool Affords(double cost) const { return cost <= left_; }
    bool Exhausted() const { return left_ <= 0; }
    double Spent() const { return kTotal - std::max(left_, 0.0); }
    bool ReservePatternPixels(std::size_t pixels) {
        if (pixels > patternPixelsLeft_)
            return false;
        patternPixelsLeft_ -= pixels;
        return true;
    }

    bool ReserveGlyphPixels(std::size_t pixels) {
        if (pixels > glyphPixelsLeft_)
            return false;
        glyphPixelsLeft_ -= pixels;
        return true;
    }

  private:
    double left_ = kTotal;
    std::size_t patternPixelsLeft_ = kPatternPixels;
    std::size_t glyphPixelsLeft_ = kGlyphPixels;
};

namespace gdi {
// Mapping modes.
inline constexpr int MM_TEXT = 1, MM_LOMETRIC = 2, MM_HIMETRIC = 3, MM_LOENGLISH = 4,
                     MM_HIENGLISH = 5, MM_TWIPS = 6, MM_ISOTROPIC = 7, MM_ANISOTROPIC = 8;
// Background modes, fill modes, arc directions, graphics modes.
inline constexpr int TRANSPARENT = 1, OPAQUE = 2;
inline constexpr int ALTERNATE = 1, WINDING = 2;
inline constexpr int AD_COUNTERCLOCKWISE = 1, AD_CLOCKWISE = 2;
inline constexpr int GM_COMPATIBLE = 1, GM_ADVANCED = 2;
// Binary raster operations of pens and brushes.
inline constexpr int R2_BLACK = 1, R2_NOTCOPYPEN = 4, R2_NOT = 6, R2_XORPEN = 7, R2_MASKPEN = 9,
                     R2_NOP = 11, R2_COPYPEN = 13, R2_MERGEPEN = 15, R2_WHITE = 16;
// Pen styles.
inline constexpr std::uint32_t PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3,
                               PS_DASHDOTDOT = 4, PS_NULL = 5, PS_INSIDEFRAME = 6, PS_USERSTYLE = 7,
                               PS_ALTERNATE = 8, PS_STYLE_MASK = 0xF;
inline constexpr std::uint32_t PS_ENDCAP_MASK = 0xF00, PS_ENDCAP_SQUARE = 0x100,
                               PS_ENDCAP_FLAT = 0x200;
inline constexpr std::uint32_t PS_JOIN_MASK = 0xF000, PS_JOIN_BEVEL = 0x1000,
                               PS_JOIN_MITER = 0x2000;
inline constexpr std::uint32_t PS_GEOMETRIC = 0x10000;
// Brush styles and hatches.
inline constexpr std::uint32_t BS_SOLID = 0, BS_NULL = 1, BS_HATCHED = 2, BS_PATTERN = 3,
                               BS_DIBPATTERN = 5, BS_DIBPATTERNPT = 6;
inline constexpr std::uint32_t HS_HORIZONTAL = 0, HS_VERTICAL = 1, HS_FDIAGONAL = 2,
                               HS_BDIAGONAL = 3, HS_CROSS = 4, HS_DIAGCROSS = 5;
// Text alignment.
inline constexpr std::uint32_t TA_UPDATECP = 1, TA_RIGHT = 2, TA_CENTER = 6, TA_HMASK = 6,
                               TA_BOTTOM = 8, TA_BASELINE = 24, TA_VMASK = 24;
// ExtTextOut options.
inline constexpr std::uint32_t ETO_OPAQUE = 0x2, ETO_CLIPPED = 0x4, ETO_GLYPH_INDEX = 0x10,
                               ETO_PDY = 0x2000;
// Character sets that change how bytes are read.
inline constexpr std::uint8_t SYMBOL_CHARSET = 2, SHIFTJIS_CHARSET = 128, GREEK_CHARSET = 161,
                              TURKISH_CHARSET = 162, RUSSIAN_CHARSET = 204,
                              EASTEUROPE_CHARSET = 238;
// Region combination modes.
inline constexpr int RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5;
}  // namespace gdi

struct Pen {
    std::uint32_t style = gdi::PS_SOLID;
    double width = 0;  // logical units; 0 draws one pixel wide
    bool cosmetic = true;
    // Made with PS_GEOMETRIC: its dashes scale with its width. Other pens are dashed only when
    // one pixel wide, in GDI's fixed pixel pattern, and drawn solid when wider.
    bool geometric = false;
    Color color{};
    std::vector<double> userDashes;  // PS_USERSTYLE, logical units (or pixels when cosmetic)
};

struct Brush {
    std::uint32_t style = gdi::BS_SOLID;
    Color color{255, 255, 255};
    std::uint32_t hatch = 0;
    SurfaceRef pattern;       // BS_PATTERN, BS_DIBPATTERN
    bool monochrome = false;  // a 1-bit pattern, drawn in the text and background colours
};

struct Font {
    double height = 0;  // logical units; negative: the em height, positive: the cell height
    double width = 0;
    double escapement = 0;  // tenths of degrees
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    std::uint8_t charset = 0;
    std::uint8_t pitchAndFamily = 0;
    std::string face;  // UTF-8
};

}  // namespace scenara::picture::mf
