#include "platform/FilePieces.h"

namespace scenara::picture {

// Pictures are read here as a whole (MappedFileWindows.cpp).
std::shared_ptr<const FilePieces> FilePieces::Open(const std::string&) {
    return nullptr;
}

}  // namespace scenara::picture
