#pragma once

#include <vector>

#include "platform/Picture.h"
#include "platform/Screen.h"
#include "platform/picture/Decoders.h"

namespace scenara::picture {

// The decoders with a library of their own, as the table that the picture loader is handed at
// the composition root; bitmaps and an icon's bitmap entries are the loader's own. Each entry
// decodes as its function of Decoders.h does. There are three tables:
//  - LinkedCodecs (LinkedCodecs.cpp): the decoders linked in, for Windows, the tests and tools;
//  - module::LoadedCodecs (module/ModuleLoader.cpp): the same decoders in the program's modules,
//    loaded at their first use, for the Linux program;
//  - AbsentCodecs (PictureFile.cpp): every entry fails with 481.
// A decoder is added as an entry here, its function in LinkedCodecs and in its module's export,
// and the module that holds it in LoadedCodecs. A module's table leaves the others' entries empty.
struct Codecs {
    Picture (*gif)(Bytes file) = nullptr;
    Picture (*jpeg)(Bytes file) = nullptr;
    // A JPEG file at its smallest reduced size that covers each of `areas` (DecodeJpegToCover).
    Picture (*jpegToCover)(Bytes file, const std::vector<ScreenSize>& areas) = nullptr;
    // A JPEG file as bitmap rows where it can be (DecodeJpegToRows).
    Picture (*jpegRows)(Bytes file) = nullptr;
    Picture (*png)(Bytes png) = nullptr;  // an icon's PNG entry
    // Metafiles, drawn to fill `fill` when it is known.
    Picture (*wmf)(Bytes file, ScreenSize fill) = nullptr;
    Picture (*emf)(Bytes file, ScreenSize fill) = nullptr;
};

const Codecs& LinkedCodecs();
const Codecs& AbsentCodecs();

}  // namespace scenara::picture
