#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Little-endian reads from one metafile record. Every read is checked against the record's end:
// a read outside gives 0, so a record that lies never makes us read outside it; the handlers
// check the sizes they need with Fits() first and skip the record when it is too short.
namespace scenara::picture::mf {

class RecordReader {
  public:
    RecordReader() = default;
    RecordReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    const std::uint8_t* Data() const { return data_; }
    std::size_t Size() const { return size_; }

    // Whether `count` items of `itemSize` bytes starting at `offset` lie inside the record.
    bool Fits(std::size_t offset, std::size_t count, std::size_t itemSize = 1) const {
        if (offset > size_)
            return false;
        if (itemSize != 0 && count > (size_ - offset) / itemSize)
            return false;
        return true;
    }

    std::uint8_t U8(std::size_t offset) const { return Fits(offset, 1) ? data_[offset] : 0; }
    std::uint16_t U16(std::size_t offset) const {
        if (!Fits(offset, 2))
            return 0;
        return static_cast<std::uint16_t>(data_[offset] | (data_[offset + 1] << 8));
    }
    std::int16_t I16(std::size_t offset) const { return static_cast<std::int16_t>(U16(offset)); }
    std::uint32_t U32(std::size_t offset) const {
        if (!Fits(offset, 4))
            return 0;
        return static_cast<std::uint32_t>(data_[offset]) |
               (static_cast<std::uint32_t>(data_[offset + 1]) << 8) |
               (static_cast<std::uint32_t>(data_[offset + 2]) << 16) |
               (static_cast<std::uint32_t>(data_[offset + 3]) << 24);
    }
    std::int32_t I32(std::size_t offset) const { return static_cast<std::int32_t>(U32(offset)); }
    float F32(std::size_t offset) const {
        std::uint32_t bits = U32(offset);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // The part [offset, offset + length) of the record; empty when it does not fit.
    RecordReader Sub(std::size_t offset, std::size_t length) const {
        if (!Fits(offset, length))
            return {};
        return {data_ + offset, length};
    }

  private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace scenara::picture::mf
