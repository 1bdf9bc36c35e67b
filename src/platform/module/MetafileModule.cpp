// The metafile renderer's module.
#include "platform/module/Modules.h"

// The order must follow MetafileModule's fields; swapping the WMF and EMF decoders would still
// compile.
SCENARA_MODULE_ENTRY(MetafileModule, scenara_metafile_module, scenara::picture::DecodeWmf,
                     scenara::picture::DecodeEmf, scenara::picture::DecodeWmfToFill,
                     scenara::picture::DecodeEmfToFill)
