#include "platform/picture/PictureFile.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/FilePieces.h"
#include "platform/MappedFile.h"
#include "platform/RuntimeError.h"
#include "platform/picture/RowsLeftInFile.h"

namespace scenara::picture {

namespace {

// The size is tested before memcmp, so a file shorter than the signature is simply no match.
bool Starts(Bytes file, std::size_t at, const void* magic, std::size_t n) {
    return file.size >= at + n && std::memcmp(file.data + at, magic, n) == 0;
}

std::uint32_t U16(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8;
}

Picture Absent(Bytes) {
    err::raise(err::InvalidPicture);
}
Picture AbsentToFill(Bytes, ScreenSize) {
    err::raise(err::InvalidPicture);
}
Picture AbsentToCover(Bytes, const std::vector<ScreenSize>&) {
    err::raise(err::InvalidPicture);
}

// A bitmap file that BorrowBitmapRows takes, with its rows left in the file.
struct RowsFound {
    std::shared_ptr<const FilePieces> pieces;
    BitmapRowsPlace place;
};

// The rows of the file at `path` when it is a bitmap that BorrowBitmapRows takes and the system
// reads files in pieces; none (pieces null) for any other file, or one that cannot be read so.
RowsFound FindRowsInFile(const std::string& path) {
    RowsFound found;
    found.pieces = FilePieces::Open(path);
    if (!found.pieces)
        return {};
    std::vector<std::uint8_t> head(
        static_cast<std::size_t>(std::min<std::uint64_t>(found.pieces->Size(), 1 << 16)));
    if (head.empty() || !found.pieces->Read(head.data(), 0, head.size()))
        return {};
    found.place = FindBitmapRows({head.data(), head.size()}, found.pieces->Size());
    if (found.place.width <= 0)
        return {};
    return found;
}

}  // namespace

const Codecs& AbsentCodecs() {
    static const Codecs codecs{.gif = Absent,
                               .jpeg = Absent,
                               .jpegToCover = AbsentToCover,
                               .jpegRows = Absent,
                               .png = Absent,
                               .wmf = AbsentToFill,
                               .emf = AbsentToFill};
    return codecs;
}

Format FindFormat(Bytes file) {
    const std::uint8_t* p = file.data;
    if (Starts(file, 0, "BM", 2))
        return Format::Bitmap;
    // The length is passed because this signature holds zero bytes, at which strlen would stop.
    if (Starts(file, 0, "\0\0\1\0", 4))
        return Format::Icon;
    if (Starts(file, 0, "GIF87a", 6) || Starts(file, 0, "GIF89a", 6))
        return Format::Gif;
    // JPEG data must start the file: the markers after it may hold junk, the file may not.
    if (Starts(file, 0, "\xFF\xD8\xFF", 3))
        return Format::Jpeg;
    if (Starts(file, 0, "\xD7\xCD\xC6\x9A", 4))  // the placeable header
        return Format::Wmf;
    // Without the placeable header there is no signature, so the type and the header size are
    // tested instead: 9 words are the 18 bytes asked for here.
    if (file.size >= 18 && (U16(p) == 1 || U16(p) == 2) && U16(p + 2) == 9)  // memory or disk
        return Format::Wmf;
    if (Starts(file, 0, "\1\0\0\0", 4) && Starts(file, 40, " EMF", 4))
        return Format::Emf;
    return Format::Unknown;
}

Picture DecodePicture(Bytes file, const Codecs& codecs, ScreenSize fill) {
    switch (FindFormat(file)) {
        case Format::Bitmap:
            return DecodeBmp(file);
        case Format::Icon:
            return DecodeIco(file, codecs.png);
        case Format::Gif:
            return codecs.gif(file);
        case Format::Jpeg:
            return codecs.jpeg(file);
        case Format::Wmf:
            return codecs.wmf(file, fill);
        case Format::Emf:
            return codecs.emf(file, fill);
        case Format::Unknown:
            break;
    }
    err::raise(err::InvalidPicture);
}

Picture DecodePictureToRows(Bytes file, const Codecs& codecs, ScreenSize fill,
                            std::shared_ptr<const void> owner) {
    switch (FindFormat(file)) {
        case Format::Bitmap:
            return DecodeBmpToRows(file, std::move(owner));
        case Format::Jpeg:
            return codecs.jpegRows ? codecs.jpegRows(file) : codecs.jpeg(file);
        default:
            return DecodePicture(file, codecs, fill);
    }
}

Picture PictureFileLoader::LoadPicture(const std::string& path) {
    if (path.empty())
        return {};
    try {
        // A bitmap kept as its rows is left in its file, which nothing reads whole: its smaller
        // picture is reduced from the file in pieces on the watcher's thread.
        if (keepRows_) {
            RowsFound found = FindRowsInFile(path);
            if (found.pieces) {
                Picture picture = LeaveRowsInFile(found.pieces, found.place, path);
                if (watcher_ != nullptr)
                    picture.mark = watcher_->Loading(
                        path, [found, picture](const std::vector<ScreenSize>& areas) {
                            try {
                                Picture small = ReduceFileRowsToCover(
                                    found.place,
                                    [&found](std::uint8_t* into, std::uint64_t at, std::size_t n) {
                                        return found.pieces->Read(into, at, n);
                                    },
                                    areas);
                                if (small.Empty() && !areas.empty())
                                    return picture;
                                return small;  // moved, not copied
                            } catch (const std::bad_alloc&) {
                                err::raise(err::OutOfMemory);
                            }
                        });
                return picture;
            }
        }
        // Shared with the watcher's smaller decode, which may outlast this call.
        const auto file = std::make_shared<const MappedFile>(path);
        if (file->Bytes().size == 0)
            err::raise(err::InvalidPicture);
        std::shared_ptr<const void> mark;
        const auto cover = codecs_.jpegToCover;
        const auto whole = codecs_.jpeg;
        if (watcher_ != nullptr && cover != nullptr && FindFormat(file->Bytes()) == Format::Jpeg) {
            mark =
                watcher_->Loading(path, [file, cover, whole](const std::vector<ScreenSize>& areas) {
                    try {
                        Picture small = cover(file->Bytes(), areas);
                        // No smaller size covers: the picture at its own size, decoded here while
                        // the loader decodes it for the file.
                        if (small.Empty() && !areas.empty() && whole != nullptr)
                            small = whole(file->Bytes());
                        return small;
                    } catch (const std::bad_alloc&) {
                        err::raise(err::OutOfMemory);
                    }
                });
        }
        Picture picture = keepRows_ ? DecodePictureToRows(file->Bytes(), codecs_, screen_, file)
                                    : DecodePicture(file->Bytes(), codecs_, screen_);
        // A bitmap taken as it is has been had at once: its smaller picture is reduced from its
        // rows on the watcher's thread while the rows are written.
        if (watcher_ != nullptr && picture.HoldsRows() &&
            FindFormat(file->Bytes()) == Format::Bitmap) {
            mark = watcher_->Loading(path, [picture](const std::vector<ScreenSize>& areas) {
                try {
                    Picture small = ReduceRowsToCover(picture, areas);
                    if (small.Empty() && !areas.empty())
                        return picture;
                    return small;  // moved, not copied
                } catch (const std::bad_alloc&) {
                    err::raise(err::OutOfMemory);
                }
            });
        }
        picture.mark = std::move(mark);
        return picture;
    } catch (const std::bad_alloc&) {
        err::raise(err::OutOfMemory);
    }
}

}  // namespace scenara::picture
