#pragma once

#include <string>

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

// The picture loader: maps the file read-only and decodes it in place, so that loading holds one
// raster and no copy of the file.
class PictureFileLoader final : public PictureLoader {
  public:
    // `codecs`: the decoders with a library of their own (Codecs.h). `screen`: the largest
    // monitor's size, which metafiles are drawn to fill; unknown, they are drawn at their frame's
    // size at 96 dpi.
    explicit PictureFileLoader(const Codecs& codecs, ScreenSize screen = {})
        : codecs_(codecs), screen_(screen) {}

    // As PictureLoader says; the empty path loads the empty picture.
    Picture LoadPicture(const std::string& path) override;

  private:
    const Codecs& codecs_;
    ScreenSize screen_;
};

}  // namespace scenara::picture
