// libFuzzer target: the enhanced metafile decoder, on whole files.

#include "MetafileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzMetafile(scenara::picture::DecodeEmf, data, size);
}
