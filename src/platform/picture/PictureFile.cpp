#include "platform/picture/PictureFile.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "platform/FilePieces.h"
#include "platform/MappedFile.h"
#include "platform/RuntimeError.h"

namespace scenara::picture {

namespace {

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

// A bitmap whose rows are reduced for the screen straight from the file, in pieces, while the
// loader reads the file whole.
struct EarlyRows {
    std::shared_ptr<const FilePieces> pieces;
    BitmapRowsPlace place;
    std::shared_ptr<const void> mark;  // the watcher's, for the loaded picture
};

// Tells `watcher` of the file at `path` when it is a bitmap that BorrowBitmapRows takes, with a
// way to reduce it from the file; `whole` gives the loaded picture, for an area that no smaller
// one covers, once the load has it. Nothing when the file is any other, or cannot be read so.
EarlyRows ShowRowsEarly(const std::string& path, LoadWatcher& watcher,
                        std::shared_future<Picture> whole) {
    EarlyRows early;
    early.pieces = FilePieces::Open(path);
    if (!early.pieces)
        return {};
    std::vector<std::uint8_t> head(
        static_cast<std::size_t>(std::min<std::uint64_t>(early.pieces->Size(), 1 << 16)));
    if (head.empty() || !early.pieces->Read(head.data(), 0, head.size()))
        return {};
    early.place = FindBitmapRows({head.data(), head.size()}, early.pieces->Size());
    if (early.place.width <= 0)
        return {};
    const std::thread::id loader = std::this_thread::get_id();
    early.mark = watcher.Loading(path, [pieces = early.pieces, place = early.place, whole,
                                        loader](const std::vector<ScreenSize>& areas) {
        try {
            Picture small = ReduceFileRowsToCover(
                place,
                [&pieces](std::uint8_t* into, std::uint64_t at, std::size_t n) {
                    return pieces->Read(into, at, n);
                },
                areas);
            if (!small.Empty() || areas.empty())
                return small;
            // No smaller picture covers: the loaded one, once the load has it; never waited
            // for on the loader's own thread while it loads.
            if (std::this_thread::get_id() == loader &&
                whole.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                err::raise(err::PathFileAccess);
            return whole.get();
        } catch (const std::bad_alloc&) {
            err::raise(err::OutOfMemory);
        } catch (const std::future_error&) {
            err::raise(err::PathFileAccess);  // the load failed
        }
    });
    return early;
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
    if (Starts(file, 0, "\0\0\1\0", 4))
        return Format::Icon;
    if (Starts(file, 0, "GIF87a", 6) || Starts(file, 0, "GIF89a", 6))
        return Format::Gif;
    // JPEG data must start the file: the markers after it may hold junk, the file may not.
    if (Starts(file, 0, "\xFF\xD8\xFF", 3))
        return Format::Jpeg;
    if (Starts(file, 0, "\xD7\xCD\xC6\x9A", 4))  // the placeable header
        return Format::Wmf;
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
        case Format::Bitmap: {
            Picture rows = BorrowBitmapRows(file, std::move(owner));
            return rows.Empty() ? DecodeBmp(file) : rows;
        }
        case Format::Jpeg:
            return codecs.jpegRows ? codecs.jpegRows(file) : codecs.jpeg(file);
        default:
            return DecodePicture(file, codecs, fill);
    }
}

Picture PictureFileLoader::LoadPicture(const std::string& path) {
    if (path.empty())
        return {};
    // A bitmap kept as its rows is reduced for the screen from the file at once, on the watcher's
    // thread, while it is read here; a file that changes meanwhile is not shown so.
    std::promise<Picture> loaded;
    EarlyRows early;
    if (watcher_ != nullptr && keepRows_) {
        try {
            early = ShowRowsEarly(path, *watcher_, loaded.get_future().share());
        } catch (const std::bad_alloc&) {
            err::raise(err::OutOfMemory);
        }
    }
    // Shared with the watcher's smaller decode, which may outlast this call.
    const auto file = std::make_shared<const MappedFile>(path);
    if (file->Bytes().size == 0)
        err::raise(err::InvalidPicture);
    try {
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
        // The picture shown from the file's rows is the loaded one only when the file was the
        // same all along; else it is shown again as it is saved.
        if (early.mark && !mark && picture.HoldsRows() && picture.width == early.place.width &&
            picture.height == early.place.height && early.pieces->Unchanged()) {
            mark = early.mark;
            loaded.set_value(picture);
        }
        // A bitmap taken as it is has been had at once: its smaller picture is reduced from its
        // rows on the watcher's thread while the rows are written.
        if (watcher_ != nullptr && !early.mark && picture.HoldsRows() &&
            FindFormat(file->Bytes()) == Format::Bitmap) {
            mark = watcher_->Loading(path, [picture](const std::vector<ScreenSize>& areas) {
                try {
                    Picture small = ReduceRowsToCover(picture, areas);
                    return small.Empty() && !areas.empty() ? picture : small;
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
