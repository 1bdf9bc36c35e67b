#include "platform/RuntimeError.h"
#include "platform/picture/Decoders.h"
#include "platform/picture/Dib.h"

namespace scenara::picture {

// A BITMAPFILEHEADER ("BM", file size, two reserved words, offset of the pixels) and a DIB. The
// file size is often wrong and is not used.
Picture DecodeBmp(Bytes file) {
    constexpr std::size_t kFileHeader = 14;
    if (file.size < kFileHeader || file.data[0] != 'B' || file.data[1] != 'M')
        err::raise(err::InvalidPicture);
    const std::uint32_t offset = dib::U32(file.data + 10);
    // Some writers leave the offset 0: the pixels then follow the colour table.
    if (offset != 0 && offset <= kFileHeader)
        err::raise(err::InvalidPicture);
    const Bytes dib{file.data + kFileHeader, file.size - kFileHeader};
    return DecodeDib(dib, offset == 0 ? 0 : offset - kFileHeader, false);
}

}  // namespace scenara::picture
