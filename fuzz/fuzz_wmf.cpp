// libFuzzer target: the Windows metafile decoder, placeable or not, on whole files.

#include "MetafileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzMetafile(scenara::picture::DecodeWmf, data, size);
}
