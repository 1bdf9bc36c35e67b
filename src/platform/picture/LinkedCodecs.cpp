/*
 * Binds the codec table to real decoders, so whatever calls this links them in, unlike
 * AbsentCodecs.
 */
#include "platform/picture/Codecs.h"
#include "platform/picture/Dib.h"

namespace scenara::picture {

const Codecs& LinkedCodecs() {
    // Static, because PictureFileLoader keeps only a reference to the table.
    static const Codecs codecs{.gif = DecodeGif,
                               .jpeg = DecodeJpeg,
                               .jpegToCover = DecodeJpegToCover,
                               .jpegRows = DecodeJpegToRows,
                               .png = icon::DecodePng,
                               .wmf = DecodeWmfToFill,
                               .emf = DecodeEmfToFill};
    return codecs;
}

}  // namespace scenara::picture
