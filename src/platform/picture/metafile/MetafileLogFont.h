#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/picture/metafile/MetafileObjects.h"
#include "platform/picture/metafile/MetafileReader.h"

// The LOGFONT that the font records of both formats hold: five numbers (height, width,
// escapement, orientation, weight), eight bytes (italic, underline, strike-out, character set,
// output and clip precision, quality, pitch and family), then the face name. EMF writes the
// numbers in 32 bits and the face in UTF-16, WMF the numbers in 16 bits and the face in ANSI.
namespace scenara::picture::mf {

// Where the face name of a LOGFONT at `offset` starts, its numbers `numberSize` bytes each.
constexpr std::size_t LogFontFaceOffset(std::size_t offset, std::size_t numberSize) {
    return offset + 5 * numberSize + 8;
}

// The font of the LOGFONT at `offset` whose numbers are `numberSize` bytes each (4 in EMF, 2 in
// WMF). Its face is left empty: each format writes the name its own way.
inline Font ReadLogFont(const RecordReader& r, std::size_t offset, std::size_t numberSize) {
    auto number = [&](std::size_t index) -> std::int32_t {
        std::size_t at = offset + index * numberSize;
        return numberSize == 2 ? r.I16(at) : r.I32(at);
    };
    std::size_t flags = offset + 5 * numberSize;
    Font f;
    f.height = number(0);
    f.width = number(1);
    f.escapement = number(2);
    f.weight = number(4);
    f.italic = r.U8(flags) != 0;
    f.underline = r.U8(flags + 1) != 0;
    f.strikeOut = r.U8(flags + 2) != 0;
    f.charset = r.U8(flags + 3);
    f.pitchAndFamily = r.U8(flags + 7);
    return f;
}

}  // namespace scenara::picture::mf
