#include "platform/picture/BitmapSaver.h"
#include "platform/UserFolders.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/FilePieces.h"
#include "platform/ReplacementFile.h"
#include "platform/RuntimeError.h"

namespace scenara::picture {

namespace {

// The file header and the information header; with no colour table at 24 bits, the pixels start at
// byte 54.
constexpr std::size_t kHeaderBytes = 14 + 40;
constexpr std::size_t kBufferBytes = 1 << 20;
constexpr std::int32_t kPixelsPerMetre = 3780;  // 96 dpi

// Stores the low byte first whatever the machine's byte order, and moves the caller's pointer on,
// so successive calls lay the fields end to end.
void Put16(std::uint8_t*& p, std::uint32_t v) {
    *p++ = static_cast<std::uint8_t>(v);
    *p++ = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t*& p, std::uint32_t v) {
    Put16(p, v & 0xFFFF);
    Put16(p, v >> 16);
}

void PutHeader(std::uint8_t* p, const Picture& picture, std::uint32_t imageBytes) {
    *p++ = 'B';
    *p++ = 'M';
    // SavePicture has checked that this sum fits in 32 bits.
    Put32(p, static_cast<std::uint32_t>(kHeaderBytes) + imageBytes);
    Put32(p, 0);  // reserved
    Put32(p, kHeaderBytes);
    Put32(p, 40);
    Put32(p, static_cast<std::uint32_t>(picture.width));
    Put32(p, static_cast<std::uint32_t>(picture.height));  // positive: bottom-up
    Put16(p, 1);                                           // planes
    Put16(p, 24);
    Put32(p, 0);  // BI_RGB
    Put32(p, imageBytes);
    Put32(p, kPixelsPerMetre);
    Put32(p, kPixelsPerMetre);
    Put32(p, 0);  // colours used
    Put32(p, 0);  // colours important
}

// Scales a channel by its alpha, rounding to the nearest: 200 at alpha 128 gives (25600 + 127) /
// 255 = 100.
std::uint8_t OnBlack(std::uint32_t channel, std::uint32_t alpha) {
    return static_cast<std::uint8_t>((channel * alpha + 127) / 255);
}

void PutRow(std::uint8_t* p, const std::uint32_t* row, int width, std::size_t stride) {
    std::uint8_t* const end = p + stride;
    int x = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Four opaque pixels at a time, as three words of their blue, green and red bytes.
        for (; x + 4 <= width; x += 4) {
            const std::uint32_t a = row[x], b = row[x + 1], c = row[x + 2], d = row[x + 3];
            if ((a & b & c & d) >> 24 != 0xFF)
                break;
            const std::uint32_t words[3] = {(a & 0xFFFFFF) | b << 24, (b >> 8 & 0xFFFF) | c << 16,
                                            (c >> 16 & 0xFF) | d << 8};
            std::memcpy(p, words, sizeof words);
            p += sizeof words;
        }
    }
    for (; x < width; ++x) {
        const std::uint32_t px = row[x];
        const std::uint32_t a = px >> 24;
        if (a == 255) {
            *p++ = static_cast<std::uint8_t>(px);
            *p++ = static_cast<std::uint8_t>(px >> 8);
            *p++ = static_cast<std::uint8_t>(px >> 16);
        } else {
            *p++ = OnBlack(px & 0xFF, a);
            *p++ = OnBlack(px >> 8 & 0xFF, a);
            *p++ = OnBlack(px >> 16 & 0xFF, a);
        }
    }
    while (p < end) *p++ = 0;
}

// The readable part of a stand-in's name: the folder's last part, with every byte that some
// desktop's command line could read as more than a letter replaced, and cut short.
std::string TameName(const std::string& folder) {
    // Separators at the end are passed over, so "/home/Pictures//" gives "Pictures"; an empty
    // folder, or one of separators alone, has no last part.
    std::size_t end = folder.find_last_not_of("/\\");
    if (end == std::string::npos)
        return "root";
    const std::size_t start = folder.find_last_of("/\\", end) + 1;  // 0 without a separator
    std::string name;
    constexpr std::size_t kLongest = 64;
    for (std::size_t i = start; i <= end && name.size() < kLongest; ++i) {
        const auto u = static_cast<unsigned char>(folder[i]);
        // A dot is kept only after the first character, so ".cache" becomes "_cache" and no name
        // starts with a dot.
        const bool tame = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') ||
                          (u >= 'A' && u <= 'Z') || u == '-' || u == '_' ||
                          (u == '.' && !name.empty());
        name += tame ? static_cast<char>(u) : '_';
    }
    return name;
}

// FNV-1a, 64 bits.
std::uint64_t Hash(const std::string& text) {
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : text) {
        // Without the cast, a byte above 127 could be sign-extended and disturb the upper bits of
        // the hash.
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace

std::string BitmapSaver::StandInPath(const std::string& path) {
    const std::size_t cut = path.find_last_of("/\\");
    const std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut);
    const std::string cache = CacheFolder();
    if (cache.empty())
        return {};
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Hash(folder)));
    // The cache is named in the system's own way, as the path to stand in for is.
    const char separator = cut == std::string::npos ? '/' : path[cut];
    return cache + separator + TameName(folder) + "-" + hash + ".bmp";
}

