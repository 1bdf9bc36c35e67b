// The metafile renderer's module.
#include "platform/module/Modules.h"

SCENARA_MODULE_ENTRY(MetafileModule, scenara_metafile_module,
                     {.wmf = scenara::picture::DecodeWmfToFill,
                      .emf = scenara::picture::DecodeEmfToFill})
