// The raster decoders' module.
#include "platform/module/Modules.h"
#include "platform/picture/Dib.h"

SCENARA_MODULE_ENTRY(RasterModule, scenara_raster_module, scenara::picture::DecodeGif,
                     scenara::picture::DecodeJpeg, scenara::picture::icon::DecodePng,
                     scenara::picture::DecodeJpegToCover)