namespace {

// Whether the bitmap file of `picture` would be larger than its header can tell.
bool TooLarge(const Picture& picture) {
    const auto stride = (static_cast<std::uint64_t>(picture.width) * 3 + 3) / 4 * 4;
    return kHeaderBytes + stride * static_cast<std::uint64_t>(picture.height) > UINT32_MAX;
}

// Writes `picture` to `path` as a bitmap file: false, leaving any earlier file as it was, when
// its rows are in a file that no longer holds them as it did.
bool WriteBitmap(const Picture& picture, const std::string& path) {
    const auto width = static_cast<std::uint64_t>(picture.width);
    const auto height = static_cast<std::uint64_t>(picture.height);
    const std::uint64_t stride = (width * 3 + 3) / 4 * 4;
    if (TooLarge(picture))
        err::raise(err::InvalidPropertyValue);
    ReplacementFile file(path);
    const std::size_t rowBytes = static_cast<std::size_t>(stride);
    const std::size_t rowsPerWrite = kBufferBytes / rowBytes > 0 ? kBufferBytes / rowBytes : 1;
    std::vector<std::uint8_t> buffer(kHeaderBytes + rowsPerWrite * rowBytes);
    PutHeader(buffer.data(), picture, static_cast<std::uint32_t>(stride * height));
    const std::size_t pixelBytes = static_cast<std::size_t>(width) * 3;
    std::uint64_t at = 0;
    const FilePieces* laidOut =
        picture.RowsInItsFile() ? picture.rows.inFile->AsLaidOut(at) : nullptr;
    if (laidOut != nullptr && pixelBytes == rowBytes) {
        // The file's rows are the bitmap's, bottom-up and with no padding: copied as they are,
        // by the system where it can.
        file.Write(buffer.data(), kHeaderBytes);
        if (!file.Copy(*laidOut, at, stride * height))
            return false;
    } else if (picture.rows.top != nullptr &&
               picture.rows.step == -static_cast<std::ptrdiff_t>(rowBytes) &&
               pixelBytes == rowBytes) {
        // The rows as the file has them, bottom-up and with no padding: written as they are.
        // In pieces of a few MiB, each handed to the disk as it is written.
        constexpr std::size_t kPieceBytes = std::size_t{4} << 20;
        file.Write(buffer.data(), kHeaderBytes);
        const std::uint8_t* from = picture.rows.Row(picture.height - 1);
        for (std::size_t left = rowBytes * height; left > 0;) {
            const std::size_t n = std::min(left, kPieceBytes);
            file.Write(from, n);
            from += n;
            left -= n;
        }
    } else {
        std::size_t used = kHeaderBytes;
        for (int y = picture.height - 1; y >= 0; --y) {
            if (used + rowBytes > buffer.size()) {
                file.Write(buffer.data(), used);
                used = 0;
            }
            std::uint8_t* row = buffer.data() + used;
            if (picture.HoldsRows()) {
                if (!picture.rows.Read(y, 0, row, pixelBytes))
                    return false;
                std::memset(row + pixelBytes, 0, rowBytes - pixelBytes);
            } else {
                PutRow(row, &picture.pixels[static_cast<std::size_t>(y) * width], picture.width,
                       rowBytes);
            }
            used += rowBytes;
        }
        file.Write(buffer.data(), used);
    }
    file.Commit();
    return true;
}

}  // namespace

void BitmapSaver::SavePicture(const Picture& picture, const std::string& path) {
    if (picture.Empty() || !picture.Whole() || TooLarge(picture))
        err::raise(err::InvalidPropertyValue);
    // The watcher hears of the end however a save ends, before the picture can go.
    struct EndOfSaveNotice {
        SaveWatcher* watcher;
        const std::string& path;
        bool whole = false;
        ~EndOfSaveNotice() {
            if (watcher != nullptr)
                watcher->Saved(path, whole);
        }
    };
    const auto save = [&](const Picture& p) {
        EndOfSaveNotice endOfSave{watcher_, path};
        if (watcher_ != nullptr)
            watcher_->Saving(p, path);
        endOfSave.whole = WriteBitmap(p, path);
        return endOfSave.whole;
    };
    if (save(picture))
        return;
    // The picture's file was changed after it was loaded: what it holds now is read and saved,
    // as loading it now would give it (a picture the watcher has not seen: shown afresh).
    Picture now;
    try {
        now = InMemory(picture);
    } catch (const RuntimeError&) {
        err::raise(err::PathFileAccess);  // no longer a picture that can be read
    }
    now.mark = nullptr;
    if (now.Empty() || !save(now))
        err::raise(err::PathFileAccess);
}

}  // namespace scenara::picture
