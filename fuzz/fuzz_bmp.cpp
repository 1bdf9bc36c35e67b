// libFuzzer target: the bitmap decoder on whole files ("BM" and what follows).

#include <cstddef>
#include <cstdint>

#include "platform/RuntimeError.h"
#include "platform/picture/Decoders.h"
#include "platform/picture/Dib.h"

namespace {

using scenara::picture::Bytes;
namespace dib = scenara::picture::dib;

// A run-length bitmap may rightly be far larger than its data (its codes can skip any number of
// rows), so a few bytes can ask for the largest picture. Such inputs cost time, not coverage.
constexpr std::uint64_t kLargestRunLengthPicture = 1 << 22;

bool LargeRunLength(Bytes file) {
    if (file.size < 14)
        return false;
    try {
        const dib::Header h = dib::ReadHeader({file.data + 14, file.size - 14});
        return h.coding != dib::Coding::Rgb && h.coding != dib::Coding::Bitfields &&
               static_cast<std::uint64_t>(h.width) * static_cast<std::uint64_t>(h.height) >
                   kLargestRunLengthPicture;
    } catch (const scenara::RuntimeError&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes file{data, size};
    if (LargeRunLength(file))
        return -1;  // not worth keeping in the corpus
    try {
        const scenara::Picture p = scenara::picture::DecodeBmp(file);
        if (p.Empty() || p.pixels.size() != static_cast<std::size_t>(p.width) * p.height)
            __builtin_trap();
    } catch (const scenara::RuntimeError& e) {
        if (e.Number() != scenara::err::InvalidPicture && e.Number() != scenara::err::OutOfMemory)
            __builtin_trap();
    }
    return 0;
}
