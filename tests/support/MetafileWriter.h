#pragma once

// Writers of small WMF and EMF files for the metafile tests: records are given as their
// function (or type) and parameter bytes; the writers add the record sizes, the headers and the
// end-of-file record.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace scenara::test {

// Little-endian parameter bytes.
class Params {
  public:
    Params& u8(std::uint8_t v) {
        bytes_.push_back(v);
        return *this;
    }
    Params& u16(std::uint16_t v) {
        return u8(static_cast<std::uint8_t>(v)).u8(static_cast<std::uint8_t>(v >> 8));
    }
    Params& i16(int v) { return u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(v))); }
    Params& u32(std::uint32_t v) {
        return u16(static_cast<std::uint16_t>(v)).u16(static_cast<std::uint16_t>(v >> 16));
    }
    Params& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
    Params& f32(float v) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return u32(bits);
    }
    Params& words(std::initializer_list<int> values) {
        for (int v : values) i16(v);
        return *this;
    }
    Params& longs(std::initializer_list<std::int32_t> values) {
        for (std::int32_t v : values) i32(v);
        return *this;
    }
    Params& text(const std::string& s) {
        for (char c : s) u8(static_cast<std::uint8_t>(c));
        return *this;
    }
    Params& wide(const std::string& s) {  // ASCII only
        for (char c : s) u16(static_cast<std::uint8_t>(c));
        return *this;
    }
    Params& pad(std::size_t multiple) {
        while (bytes_.size() % multiple) u8(0);
        return *this;
    }
    Params& append(const std::vector<std::uint8_t>& more) {
        bytes_.insert(bytes_.end(), more.begin(), more.end());
        return *this;
    }
    std::size_t size() const { return bytes_.size(); }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

  private:
    std::vector<std::uint8_t> bytes_;
};

// A 24-bit DIB (BITMAPINFOHEADER and rows), from rows of 0xRRGGBB given top row first; stored
// bottom-up unless `topDown`.
inline std::vector<std::uint8_t> Dib24(const std::vector<std::vector<std::uint32_t>>& rows,
                                       bool topDown = false) {
    int h = static_cast<int>(rows.size()), w = h ? static_cast<int>(rows[0].size()) : 0;
    Params p;
    p.u32(40).i32(w).i32(topDown ? -h : h).u16(1).u16(24).u32(0).u32(0).i32(0).i32(0).u32(0).u32(0);
    for (int r = 0; r < h; ++r) {
        const auto& row = rows[static_cast<std::size_t>(topDown ? r : h - 1 - r)];
        for (std::uint32_t c : row) p.u8(c & 0xFF).u8((c >> 8) & 0xFF).u8((c >> 16) & 0xFF);
        p.pad(4);
    }
    return p.bytes();
}

// A 1-bit DIB of up to 8 pixels a row: `rows` of bits from the top row, the leftmost pixel in
// the high bit; `zero` and `one` (0xRRGGBB) are its two colours. Stored bottom-up.
inline std::vector<std::uint8_t> Dib1(const std::vector<std::uint8_t>& rows, int width,
                                      std::uint32_t zero, std::uint32_t one) {
    int h = static_cast<int>(rows.size());
    Params p;
    p.u32(40).i32(width).i32(h).u16(1).u16(1).u32(0).u32(0).i32(0).i32(0).u32(2).u32(0);
    for (std::uint32_t c : {zero, one})
        p.u8(c & 0xFF).u8((c >> 8) & 0xFF).u8((c >> 16) & 0xFF).u8(0);
    for (int r = h - 1; r >= 0; --r) p.u8(rows[static_cast<std::size_t>(r)]).u8(0).u8(0).u8(0);
    return p.bytes();
}

class WmfWriter {
  public:
    // A placeable file whose frame is (left, top, right, bottom) at `unitsPerInch`.
    static WmfWriter Placeable(int left, int top, int right, int bottom, int unitsPerInch) {
        WmfWriter w;
        w.placeable_ = true;
        w.frame_[0] = left, w.frame_[1] = top, w.frame_[2] = right, w.frame_[3] = bottom;
        w.inch_ = unitsPerInch;
        return w;
    }
    static WmfWriter Plain() { return WmfWriter(); }

