/*
 * Makes a picture whose rows stay in its bitmap file. LeaveRowsInFile sets only the size and a
 * BitmapRowsInFile, which shares the open file and reads bytes on demand, or decodes the file
 * again from its path.
 */
#include "platform/picture/RowsLeftInFile.h"

#include <utility>

#include "platform/FilePieces.h"
#include "platform/MappedFile.h"
#include "platform/RuntimeError.h"

namespace scenara::picture {

namespace {

class BitmapRowsInFile final : public RowsInFile {
  public:
    BitmapRowsInFile(std::shared_ptr<const FilePieces> pieces, const BitmapRowsPlace& place,
                     std::string path)
        : pieces_(std::move(pieces)), place_(place), path_(std::move(path)) {}

    bool Read(int y, std::size_t from, std::uint8_t* into, std::size_t n) const override {
        // y counts from the top, but a bottom-up file stores the last row first: with height 10, y
        // 0 is stored row 9.
        const int row = place_.topDown ? y : place_.height - 1 - y;
        return pieces_->Read(
            into, place_.first + place_.stride * static_cast<std::uint64_t>(row) + from, n);
    }

    const FilePieces* AsLaidOut(std::uint64_t& at) const override {
        // Only bottom-up rows without padding qualify: width 4 fits a stride of 12, but width 5
        // has 15 bytes padded to 16.
        if (place_.topDown || place_.stride != static_cast<std::uint64_t>(place_.width) * 3)
            return nullptr;
        at = place_.first;
        return pieces_.get();
    }

    Picture InMemory() const override {
        const auto file = std::make_shared<const MappedFile>(path_);
        if (file->Bytes().size == 0)
            err::raise(err::InvalidPicture);
        // The mapping is also passed as owner, since the rows borrow its bytes.
        return DecodeBmpToRows(file->Bytes(), file);
    }

  private:
    std::shared_ptr<const FilePieces> pieces_;
    BitmapRowsPlace place_;
    std::string path_;
};

}  // namespace

Picture LeaveRowsInFile(std::shared_ptr<const FilePieces> pieces, const BitmapRowsPlace& place,
                        const std::string& path) {
    Picture picture;
    picture.width = place.width;
    picture.height = place.height;
    picture.rows.inFile = std::make_shared<const BitmapRowsInFile>(std::move(pieces), place, path);
    return picture;
}

}  // namespace scenara::picture
