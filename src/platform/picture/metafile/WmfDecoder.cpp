// Windows metafiles (WMF), placeable or not: the header, the frame, and the records played into
// the metafile device context.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <queue>
#include <vector>

#include "platform/RuntimeError.h"
#include "platform/picture/Decoders.h"
#include "platform/picture/metafile/MetafileCanvas.h"
#include "platform/picture/metafile/MetafileDib.h"
#include "platform/picture/metafile/MetafileLogFont.h"
#include "platform/picture/metafile/MetafileRaster.h"
#include "platform/picture/metafile/MetafileReader.h"

namespace scenara::picture {

namespace {

using namespace mf;

// Compared with the first four bytes of the file. A match means 22 bytes of frame information come
// before the ordinary header; otherwise that header starts at offset 0.
constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr std::size_t kPlaceableSize = 22;
constexpr std::size_t kHeaderSize = 18;
// Record passes object indices as 16-bit words, so a table of this size is reachable in full, with
// 65534 as the last slot.
constexpr std::size_t kMaxObjects = 65535;
// Spent from the canvas budget by Create, before it looks for a slot, so an object that finds the
// table full is charged as well.
constexpr double kCreateCost = 256;

// Record functions.
enum : std::uint16_t {
    // Ends both Play and FindWindow. A function listed here without a case of its own in
    // WmfPlayer::Record falls to the default there and is skipped, while playback goes on with the
    // next record.
    kEof = 0x0000,
    kSaveDc = 0x001E,
    kRealizePalette = 0x0035,
    kSetPalEntries = 0x0037,
    kCreatePalette = 0x00F7,
    kSetBkMode = 0x0102,
    kSetMapMode = 0x0103,
    kSetRop2 = 0x0104,
    kSetRelAbs = 0x0105,
    kSetPolyFillMode = 0x0106,
    kSetStretchBltMode = 0x0107,
    kSetTextCharExtra = 0x0108,
    kRestoreDc = 0x0127,
    kInvertRegion = 0x012A,
    kPaintRegion = 0x012B,
    kSelectClipRegion = 0x012C,
    kSelectObject = 0x012D,
    kSetTextAlign = 0x012E,
    kResizePalette = 0x0139,
    kDibCreatePatternBrush = 0x0142,
    kSetLayout = 0x0149,
    kDeleteObject = 0x01F0,
    kCreatePatternBrush = 0x01F9,
    kSetBkColor = 0x0201,
    kSetTextColor = 0x0209,
    kSetTextJustification = 0x020A,
    kSetWindowOrg = 0x020B,
    kSetWindowExt = 0x020C,
    kSetViewportOrg = 0x020D,
    kSetViewportExt = 0x020E,
    kOffsetWindowOrg = 0x020F,
    kOffsetViewportOrg = 0x0211,
    kLineTo = 0x0213,
    kMoveTo = 0x0214,
    kOffsetClipRgn = 0x0220,
    kFillRegion = 0x0228,
    kSetMapperFlags = 0x0231,
    kSelectPalette = 0x0234,
    kCreatePenIndirect = 0x02FA,
    kCreateFontIndirect = 0x02FB,
    kCreateBrushIndirect = 0x02FC,
    kPolygon = 0x0324,
    kPolyline = 0x0325,
    kScaleWindowExt = 0x0410,
    kScaleViewportExt = 0x0412,
    kExcludeClipRect = 0x0415,
    kIntersectClipRect = 0x0416,
    kEllipse = 0x0418,
    kFloodFill = 0x0419,
    kRectangle = 0x041B,
    kSetPixel = 0x041F,
    kFrameRegion = 0x0429,
    kAnimatePalette = 0x0436,
    kTextOut = 0x0521,
    kPolyPolygon = 0x0538,
    kExtFloodFill = 0x0548,
    kRoundRect = 0x061C,
    kPatBlt = 0x061D,
    kEscape = 0x0626,
    kCreateRegion = 0x06FF,
    kArc = 0x0817,
    kPie = 0x081A,
    kChord = 0x0830,
    // For the bitmap records the high byte is more than part of a name: WmfPlayer::BitBlt derives
    // from it the length of the form without a bitmap. Here it is 9, so 9 + 3 = 12 words.
    kBitBlt = 0x0922,
    kDibBitBlt = 0x0940,
    kExtTextOut = 0x0A32,
    kStretchBlt = 0x0B23,
    kDibStretchBlt = 0x0B41,
    kSetDibToDev = 0x0D33,
    kStretchDib = 0x0F43,
};

// One slot of the object table. The kind says which of the members below counts; the others keep
// their defaults. Empty marks a slot that Create may reuse, and Other an object that takes up an
// index but has no effect when selected.
struct WmfObject {
    enum class Kind { Empty, Pen, Brush, Font, Region, Other } kind = Kind::Empty;
    Pen pen;
    Brush brush;
    Font font;
    // Kept in logical units because the mapping may change between creation and use; DeviceRegion
    // converts them at each use.
    std::vector<RectD> region;  // logical rectangles
};

// The face name of a LOGFONT: up to 32 bytes, ended by NUL, in Windows-1252.
std::string FaceName(const RecordReader& r, std::size_t offset) {
    std::string face;
    // The name may be cut off by the end of the record, so each byte is checked and whatever was
    // read until then is the result.
    for (std::size_t i = 0; i < 32 && r.Fits(offset + i, 1); ++i) {
        std::uint8_t c = r.U8(offset + i);
        if (c == 0)
            break;
        if (c < 0x80) {
            face.push_back(static_cast<char>(c));
        } else {
            // The byte value is taken as the code point and written as two UTF-8 bytes. For 0xE9,
            // 0xC0 | 3 gives 0xC3 and 0x80 | 0x29 gives 0xA9.
            face.push_back(static_cast<char>(0xC0 | (c >> 6)));
            face.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return face;
}

// Plays the records of one file into a canvas. Play walks the file and hands each record, cut to
// its own length, to Record, which changes the canvas state, draws, or edits the object table.
// Files name objects only by table index, so each creating record must take the slot the writer
// expected, even when its content is unusable. The canvas is held by reference and must outlive
// the player. A second playback needs a new player, since the table keeps what the first one left
// in it.
class WmfPlayer {
  public:
    WmfPlayer(const RecordReader& file, std::size_t firstRecord, std::size_t objects,
              MetafileCanvas& canvas)
        : file_(file), first_(firstRecord), canvas_(canvas) {
        // The count in the header is only the starting size. Create adds slots when a file makes
        // more objects than it announced.
        objects_.resize(std::min(objects, kMaxObjects));
    }

    void Play() {
        std::size_t offset = first_;
        // Six bytes are the size and function of a record, the least needed to go on. Trailing
        // bytes fewer than that are ignored, and the loop also stops once the canvas reports
        // itself exhausted.
        while (file_.Fits(offset, 6) && !canvas_.Exhausted()) {
            std::uint32_t words = file_.U32(offset);
            std::uint16_t function = file_.U16(offset + 4);
            if (function == kEof)
                break;
            // A record that claims to run past the file ends the playback: what follows it
            // cannot be found.
            if (words < 3 || words > (file_.Size() - offset) / 2)
                break;
            // The size counts 16-bit words and includes the header: 5 words are 10 bytes, of which
            // 6 are header and 4 hold two parameters. The reader passed on covers just this
            // record, so offsets in the handlers start at its size field.
            Record(function, file_.Sub(offset, static_cast<std::size_t>(words) * 2));
            offset += static_cast<std::size_t>(words) * 2;
        }
    }

  private:
    // The record's parameters: 16-bit words after the size and function.
    static std::size_t Params(const RecordReader& r) { return (r.Size() - 6) / 2; }
    // Parameters are signed: the word 0xFFFF is -1. Index 0 is the word at byte 6, index 3 the one
    // at byte 12.
    static double P(const RecordReader& r, std::size_t i) { return r.I16(6 + 2 * i); }
    // Parameters are stored last argument first, so y comes before x. Point arrays are stored the
    // other way round and go through Points instead.
    static PointD YX(const RecordReader& r, std::size_t i) { return {P(r, i + 1), P(r, i)}; }
    // A rectangle stored bottom, right, top, left from parameter i.
    static RectD Box(const RecordReader& r, std::size_t i) {
        // RectD takes left, top, right, bottom, which is the stored order reversed.
        return {P(r, i + 3), P(r, i + 2), P(r, i + 1), P(r, i)};
    }

    void Record(std::uint16_t function, const RecordReader& r);
    void Create(WmfObject object);
    void Delete(std::size_t index);
    void Select(std::size_t index);
    // Returns null for an index outside the table and for an empty slot alike. The pointer goes
    // into objects_, so it must not be kept across a Create, which may reallocate the table.
    const WmfObject* Object(std::size_t index) const {
        return index < objects_.size() && objects_[index].kind != WmfObject::Kind::Empty
                   ? &objects_[index]
                   : nullptr;
    }
    // Uses the mapping in force now, not the one at creation, so the same region can land
    // elsewhere after the window or viewport has changed.
    std::vector<RectD> DeviceRegion(const WmfObject& o) const {
        std::vector<RectD> rects;
        rects.reserve(o.region.size());
        for (const RectD& rc : o.region) rects.push_back(canvas_.LogicalToDeviceRect(rc));
        return rects;
    }
    std::vector<PointD> Points(const RecordReader& r, std::size_t offset, std::size_t count) const;
    void CreateFont(const RecordReader& r);
    void CreateRegion(const RecordReader& r);
    void PatternBrush(const RecordReader& r, bool dib);
    void TextOut(const RecordReader& r);
    void ExtTextOut(const RecordReader& r);
    void PolyPolygon(const RecordReader& r);
    void BitBlt(std::uint16_t function, const RecordReader& r);

    RecordReader file_;
    std::size_t first_;
    MetafileCanvas& canvas_;
    std::vector<WmfObject> objects_;
    // The slots below used_ have held an object; those of them deleted since wait in freed_,
    // lowest first.
    std::size_t used_ = 0;
    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> freed_;
};

void WmfPlayer::Create(WmfObject object) {
    // Making an object costs about as much as filling a few hundred pixels, whatever it holds.
    canvas_.Budget().Spend(kCreateCost);
    // The object takes the lowest free index: one freed below those never used yet, else the
    // first never used.
    std::size_t index = used_;
    if (!freed_.empty() && freed_.top() < used_) {
        // Reusing the lowest index keeps later indices in step with the file. With slots 0 to 4
        // used and 3, then 1 deleted, the next objects take 1, 3 and 5.
        index = freed_.top();
        freed_.pop();
    }
    if (index == objects_.size()) {
        // More objects than the header said: the table grows, as far as an index can reach.
        if (objects_.size() >= kMaxObjects)
            return;
        objects_.emplace_back();
    }
    // Only a slot never used before moves the mark; refilling a freed one leaves it where it is.
    if (index == used_)
        ++used_;
    objects_[index] = std::move(object);
}

void WmfPlayer::Delete(std::size_t index) {
    // Ignoring an empty slot also keeps an index from entering freed_ twice, which would later
    // give two live objects the same slot.
    if (index >= objects_.size() || objects_[index].kind == WmfObject::Kind::Empty)
        return;
    objects_[index] = WmfObject{};
    freed_.push(index);
}

// Pens, brushes and fonts are assigned into the state, so deleting the object afterwards clears
// its table slot but not the current selection. An index without an object changes nothing.
void WmfPlayer::Select(std::size_t index) {
    const WmfObject* o = Object(index);
    if (!o)
        return;
    DcState& s = canvas_.State();
    switch (o->kind) {
        case WmfObject::Kind::Pen:
            s.pen = o->pen;
            break;
        case WmfObject::Kind::Brush:
            s.brush = o->brush;
            break;
        case WmfObject::Kind::Font:
            s.font = o->font;
            break;
        case WmfObject::Kind::Region:
            // Selecting a region replaces the clip. Its rectangles are converted now, so a later
            // change of mapping does not convert them again.
            canvas_.SelectClipRegion(DeviceRegion(*o), gdi::RGN_COPY);
            break;
        default:
            break;
    }
}

std::vector<PointD> WmfPlayer::Points(const RecordReader& r, std::size_t offset,
                                      std::size_t count) const {
    std::vector<PointD> out;
    // All or nothing: if the array does not fit in the record, the result is empty and the caller
    // has no points to draw. Three points at offset 8 need bytes 8 to 19.
    if (!r.Fits(offset, count, 4))
        return out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        out.push_back({static_cast<double>(r.I16(offset + 4 * i)),
                       static_cast<double>(r.I16(offset + 4 * i + 2))});
    return out;
}

void WmfPlayer::CreateFont(const RecordReader& r) {
    WmfObject o;
    o.kind = WmfObject::Kind::Font;
    // These 18 bytes are the fixed part of a LOGFONT with 16-bit fields: five words and eight
    // single bytes. The face name follows and may be short or absent.
    if (r.Fits(6, 18)) {
        o.font = ReadLogFont(r, 6, 2);
        o.font.face = FaceName(r, LogFontFaceOffset(6, 2));
    }
    // A font too short to read still takes its place in the table.
    Create(std::move(o));
}

void WmfPlayer::CreateRegion(const RecordReader& r) {
    WmfObject o;
    // The kind is set before any scan is read, so a damaged region still takes a slot, with the
    // rectangles gathered so far or none.
    o.kind = WmfObject::Kind::Region;
    // nextInChain, objectType, objectCount, regionSize, scanCount, maxScan, bounds, scans.
    std::size_t scans = r.U16(6 + 10);
    std::size_t offset = 6 + 22;
    for (std::size_t i = 0; i < scans && r.Fits(offset, 6); ++i) {
        std::size_t count = r.U16(offset);
        double top = r.I16(offset + 2), bottom = r.I16(offset + 4);
        // The count is in words and each left and right pair takes two of them. A count of 4 gives
        // two rectangles that share this top and bottom.
        std::size_t pairs = count / 2;
        if (!r.Fits(offset + 6, pairs, 4))
            break;
        for (std::size_t k = 0; k < pairs; ++k) {
            double left = r.I16(offset + 6 + 4 * k), right = r.I16(offset + 8 + 4 * k);
            o.region.push_back({left, top, right, bottom});
        }
        // Skips the scan header of three words, the pairs and the count repeated after them. With
        // two pairs that is 6 + 8 + 2 = 16 bytes.
        offset += 6 + pairs * 4 + 2;
    }
    Create(std::move(o));
}

void WmfPlayer::PatternBrush(const RecordReader& r, bool dib) {
    WmfObject o;
    o.kind = WmfObject::Kind::Brush;
    o.brush.style = gdi::BS_PATTERN;
    // Mid grey is the colour left in the brush when no pattern surface can be made, because the
    // bitmap is unreadable or the budget for pattern pixels refuses it.
    o.brush.color = {128, 128, 128};
    std::optional<RecordBitmap> bitmap;
    if (dib) {
        bitmap = PackedDib(r, 10, canvas_.Budget(), kMaxPatternPixels);
    } else {
        // A Bitmap16 header, 18 reserved bytes, then its bits: the pattern of a 1-bit bitmap
        // is drawn in the text and background colours.
        if (r.Fits(6, 28)) {
            std::vector<std::uint8_t> bytes(r.Data(), r.Data() + 16);
            bytes.insert(bytes.end(), r.Data() + 34, r.Data() + r.Size());
            bitmap = Bitmap16(RecordReader(bytes.data(), bytes.size()), 6, {0, 0, 0},
                              {255, 255, 255}, canvas_.Budget(), kMaxPatternPixels);
            // Byte 15 holds the bits per pixel of the Bitmap16 header that begins at byte 6. The
            // bitmap is decoded in plain black and white, and this flag tells the canvas that the
            // real colours are the current text and background ones.
            o.brush.monochrome = r.U8(15) == 1;
        }
    }
    // The surface is built only after its pixels have been reserved, so the order of the two calls
    // matters. Without it the brush is still created and keeps its index.
    if (bitmap && canvas_.Budget().ReservePatternPixels(bitmap->picture.pixels.size()))
        o.brush.pattern = PatternSurface(bitmap->picture);
    Create(std::move(o));
}

void WmfPlayer::TextOut(const RecordReader& r) {
    int count = r.I16(6);
    if (count <= 0)
        return;
    std::size_t n = static_cast<std::size_t>(count);
    // The string is padded to a whole word and y, x follow it. Five characters from byte 8 end at
    // 13, so with one byte of padding y is at 14 and x at 16.
    std::size_t coords = 8 + n + (n & 1);
    if (!r.Fits(8, n) || !r.Fits(coords, 4))
        return;
    TextRun run;
    // The font selected at this point takes part in the decoding, so the text must be read during
    // playback, after the records that select the font.
    run.text = DecodeAnsiText(r.Data() + 8, n, canvas_.State().font);
    run.reference = {static_cast<double>(r.I16(coords + 2)), static_cast<double>(r.I16(coords))};
    canvas_.Text(run);
}

void WmfPlayer::ExtTextOut(const RecordReader& r) {
    if (!r.Fits(6, 8))
        return;
    TextRun run;
    run.reference = {static_cast<double>(r.I16(8)), static_cast<double>(r.I16(6))};
    int count = r.I16(10);
    run.options = r.U16(12);
    // A count of zero or less gives an empty run, which still reaches the canvas: in GDI an opaque
    // rectangle is filled even when there is no text.
    std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
    std::size_t text = 14;
    if (run.options & (gdi::ETO_OPAQUE | gdi::ETO_CLIPPED)) {
        // Some writers set the flags without writing the rectangle.
        if (r.Fits(14, 8 + n)) {
            run.hasRect = true;
            run.rect = {static_cast<double>(r.I16(14)), static_cast<double>(r.I16(16)),
                        static_cast<double>(r.I16(18)), static_cast<double>(r.I16(20))};
            text = 22;
        }
    }
    if (!r.Fits(text, n))
        return;
    run.text = DecodeAnsiText(r.Data() + text, n, canvas_.State().font);
    // Advances start at the next word after the string. With a rectangle and three characters that
    // is 22 + 3 + 1 = 26. If they do not all fit, none is used and the text is still drawn.
    std::size_t dx = text + n + (n & 1);
    if (n > 0 && r.Fits(dx, n, 2)) {
        run.dx.reserve(n);
        for (std::size_t i = 0; i < std::min(n, kMaxTextLength); ++i)
            run.dx.push_back(r.I16(dx + 2 * i));
    }
    canvas_.Text(run);
}

void WmfPlayer::PolyPolygon(const RecordReader& r) {
    std::size_t polys = r.U16(6);
    if (!r.Fits(8, polys, 2))
        return;
    std::size_t offset = 8 + polys * 2;
    std::size_t total = 0;
    // At most 65535 counts of at most 65535 points each, so the sum stays below 2^32 and cannot
    // wrap even a 32-bit size.
    for (std::size_t i = 0; i < polys; ++i) total += r.U16(8 + 2 * i);
    // The total is checked before any shape is built, so a truncated record draws nothing rather
    // than its first few polygons.
    if (!r.Fits(offset, total, 4))
        return;
    std::vector<std::vector<PointD>> shapes(polys);
    for (std::size_t i = 0; i < polys; ++i) {
        std::size_t count = r.U16(8 + 2 * i);
        shapes[i] = Points(r, offset, count);
        // Points of all polygons lie end to end after the counts. For counts 3 and 4 the points
        // start at 8 + 4 = 12, and the second polygon at 12 + 3 * 4 = 24.
        offset += count * 4;
    }
    // The shapes go over in one call, because the fill mode works on all the outlines together;
    // drawn one by one, holes would be filled.
    canvas_.PolyPolygon(shapes);
}

// Serves four record types whose layouts differ by a source size, a reserved word and the bitmap
// format. The index i walks over the parameters that are present and ends at the first word after
// them, which is where the bitmap starts.
void WmfPlayer::BitBlt(std::uint16_t function, const RecordReader& r) {
    // A record of (function >> 8) + 3 words holds no bitmap: only the raster operation counts,
    // and the parameters have a reserved word before the destination.
    bool noBitmap = r.Size() / 2 == static_cast<std::size_t>((function >> 8) + 3);
    std::uint32_t rop = r.U32(6);
    DcState& s = canvas_.State();
    BitmapSource source;
    RectD dest;
    std::optional<RecordBitmap> bitmap;
    bool stretch = function == kStretchBlt || function == kDibStretchBlt;
    bool fromDib = function == kDibBitBlt || function == kDibStretchBlt;
    std::size_t i = 2;  // parameter index after the raster operation
    double srcW = 0, srcH = 0;
    if (stretch) {
        srcH = P(r, i), srcW = P(r, i + 1);
        i += 2;
    }
    double ySrc = P(r, i), xSrc = P(r, i + 1);
    i += 2;
    if (noBitmap)
        ++i;  // a reserved word
    double h = P(r, i), w = P(r, i + 1), yDest = P(r, i + 2), xDest = P(r, i + 3);
    i += 4;
    // Without stretching the record holds one size, used for both source and destination.
    if (!stretch)
        srcW = w, srcH = h;
    // Here i is the number of parameter words this layout needs: 8 for a plain copy with a bitmap,
    // 10 for a stretched one. A shorter record is dropped before anything is drawn.
    if (Params(r) < i)
        return;
    dest = {xDest, yDest, xDest + w, yDest + h};
    if (noBitmap) {
        canvas_.Blit(dest, nullptr, rop);
        return;
    }
    // With 8 parameter words the bitmap begins at byte 22, with 10 at byte 26.
    std::size_t bits = 6 + 2 * i;
    const BitmapSource rect{nullptr, xSrc, ySrc, srcW, srcH};
    // Only the shape of the bitmap is read at first, so that the wanted part of it can be worked
    // out from the destination before pixels are decoded and charged to the budget.
    auto window =
        WindowFor(canvas_, dest, rect, fromDib ? PackedDibShape(r, bits) : Bitmap16Shape(r, bits));
    // Points into window rather than to a copy, so Decoded below sees any change the decoder makes
    // through it. Null means that no part was singled out.
    SourceWindow* part = window ? &*window : nullptr;
    bitmap = fromDib ? PackedDib(r, bits, canvas_.Budget(), kMaxRecordBitmapPixels, part)
                     : Bitmap16(r, bits, s.textColor, s.bkColor, canvas_.Budget(),
                                kMaxRecordBitmapPixels, part);
    if (!bitmap) {
        // The raster operation still runs when the bitmap cannot be read, just as for a record
        // that has none.
        canvas_.Blit(dest, nullptr, rop);
        return;
    }
    source = Decoded(rect, *bitmap, window);
    canvas_.Blit(dest, &source, rop);
}

void WmfPlayer::Record(std::uint16_t function, const RecordReader& r) {
    DcState& s = canvas_.State();
    std::size_t params = Params(r);
    switch (function) {
        case kSetBkColor:
            // Handlers here check the number of words first, so a record that is too short leaves
            // the state as it was. A colour is 32 bits and needs two.
            if (params >= 2)
                s.bkColor = ColorFromRef(r.U32(6));
            break;
        case kSetTextColor:
            if (params >= 2)
                s.textColor = ColorFromRef(r.U32(6));
            break;
        case kSetBkMode:
            if (params >= 1)
                s.bkMode = r.U16(6);
            break;
        case kSetMapMode:
            if (params >= 1)
                canvas_.SetMapMode(r.U16(6));
            break;
        case kSetRop2:
            if (params >= 1)
                s.rop2 = r.U16(6);
            break;
        case kSetPolyFillMode:
            if (params >= 1)
                s.polyFillMode = r.U16(6);
            break;
        case kSetTextCharExtra:
            if (params >= 1)
                s.charExtra = P(r, 0);
            break;
        case kSetTextAlign:
            if (params >= 1)
                s.textAlign = r.U16(6);
            break;
        case kSetWindowOrg:
            if (params >= 2)
                canvas_.SetWindowOrg(YX(r, 0));
            break;
        case kSetWindowExt:
            if (params >= 2)
                canvas_.SetWindowExt(YX(r, 0));
            break;
        case kSetViewportOrg:
            if (params >= 2)
                canvas_.SetViewportOrg(YX(r, 0));
            break;
        case kSetViewportExt:
            if (params >= 2)
                canvas_.SetViewportExt(YX(r, 0));
            break;
        case kOffsetWindowOrg:
            if (params >= 2)
                canvas_.OffsetWindowOrg(YX(r, 0));
            break;
        case kOffsetViewportOrg:
            if (params >= 2)
                canvas_.OffsetViewportOrg(YX(r, 0));
            break;
        case kScaleWindowExt:
            if (params >= 4)
                canvas_.ScaleWindowExt(P(r, 3), P(r, 2), P(r, 1), P(r, 0));
            break;
        case kScaleViewportExt:
            if (params >= 4)
                canvas_.ScaleViewportExt(P(r, 3), P(r, 2), P(r, 1), P(r, 0));
            break;
        case kSaveDc:
            canvas_.Save();
            break;
        case kRestoreDc:
            if (params >= 1)
                canvas_.Restore(r.I16(6));
            break;
        case kMoveTo:
            if (params >= 2)
                canvas_.MoveTo(YX(r, 0));
            break;
        case kLineTo:
            if (params >= 2)
                canvas_.LineTo(YX(r, 0));
            break;
        case kPolygon:
        case kPolyline: {
            if (params < 1)
                break;
            // The count is the word at byte 6 and the points follow at byte 8. A zero count and an
            // array that does not fit both come back empty and draw nothing.
            auto pts = Points(r, 8, r.U16(6));
            if (pts.empty())
                break;
            if (function == kPolygon)
                canvas_.Polygon(pts);
            else
                canvas_.Polyline(pts);
            break;
        }
        case kPolyPolygon:
            PolyPolygon(r);
            break;
        case kRectangle:
            if (params >= 4)
                canvas_.Rectangle(Box(r, 0));
            break;
        case kEllipse:
            if (params >= 4)
                canvas_.Ellipse(Box(r, 0));
            break;
        case kRoundRect:
            if (params >= 6)
                canvas_.RoundRect(Box(r, 2), P(r, 1), P(r, 0));
            break;
        case kArc:
        case kPie:
        case kChord:
            if (params >= 8)
                canvas_.Arc(Box(r, 4), YX(r, 2), YX(r, 0),
                            function == kArc   ? ArcKind::Arc
                            : function == kPie ? ArcKind::Pie
                                               : ArcKind::Chord);
            break;
        case kSetPixel:
            if (params >= 4)
                canvas_.SetPixel(YX(r, 2), ColorFromRef(r.U32(6)));
            break;
        case kTextOut:
            TextOut(r);
            break;
        case kExtTextOut:
            ExtTextOut(r);
            break;
        case kExcludeClipRect:
            if (params >= 4)
                canvas_.ExcludeClipRect(Box(r, 0));
            break;
        case kIntersectClipRect:
            if (params >= 4)
                canvas_.IntersectClipRect(Box(r, 0));
            break;
        case kOffsetClipRgn:
            if (params >= 2)
                canvas_.OffsetClip(YX(r, 0));
            break;
        case kSelectClipRegion: {
            if (params < 1)
                break;
            const WmfObject* o = Object(r.U16(6));
            // An index that names no object removes the clip, whereas an object of another kind
            // leaves the clip alone. Select differs: it ignores a missing object.
            if (!o)
                canvas_.ResetClip();
            else if (o->kind == WmfObject::Kind::Region)
                canvas_.SelectClipRegion(DeviceRegion(*o), gdi::RGN_COPY);
            break;
        }
        case kFillRegion:
        case kFrameRegion: {
            std::size_t need = function == kFillRegion ? 2 : 4;
            if (params < need)
                break;
            const WmfObject* region = Object(r.U16(6));
            const WmfObject* brush = Object(r.U16(8));
            // Kinds are checked because any index can stand in either place; a pen named as the
            // brush must not be read as one.
            if (!region || region->kind != WmfObject::Kind::Region || !brush ||
                brush->kind != WmfObject::Kind::Brush)
                break;
            if (function == kFillRegion)
                canvas_.FillRegion(DeviceRegion(*region), brush->brush);
            else
                canvas_.FrameRegion(DeviceRegion(*region), brush->brush, P(r, 3), P(r, 2));
            break;
        }
        case kPaintRegion:
        case kInvertRegion: {
            if (params < 1)
                break;
            const WmfObject* region = Object(r.U16(6));
            if (!region || region->kind != WmfObject::Kind::Region)
                break;
            // Painting takes the brush currently selected, unlike the fill record, which names its
            // own.
            if (function == kPaintRegion)
                canvas_.FillRegion(DeviceRegion(*region), s.brush);
            else
                canvas_.InvertRegion(DeviceRegion(*region));
            break;
        }
        case kCreatePenIndirect: {
            WmfObject o;
            o.kind = WmfObject::Kind::Pen;
            // A record that is too short still creates a default pen, so that the objects after it
            // get the indices the file counts on.
            if (params >= 5) {
                o.pen.style = r.U16(6);
                o.pen.width = std::abs(r.I16(8));
                // The width is the x half of a stored point; the y half at byte 10 is not read.
                // Zero marks a cosmetic pen.
                o.pen.cosmetic = o.pen.width == 0;
                o.pen.color = ColorFromRef(r.U32(12));
            }
            Create(std::move(o));
            break;
        }
        case kCreateBrushIndirect: {
            WmfObject o;
            o.kind = WmfObject::Kind::Brush;
            if (params >= 4) {
                o.brush.style = r.U16(6);
                o.brush.color = ColorFromRef(r.U32(8));
                o.brush.hatch = r.U16(12);
                // Patterns come with their own records; here they have no bitmap.
                if (o.brush.style != gdi::BS_NULL && o.brush.style != gdi::BS_HATCHED)
                    o.brush.style = gdi::BS_SOLID;
            }
            Create(std::move(o));
            break;
        }
        case kCreateFontIndirect:
            CreateFont(r);
            break;
        case kCreateRegion:
            CreateRegion(r);
            break;
        case kDibCreatePatternBrush:
            PatternBrush(r, true);
            break;
        case kCreatePatternBrush:
            PatternBrush(r, false);
            break;
        case kCreatePalette: {
            WmfObject o;
            // Palettes are not applied, but each takes an index. Without this slot every later
            // object would be selected under the wrong number.
            o.kind = WmfObject::Kind::Other;
            Create(std::move(o));
            break;
        }
        case kSelectObject:
            if (params >= 1)
                Select(r.U16(6));
            break;
        case kDeleteObject:
            if (params >= 1)
                Delete(r.U16(6));
            break;
        case kPatBlt:
            if (params >= 6) {
                // The raster operation is in parameters 0 and 1, the size and position after it,
                // height and y first.
                double h = P(r, 2), w = P(r, 3), y = P(r, 4), x = P(r, 5);
                canvas_.Blit({x, y, x + w, y + h}, nullptr, r.U32(6));
            }
            break;
        case kBitBlt:
        case kStretchBlt:
        case kDibBitBlt:
        case kDibStretchBlt:
            BitBlt(function, r);
            break;
        case kStretchDib:
        case kSetDibToDev: {
            bool stretch = function == kStretchDib;
            // Also ensures that the bitmap offset below, 28 or 24, is not past the end of the
            // record: 6 + 2 * 11 = 28 and 6 + 2 * 9 = 24.
            if (params < (stretch ? 11u : 9u))
                break;
            double srcH, srcW, ySrc, xSrc, h, w, y, x;
            std::uint32_t rop = 0x00CC0020;
            if (stretch) {
                rop = r.U32(6);
                srcH = P(r, 3), srcW = P(r, 4), ySrc = P(r, 5), xSrc = P(r, 6);
                h = P(r, 7), w = P(r, 8), y = P(r, 9), x = P(r, 10);
            } else {
                // This record has a single size, used for source and destination, and no raster
                // operation, so rop keeps its initial value.
                ySrc = P(r, 3), xSrc = P(r, 4), srcH = h = P(r, 5), srcW = w = P(r, 6);
                y = P(r, 7), x = P(r, 8);
            }
            const std::size_t at = stretch ? 28 : 24;
            const RectD dest{x, y, x + w, y + h};
            auto shape = PackedDibShape(r, at);
            // The source rectangle counts rows from the bottom of a bottom-up bitmap.
            if (shape && shape->bottomUp)
                ySrc = static_cast<double>(shape->height) - ySrc - srcH;
            const BitmapSource rect{nullptr, xSrc, ySrc, srcW, srcH};
            auto window = WindowFor(canvas_, dest, rect, shape);
            std::optional<RecordBitmap> bitmap = PackedDib(
                r, at, canvas_.Budget(), kMaxRecordBitmapPixels, window ? &*window : nullptr);
            // Unlike in BitBlt, an unreadable bitmap here draws nothing at all.
            if (!bitmap)
                break;
            BitmapSource source = Decoded(rect, *bitmap, window);
            canvas_.Blit(dest, &source, rop);
            break;
        }
        default:
            // Palettes, escapes, flood fills, mapper flags, layout, justification, stretch
            // modes and anything unknown draw nothing.
            break;
    }
}

// What the renderers need from the header. bounds and unitsPerInch mean something only when
// placeable is set; firstRecord is the byte offset at which both Play and FindWindow start.
struct WmfHeader {
    bool placeable = false;
    RectD bounds;
    double unitsPerInch = 0;
    std::size_t firstRecord = 0;
    std::size_t objects = 0;
};

WmfHeader ReadHeader(const RecordReader& f) {
    WmfHeader h;
    std::size_t offset = 0;
    if (f.U32(0) == kPlaceableKey) {
        if (!f.Fits(0, kPlaceableSize))
            err::raise(err::InvalidPicture);
        h.placeable = true;
        // The corners may be stored in either order; normalizing makes width and height
        // non-negative, so DecodeWmfToFill has only zero to rule out.
        h.bounds = RectD{static_cast<double>(f.I16(6)), static_cast<double>(f.I16(8)),
                         static_cast<double>(f.I16(10)), static_cast<double>(f.I16(12))}
                       .Normalized();
        h.unitsPerInch = f.U16(14);
        offset = kPlaceableSize;
    }
    if (!f.Fits(offset, kHeaderSize))
        err::raise(err::InvalidPicture);
    std::uint16_t type = f.U16(offset);
    std::uint16_t headerWords = f.U16(offset + 2);
    std::uint16_t version = f.U16(offset + 4);
    // The header gives its own length in words, and 9 words are the 18 bytes of kHeaderSize.
    if ((type != 1 && type != 2) || headerWords != 9)
        err::raise(err::InvalidPicture);
    // After a placeable key the version is not checked. Without the key, the type, length and
    // version are all there is to tell a metafile from other data.
    if (!h.placeable && version != 0x0100 && version != 0x0300)
        err::raise(err::InvalidPicture);
    h.objects = f.U16(offset + 10);
    h.firstRecord = offset + kHeaderSize;
    return h;
}

// The window that a file without a placeable header sets for itself, if any.
bool FindWindow(const RecordReader& f, std::size_t offset, RectD& window) {
    bool haveOrg = false, haveExt = false;
    PointD org{}, ext{};
    // The same walk and the same stopping rules as in Play, so a window is found only in records
    // that playback could reach. Nothing is drawn or charged here.
    while (f.Fits(offset, 6)) {
        std::uint32_t words = f.U32(offset);
        std::uint16_t function = f.U16(offset + 4);
        if (function == kEof || words < 3 || words > (f.Size() - offset) / 2)
            break;
        // Five words are the three of the record header and two parameters, y at byte 6 and x at
        // byte 8.
        if (words >= 5 && (function == kSetWindowOrg || function == kSetWindowExt)) {
            PointD p{static_cast<double>(f.I16(offset + 8)),
                     static_cast<double>(f.I16(offset + 6))};
            if (function == kSetWindowOrg && !haveOrg)
                org = p, haveOrg = true;
            // The first extent with both sides nonzero wins, since a flat window could not serve
            // as a frame. Later settings are left to playback.
            if (function == kSetWindowExt && !haveExt && p.x != 0 && p.y != 0)
                ext = p, haveExt = true;
        }
        if (haveOrg && haveExt)
            break;
        offset += static_cast<std::size_t>(words) * 2;
    }
    if (!haveExt)
        return false;
    // Without an origin record the window starts at 0, 0. An extent may be negative: origin y 100
    // with extent -100 gives a frame from 0 to 100.
    window = RectD{org.x, org.y, org.x + ext.x, org.y + ext.y}.Normalized();
    return true;
}

// Plays the file into a raster that shows `frame` (logical units, `unitsPerInch` of them per
// inch) whole: the device is a 96-dpi screen, the window starts as the frame.
Picture RenderFramed(const RecordReader& f, const WmfHeader& h, const RectD& frame,
                     double unitsPerInch, ScreenSize fill) {
    // Size in pixels at 96 per inch: 2880 units at 1440 per inch are 2 inches, or 192 pixels. The
    // caller must pass unitsPerInch above zero.
    double width = frame.Width() * 96 / unitsPerInch, height = frame.Height() * 96 / unitsPerInch;
    std::optional<RasterSize> size = RasterForFrame(width, height, fill);
    if (!size)
        err::raise(err::InvalidPicture);
    MetafileRaster raster(*size);
    // The raster may be larger or smaller than the 96-dpi size, so drawing is scaled by the ratio
    // of the two. A frame 192 wide on a raster 384 wide is scaled by 2.
    Affine toRaster = Affine::Scaling(size->width / width, size->height / height);
    MetafileCanvas canvas(raster.Surface(), size->width, size->height, toRaster,
                          {96 / 25.4, 96 / 25.4});
    // The mode is set first because GDI lets the extents be changed only in the scalable modes.
    // All of this is just a starting state, which the file's own mapping records replace during
    // playback.
    canvas.SetMapMode(gdi::MM_ANISOTROPIC);
    canvas.SetWindowOrg({frame.left, frame.top});
    canvas.SetWindowExt({frame.Width(), frame.Height()});
    canvas.SetViewportOrg({0, 0});
    canvas.SetViewportExt({width, height});
    WmfPlayer(f, h.firstRecord, h.objects, canvas).Play();
    return raster.Take();
}

// A file that states no frame and sets no window: it draws in pixels; the picture is what it
// draws, found by playing it once without drawing.
Picture RenderUnframed(const RecordReader& f, const WmfHeader& h, ScreenSize fill) {
    std::optional<RectD> ink;
    {
        // An unbounded surface, so that the clip limits nothing the file does not set itself.
        cairo_surface_t* recording =
            cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
        // Owns the recording surface until the end of this block. The probe is declared after it
        // and so is destroyed before the surface is released.
        SurfaceRef keep = AdoptSurface(recording);
        constexpr int kProbeSide = 1 << 16;
        MetafileCanvas probe(recording, kProbeSide, kProbeSide, Affine{}, {96 / 25.4, 96 / 25.4});
        // Must come before Play, so that the canvas gathers the extent of what is drawn from the
        // first record on.
        probe.ProbeBounds();
        WmfPlayer(f, h.firstRecord, h.objects, probe).Play();
        ink = probe.ProbedBounds();
    }
    // Nothing was drawn, so there is no extent to give the picture a size.
    if (!ink)
        err::raise(err::InvalidPicture);
    double x = ink->left, y = ink->top, w = ink->Width(), hgt = ink->Height();
    std::optional<RasterSize> size = RasterForFrame(std::ceil(w), std::ceil(hgt), fill);
    if (!size)
        err::raise(err::InvalidPicture);
    double sx = size->width / std::ceil(w), sy = size->height / std::ceil(hgt);
    MetafileRaster raster(*size);
    Affine toRaster =
        Compose(Affine::Translation(-std::floor(x), -std::floor(y)), Affine::Scaling(sx, sy));
    MetafileCanvas canvas(raster.Surface(), size->width, size->height, toRaster,
                          {96 / 25.4, 96 / 25.4});
    // A new player repeats the file from the first record with an empty object table and a fresh
    // canvas state, so this pass makes the same objects as the probe did.
    WmfPlayer(f, h.firstRecord, h.objects, canvas).Play();
    return raster.Take();
}

}  // namespace

Picture DecodeWmf(Bytes file) {
    return DecodeWmfToFill(file, ScreenSize{});
}

// Chooses the frame by falling back: the placeable bounds, then the window set in the file, then
// the extent of the drawing. The last is tried only when the others fail, as it plays the file
// twice. A bad header raises InvalidPicture before any of them.
Picture DecodeWmfToFill(Bytes file, ScreenSize fill) {
    RecordReader f(file.data, file.size);
    WmfHeader h = ReadHeader(f);
    // A placeable header with empty bounds or zero units per inch is not an error. The test keeps
    // the zero divisor out of RenderFramed, and the file is treated as if it had stated no frame.
    if (h.placeable && h.bounds.Width() > 0 && h.bounds.Height() > 0 && h.unitsPerInch > 0)
        return RenderFramed(f, h, h.bounds, h.unitsPerInch, fill);
    // Without a usable placeable header, the window the file sets is its frame, in twips,
    // the unit placeable headers most often state.
    RectD window;
    if (FindWindow(f, h.firstRecord, window))
        return RenderFramed(f, h, window, 1440, fill);
    return RenderUnframed(f, h, fill);
}

}  // namespace scenara::picture
