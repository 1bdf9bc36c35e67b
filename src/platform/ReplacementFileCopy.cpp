/*
 * Appends a stretch of another file to the replacement through one buffer of at most 4 MiB,
 * however long the stretch is.
 */
#include <algorithm>
#include <vector>

#include "platform/FilePieces.h"
#include "platform/ReplacementFile.h"

namespace scenara::picture {

bool ReplacementFile::CopyByReading(const FilePieces& from, std::uint64_t at, std::uint64_t n) {
    constexpr std::uint64_t kPiece = std::uint64_t{4} << 20;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min(n, kPiece)));
    // 10 MiB goes as 4, 4 and 2; zero bytes read nothing and succeed.
    while (n > 0) {
        const auto piece = static_cast<std::size_t>(std::min(n, kPiece));
        if (!from.Read(buffer.data(), at, piece))
            return false;
        Write(buffer.data(), piece);
        at += piece;
        n -= piece;
    }
    return true;
}

}  // namespace scenara::picture
