#pragma once

#include <memory>
#include <string>

#include "platform/LoadWatcher.h"
#include "platform/Picture.h"
#include "platform/picture/Codecs.h"
#include "platform/picture/Decoders.h"

namespace scenara::picture {

enum class Format { Unknown, Bitmap, Icon, Gif, Jpeg, Wmf, Emf };

// The format of a file, from its first bytes.
Format FindFormat(Bytes file);

// Decodes a whole file in any format the loader reads, with `codecs` for the formats that need a
// library of their own; 481 for any other content. Metafiles are drawn to fill `fill` when it is
// known (Decoders.h).
Picture DecodePicture(Bytes file, const Codecs& codecs, ScreenSize fill = {});
// As DecodePicture, with the pictures that a 24-bit bitmap holds as they are kept as its rows
// (Picture::rows): a 24-bit bitmap borrows the file's bytes, which `owner` keeps; a JPEG file is
// decoded into rows where it can be (Decoders.h). Any other picture, and any failure, is
// DecodePicture's.
Picture DecodePictureToRows(Bytes file, const Codecs& codecs, ScreenSize fill,
                            std::shared_ptr<const void> owner);

// The picture loader: reads the file into memory of its own (MappedFile), which no other program
// can change under the decoder, and decodes it there; or, for a bitmap kept as its rows, leaves
// the rows in the file.
class PictureFileLoader final : public PictureLoader {
  public:
    // `codecs`: the decoders with a library of their own (Codecs.h). `screen`: the largest
    // monitor's size, which metafiles are drawn to fill; unknown, they are drawn at their frame's
    // size at 96 dpi.
    explicit PictureFileLoader(const Codecs& codecs, ScreenSize screen = {})
        : codecs_(codecs), screen_(screen) {}

    // As PictureLoader says; the empty path loads the empty picture. A JPEG file is told to the
    // watcher, when there is one, before it is decoded whole, with a way to decode it smaller;
    // so is a bitmap kept as its rows, with a way to reduce them. Where the system reads files in
    // pieces (FilePieces), such a bitmap is not read at all: its rows are left in the file
    // (RowsInFile, RowsLeftInFile.h), and the smaller picture is reduced from the file in pieces
    // (failing with 75 when the file changes meanwhile).
    Picture LoadPicture(const std::string& path) override;

    // Whether pictures come as bitmap rows where they can (DecodePictureToRows, or left in their
    // file), which the bitmap file is then written from as they are: for a composition whose
    // front-end and wallpaper read them so. Off by default.
    void KeepBitmapRows(bool keep) { keepRows_ = keep; }

    // The watcher told of each JPEG file being loaded; nullptr for none (the default).
    void SetWatcher(LoadWatcher* watcher) { watcher_ = watcher; }

  private:
    const Codecs& codecs_;
    ScreenSize screen_;
    LoadWatcher* watcher_ = nullptr;
    bool keepRows_ = false;
};

}  // namespace scenara::picture
