#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/RuntimeError.h"
#include "platform/picture/Decoders.h"
#include "platform/picture/Dib.h"

namespace scenara::picture {

namespace {

using dib::U16;
using dib::U32;

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct Entry {
    Bytes data;
    bool png = false;
    std::uint64_t area = 0;
    unsigned depth = 0;  // bits per pixel
};

std::uint32_t BigEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The size and depth an entry's own header gives (the directory's are often 0 or wrong).
bool Peek(Entry& e) {
    const std::uint8_t* p = e.data.data;
    if (e.data.size >= 26 && std::memcmp(p, kPngSignature, 8) == 0 &&
        std::memcmp(p + 12, "IHDR", 4) == 0) {
        static constexpr unsigned kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
        const unsigned colourType = p[25];
        e.png = true;
        e.area = std::uint64_t{BigEndian32(p + 16)} * BigEndian32(p + 20);
        e.depth = p[24] * (colourType < 7 ? kChannels[colourType] : 0);
        return true;
    }
    if (e.data.size < 16)
        return false;
    const std::uint32_t size = U32(p);
    if (size == 12) {
        e.area = std::uint64_t{U16(p + 4)} * (U16(p + 6) / 2u);
        e.depth = U16(p + 10);
    } else if (size >= 16) {
        const std::int64_t width = static_cast<std::int32_t>(U32(p + 4));
        const std::int64_t height = static_cast<std::int32_t>(U32(p + 8));
        e.area = width > 0 && height != 0
                     ? static_cast<std::uint64_t>(width) *
                           static_cast<std::uint64_t>((height < 0 ? -height : height) / 2)
                     : 0;
        e.depth = U16(p + 14);
    } else {
        return false;
    }
    return true;
}

}  // namespace

// An ICONDIR (reserved 0, type 1, count) and its 16-byte entries, each pointing at a DIB with an
// AND mask or at a PNG file. The picture is the largest entry, of those the deepest, of those
// the first; an entry that cannot be read gives way to the next best, up to a few, so that a
// damaged large entry leaves the small ones that are sound (and a directory of thousands of
// entries, all damaged, is not read thousands of times). When none can be read, the failure of
// the best is the icon's.
Picture DecodeIco(Bytes file, Picture (*decodePng)(Bytes png)) {
    if (file.size < 6 || U16(file.data) != 0 || U16(file.data + 2) != 1)
        err::raise(err::InvalidPicture);
    const unsigned count = U16(file.data + 4);
    std::vector<Entry> entries;
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t at = 6 + 16 * std::size_t{i};
        if (at + 16 > file.size)
            break;
        const std::uint32_t length = U32(file.data + at + 8);
        const std::uint32_t offset = U32(file.data + at + 12);
        if (offset < 6 || offset >= file.size)
            continue;
        // Entries whose stated length runs past the end are read as far as they go.
        const std::size_t room = file.size - offset;
        Entry e{{file.data + offset, length < room ? length : room}};
        if (Peek(e))
            entries.push_back(e);
    }
    if (entries.empty())
        err::raise(err::InvalidPicture);
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.area != b.area ? a.area > b.area : a.depth > b.depth;
    });
    constexpr std::size_t kMostTried = 4;
    std::optional<RuntimeError> first;
    std::vector<const std::uint8_t*> tried;
    for (const Entry& e : entries) {
        if (tried.size() == kMostTried)
            break;
        if (std::find(tried.begin(), tried.end(), e.data.data) != tried.end())
            continue;  // the same data under another entry
        tried.push_back(e.data.data);
        try {
            return e.png ? decodePng(e.data) : DecodeDib(e.data, 0, true);
        } catch (const RuntimeError& failure) {
            if (!first)
                first = failure;
        }
    }
    throw *first;
}

}  // namespace scenara::picture