    WmfWriter& record(std::uint16_t function, const Params& params = {}) {
        Params r;
        std::vector<std::uint8_t> body = params.bytes();
        if (body.size() % 2)
            body.push_back(0);
        r.u32(static_cast<std::uint32_t>(3 + body.size() / 2)).u16(function).append(body);
        records_.insert(records_.end(), r.bytes().begin(), r.bytes().end());
        return *this;
    }
    // A record with a size field of our choosing (to write one that lies).
    WmfWriter& rawRecord(std::uint32_t words, std::uint16_t function, const Params& params) {
        Params r;
        r.u32(words).u16(function).append(params.bytes());
        records_.insert(records_.end(), r.bytes().begin(), r.bytes().end());
        return *this;
    }
    WmfWriter& objects(int count) {
        objects_ = count;
        return *this;
    }

    std::vector<std::uint8_t> bytes(bool withEof = true) const {
        Params f;
        if (placeable_) {
            f.u32(0x9AC6CDD7).u16(0).i16(frame_[0]).i16(frame_[1]).i16(frame_[2]).i16(frame_[3]);
            f.u16(static_cast<std::uint16_t>(inch_)).u32(0).u16(0);
        }
        std::size_t words = 9 + records_.size() / 2 + (withEof ? 3 : 0);
        f.u16(1).u16(9).u16(0x300).u32(static_cast<std::uint32_t>(words));
        f.u16(static_cast<std::uint16_t>(objects_)).u32(0).u16(0);
        f.append(records_);
        if (withEof)
            f.u32(3).u16(0);
        return f.bytes();
    }

  private:
    bool placeable_ = false;
    int frame_[4] = {0, 0, 0, 0};
    int inch_ = 1440;
    int objects_ = 8;
    std::vector<std::uint8_t> records_;
};

class EmfWriter {
  public:
    // A file whose frame is `width` x `height` pixels at 96 dpi, drawn for a 96-dpi device, so
    // that one logical unit of MM_TEXT is one pixel of the picture.
    static EmfWriter Pixels(int width, int height) {
        EmfWriter w;
        w.bounds_[2] = width - 1, w.bounds_[3] = height - 1;
        // Hundredths of a millimetre: 2540 per 96 pixels.
        w.frame_[2] = width * 2540 / 96, w.frame_[3] = height * 2540 / 96;
        return w;
    }
    EmfWriter& frame(int left, int top, int right, int bottom) {
        frame_[0] = left, frame_[1] = top, frame_[2] = right, frame_[3] = bottom;
        return *this;
    }

    EmfWriter& bounds(int left, int top, int right, int bottom) {
        bounds_[0] = left, bounds_[1] = top, bounds_[2] = right, bounds_[3] = bottom;
        return *this;
    }
    // The reference device: its size in pixels and in millimetres.
    EmfWriter& device(int pixelsX, int pixelsY, int mmX, int mmY) {
        device_[0] = pixelsX, device_[1] = pixelsY, device_[2] = mmX, device_[3] = mmY;
        return *this;
    }

    EmfWriter& record(std::uint32_t type, const Params& params = {}) {
        Params r;
        std::vector<std::uint8_t> body = params.bytes();
        while (body.size() % 4) body.push_back(0);
        r.u32(type).u32(static_cast<std::uint32_t>(8 + body.size())).append(body);
        records_.insert(records_.end(), r.bytes().begin(), r.bytes().end());
        ++count_;
        return *this;
    }
    EmfWriter& rawRecord(std::uint32_t type, std::uint32_t size, const Params& params) {
        Params r;
        r.u32(type).u32(size).append(params.bytes());
        records_.insert(records_.end(), r.bytes().begin(), r.bytes().end());
        ++count_;
        return *this;
    }

    std::vector<std::uint8_t> bytes() const {
        Params eof;
        eof.u32(14).u32(20).u32(0).u32(16).u32(20);
        Params f;
        std::uint32_t total = static_cast<std::uint32_t>(88 + records_.size() + eof.size());
        f.u32(1).u32(88).longs({bounds_[0], bounds_[1], bounds_[2], bounds_[3]});
        f.longs({frame_[0], frame_[1], frame_[2], frame_[3]});
        f.u32(0x464D4520).u32(0x10000).u32(total).u32(static_cast<std::uint32_t>(count_ + 2));
        f.u16(16).u16(0).u32(0).u32(0).u32(0);
        f.longs({device_[0], device_[1], device_[2], device_[3]});
        f.append(records_).append(eof.bytes());
        return f.bytes();
    }

  private:
    std::int32_t bounds_[4] = {0, 0, 0, 0};
    std::int32_t frame_[4] = {0, 0, 0, 0};
    std::int32_t device_[4] = {960, 960, 254, 254};  // 96 dpi
    std::vector<std::uint8_t> records_;
    int count_ = 0;
};

}  // namespace scenara::test
