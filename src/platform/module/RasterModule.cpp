// The raster decoders' module.
#include "platform/module/Modules.h"
#include "platform/picture/Dib.h"

// Exports the raster decoders as one static table; the function's name must equal
// RasterModule::kEntry, by which the loader finds it, and decoders not listed stay empty.
SCENARA_MODULE_ENTRY(RasterModule, scenara_raster_module,
                     {.gif = scenara::picture::DecodeGif,
                      .jpeg = scenara::picture::DecodeJpeg,
                      .jpegToCover = scenara::picture::DecodeJpegToCover,
                      .jpegRows = scenara::picture::DecodeJpegToRows,
                      .png = scenara::picture::icon::DecodePng})
