/*
 * Holds the icon as 32 text rows and turns them into a picture on request. Each character is
 * looked up in the 16-colour palette and made opaque, except the dot, which becomes a fully
 * transparent pixel. The raw rows are also handed out, so both forms come from the same table.
 */
#include "app/BrickWallIcon.h"

#include <array>

namespace scenara {
namespace {

// The standard 16-colour palette.
constexpr std::array<std::uint32_t, 16> kPalette = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

// Four courses of light grey bricks, dithered with white and dark grey, on black mortar lines,
// in running bond. Each character is a palette index in hexadecimal; "." is transparent.
// clang-format off
constexpr const char* kPixels[32] = {
    "...00000000000000000000000000...",
    "..F877778F77787707877778777787..",
    ".877F7877778777707F778777F87777.",
    "077787F778777F870778F777877F7877",
    "0F877778F777877F0877778777787F77",
    "077F7877778777780F778777F877778F",
    "07787F778777F877078F777877F78777",
    "0877778F777877F7077778777787F778",
    "00000000000000000000000000000000",
    "7787F778077F877778F777870F787777",
    "877778F707877F7877778777087F7787",
    "7F7877770777787F778777F807778F77",
    "787F778707F877778F77787707877778",
    "77778F770877F7877778777707F77877",
    "F7877778077787F778777F870778F777",
    "87F778770F877778F777877F08777787",
    "00000000000000000000000000000000",
    "0877778777787F770777F877778F7778",
    "0F778777F877778F077877F787777877",
    "078F777877F7877708777787F778777F",
    "077778777787F778077F877778F77787",
    "0778777F877778F707877F7877778777",
    "08F777877F7877770777787F778777F8",
    "07778777787F778707F877778F777877",
    "00000000000000000000000000000000",
    "8F77787707877778777787F708777F87",
    "7778777707F778777F8777780777877F",
    "78777F870778F777877F787707877778",
    "F777877F0877778777787F770777F877",
    ".78777780F778777F877778F077877F.",
    "..77F877078F777877F78777087777..",
    "...877F7077778777787F778077F8...",
};
// clang-format on

int PaletteIndex(char c) {
    // Relies on the digits coming before the capital letters: '7' gives 7 and 'F' gives 5 + 10 =
    // 15. Lower-case letters and the dot are outside its range, so the caller must sort out the
    // dot first.
    return c <= '9' ? c - '0' : c - 'A' + 10;
}

}  // namespace

// The caller gets a pointer to the static table itself, valid for the whole run and not to be
// freed.
const char* const* BrickWallIconRows() {
    return kPixels;
}

// Pixels are appended row by row from the top, each row from the left, giving 1024 in all. The
// inner loop reads 32 characters without looking for an end, so each row must have that length.
Picture BrickWallIcon() {
    Picture p;
    p.width = 32;
    p.height = 32;
    p.pixels.reserve(32 * 32);
    for (const char* row : kPixels) {
        for (int x = 0; x < 32; ++x) {
            const char c = row[x];
            // The palette holds no alpha, so the OR adds full opacity: '7' becomes 0xFFC0C0C0. It
            // applies to the colour branch alone, leaving the dot at 0.
            p.pixels.push_back(c == '.' ? 0u : 0xFF000000u | kPalette[PaletteIndex(c)]);
        }
    }
    return p;
}

}  // namespace scenara
