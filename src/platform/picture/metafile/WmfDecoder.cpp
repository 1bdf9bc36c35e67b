// Windows metafiles (WMF), placeable or not: the header, the frame, and the records played into
// the metafile device context.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/RuntimeError.h"
#include "platform/picture/Decoders.h"
#include "platform/picture/metafile/MetafileCanvas.h"
#include "platform/picture/metafile/MetafileDib.h"
#include "platform/picture/metafile/MetafileRaster.h"
#include "platform/picture/metafile/MetafileReader.h"

namespace scenara::picture {

namespace {

using namespace mf;

constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr std::size_t kPlaceableSize = 22;
constexpr std::size_t kHeaderSize = 18;
constexpr std::size_t kMaxObjects = 65535;

// Record functions.
enum : std::uint16_t {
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
    kBitBlt = 0x0922,
    kDibBitBlt = 0x0940,
    kExtTextOut = 0x0A32,
    kStretchBlt = 0x0B23,
    kDibStretchBlt = 0x0B41,
    kSetDibToDev = 0x0D33,
    kStretchDib = 0x0F43,
};

struct WmfObject {
    enum class Kind { Empty, Pen, Brush, Font, Region, Other } kind = Kind::Empty;
    Pen pen;
    Brush brush;
    Font font;
    std::vector<RectD> region;  // logical rectangles
};

// The face name of a LOGFONT: up to 32 bytes, ended by NUL, in Windows-1252.
std::string FaceName(const RecordReader& r, std::size_t offset) {
    std::string face;
    for (std::size_t i = 0; i < 32 && r.fits(offset + i, 1); ++i) {
        std::uint8_t c = r.u8(offset + i);
        if (c == 0)
            break;
        if (c < 0x80) {
            face.push_back(static_cast<char>(c));
        } else {
            face.push_back(static_cast<char>(0xC0 | (c >> 6)));
            face.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return face;
}

class WmfPlayer {
  public:
    WmfPlayer(const RecordReader& file, std::size_t firstRecord, std::size_t objects,
              MetafileCanvas& canvas)
        : file_(file), first_(firstRecord), canvas_(canvas) {
        objects_.resize(std::min(objects, kMaxObjects));
    }

    void play() {
        std::size_t offset = first_;
        while (file_.fits(offset, 6) && !canvas_.exhausted()) {
            std::uint32_t words = file_.u32(offset);
            std::uint16_t function = file_.u16(offset + 4);
            if (function == kEof)
                break;
            // A record that claims to run past the file ends the playback: what follows it
            // cannot be found.
            if (words < 3 || words > (file_.size() - offset) / 2)
                break;
            record(function, file_.sub(offset, static_cast<std::size_t>(words) * 2));
            offset += static_cast<std::size_t>(words) * 2;
        }
    }

  private:
    // The record's parameters: 16-bit words after the size and function.
    static std::size_t Params(const RecordReader& r) { return (r.size() - 6) / 2; }
    static double P(const RecordReader& r, std::size_t i) { return r.i16(6 + 2 * i); }
    static PointD YX(const RecordReader& r, std::size_t i) { return {P(r, i + 1), P(r, i)}; }
    // A rectangle stored bottom, right, top, left from parameter i.
    static RectD Box(const RecordReader& r, std::size_t i) {
        return {P(r, i + 3), P(r, i + 2), P(r, i + 1), P(r, i)};
    }

    void record(std::uint16_t function, const RecordReader& r);
    void create(WmfObject object);
    void select(std::size_t index);
    const WmfObject* object(std::size_t index) const {
        return index < objects_.size() && objects_[index].kind != WmfObject::Kind::Empty
                   ? &objects_[index]
                   : nullptr;
    }
    std::vector<RectD> deviceRegion(const WmfObject& o) const {
        std::vector<RectD> rects;
        rects.reserve(o.region.size());
        for (const RectD& rc : o.region) rects.push_back(canvas_.logicalToDeviceRect(rc));
        return rects;
    }
    std::vector<PointD> points(const RecordReader& r, std::size_t offset, std::size_t count) const;
    void createFont(const RecordReader& r);
    void createRegion(const RecordReader& r);
    void patternBrush(const RecordReader& r, bool dib);
    void textOut(const RecordReader& r);
    void extTextOut(const RecordReader& r);
    void polyPolygon(const RecordReader& r);
    void bitBlt(std::uint16_t function, const RecordReader& r);

    RecordReader file_;
    std::size_t first_;
    MetafileCanvas& canvas_;
    std::vector<WmfObject> objects_;
};

void WmfPlayer::create(WmfObject object) {
    for (WmfObject& slot : objects_) {
        if (slot.kind == WmfObject::Kind::Empty) {
            slot = std::move(object);
            return;
        }
    }
    // More objects than the header said: the table grows, as far as an index can reach.
    if (objects_.size() < kMaxObjects)
        objects_.push_back(std::move(object));
}

void WmfPlayer::select(std::size_t index) {
    const WmfObject* o = object(index);
    if (!o)
        return;
    DcState& s = canvas_.state();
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
            canvas_.selectClipRegion(deviceRegion(*o), gdi::RGN_COPY);
            break;
        default:
            break;
    }
}

std::vector<PointD> WmfPlayer::points(const RecordReader& r, std::size_t offset,
                                      std::size_t count) const {
    std::vector<PointD> out;
    if (!r.fits(offset, count, 4))
        return out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        out.push_back({static_cast<double>(r.i16(offset + 4 * i)),
                       static_cast<double>(r.i16(offset + 4 * i + 2))});
    return out;
}

void WmfPlayer::createFont(const RecordReader& r) {
    WmfObject o;
    o.kind = WmfObject::Kind::Font;
    if (r.fits(6, 18)) {
        Font& f = o.font;
        f.height = r.i16(6);
        f.width = r.i16(8);
        f.escapement = r.i16(10);
        f.weight = r.i16(14);
        f.italic = r.u8(16) != 0;
        f.underline = r.u8(17) != 0;
        f.strikeOut = r.u8(18) != 0;
        f.charset = r.u8(19);
        f.pitchAndFamily = r.u8(23);
        f.face = FaceName(r, 24);
    }
    // A font too short to read still takes its place in the table.
    create(std::move(o));
}

void WmfPlayer::createRegion(const RecordReader& r) {
    WmfObject o;
    o.kind = WmfObject::Kind::Region;
    // nextInChain, objectType, objectCount, regionSize, scanCount, maxScan, bounds, scans.
    std::size_t scans = r.u16(6 + 10);
    std::size_t offset = 6 + 22;
    for (std::size_t i = 0; i < scans && r.fits(offset, 6); ++i) {
        std::size_t count = r.u16(offset);
        double top = r.i16(offset + 2), bottom = r.i16(offset + 4);
        std::size_t pairs = count / 2;
        if (!r.fits(offset + 6, pairs, 4))
            break;
        for (std::size_t k = 0; k < pairs; ++k) {
            double left = r.i16(offset + 6 + 4 * k), right = r.i16(offset + 8 + 4 * k);
            o.region.push_back({left, top, right, bottom});
        }
        offset += 6 + pairs * 4 + 2;
    }
    create(std::move(o));
}

void WmfPlayer::patternBrush(const RecordReader& r, bool dib) {
    WmfObject o;
    o.kind = WmfObject::Kind::Brush;
    o.brush.style = gdi::BS_PATTERN;
    o.brush.color = {128, 128, 128};
    std::optional<RecordBitmap> bitmap;
    if (dib) {
        bitmap = PackedDib(r, 10, canvas_.budget(), kMaxPatternPixels);
    } else {
        // A Bitmap16 header, 18 reserved bytes, then its bits: the pattern of a 1-bit bitmap
        // is drawn in the text and background colours.
        if (r.fits(6, 28)) {
            std::vector<std::uint8_t> bytes(r.data(), r.data() + 16);
            bytes.insert(bytes.end(), r.data() + 34, r.data() + r.size());
            bitmap = Bitmap16(RecordReader(bytes.data(), bytes.size()), 6, {0, 0, 0},
                              {255, 255, 255}, canvas_.budget(), kMaxPatternPixels);
            o.brush.monochrome = r.u8(15) == 1;
        }
    }
    if (bitmap && canvas_.budget().reservePatternPixels(bitmap->picture.pixels.size()))
        o.brush.pattern = PatternSurface(bitmap->picture);
    create(std::move(o));
}

void WmfPlayer::textOut(const RecordReader& r) {
    int count = r.i16(6);
    if (count <= 0)
        return;
    std::size_t n = static_cast<std::size_t>(count);
    std::size_t coords = 8 + n + (n & 1);
    if (!r.fits(8, n) || !r.fits(coords, 4))
        return;
    TextRun run;
    run.text = DecodeAnsiText(r.data() + 8, n, canvas_.state().font);
    run.reference = {static_cast<double>(r.i16(coords + 2)), static_cast<double>(r.i16(coords))};
    canvas_.text(run);
}

void WmfPlayer::extTextOut(const RecordReader& r) {
    if (!r.fits(6, 8))
        return;
    TextRun run;
    run.reference = {static_cast<double>(r.i16(8)), static_cast<double>(r.i16(6))};
    int count = r.i16(10);
    run.options = r.u16(12);
    std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
    std::size_t text = 14;
    if (run.options & (gdi::ETO_OPAQUE | gdi::ETO_CLIPPED)) {
        // Some writers set the flags without writing the rectangle.
        if (r.fits(14, 8 + n)) {
            run.hasRect = true;
            run.rect = {static_cast<double>(r.i16(14)), static_cast<double>(r.i16(16)),
                        static_cast<double>(r.i16(18)), static_cast<double>(r.i16(20))};
            text = 22;
        }
    }
    if (!r.fits(text, n))
        return;
    run.text = DecodeAnsiText(r.data() + text, n, canvas_.state().font);
    std::size_t dx = text + n + (n & 1);
    if (n > 0 && r.fits(dx, n, 2)) {
        run.dx.reserve(n);
        for (std::size_t i = 0; i < std::min(n, kMaxTextLength); ++i)
            run.dx.push_back(r.i16(dx + 2 * i));
    }
    canvas_.text(run);
}

void WmfPlayer::polyPolygon(const RecordReader& r) {
    std::size_t polys = r.u16(6);
    if (!r.fits(8, polys, 2))
        return;
    std::size_t offset = 8 + polys * 2;
    std::size_t total = 0;
    for (std::size_t i = 0; i < polys; ++i) total += r.u16(8 + 2 * i);
    if (!r.fits(offset, total, 4))
        return;
    std::vector<std::vector<PointD>> shapes(polys);
    for (std::size_t i = 0; i < polys; ++i) {
        std::size_t count = r.u16(8 + 2 * i);
        shapes[i] = points(r, offset, count);
        offset += count * 4;
    }
    canvas_.polyPolygon(shapes);
}

void WmfPlayer::bitBlt(std::uint16_t function, const RecordReader& r) {
    // A record of (function >> 8) + 3 words holds no bitmap: only the raster operation counts,
    // and the parameters have a reserved word before the destination.
    bool noBitmap = r.size() / 2 == static_cast<std::size_t>((function >> 8) + 3);
    std::uint32_t rop = r.u32(6);
    DcState& s = canvas_.state();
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
    if (!stretch)
        srcW = w, srcH = h;
    if (Params(r) < i)
        return;
    dest = {xDest, yDest, xDest + w, yDest + h};
    if (noBitmap) {
        canvas_.blit(dest, nullptr, rop);
        return;
    }
    std::size_t bits = 6 + 2 * i;
    bitmap = fromDib ? PackedDib(r, bits, canvas_.budget())
                     : Bitmap16(r, bits, s.textColor, s.bkColor, canvas_.budget());
    if (!bitmap) {
        canvas_.blit(dest, nullptr, rop);
        return;
    }
    source = {&bitmap->picture, xSrc, ySrc, srcW, srcH, bitmap->hasGaps};
    canvas_.blit(dest, &source, rop);
}

void WmfPlayer::record(std::uint16_t function, const RecordReader& r) {
    DcState& s = canvas_.state();
    std::size_t params = Params(r);
    switch (function) {
        case kSetBkColor:
            if (params >= 2)
                s.bkColor = ColorFromRef(r.u32(6));
            break;
        case kSetTextColor:
            if (params >= 2)
                s.textColor = ColorFromRef(r.u32(6));
            break;
        case kSetBkMode:
            if (params >= 1)
                s.bkMode = r.u16(6);
            break;
        case kSetMapMode:
            if (params >= 1)
                canvas_.setMapMode(r.u16(6));
            break;
        case kSetRop2:
            if (params >= 1)
                s.rop2 = r.u16(6);
            break;
        case kSetPolyFillMode:
            if (params >= 1)
                s.polyFillMode = r.u16(6);
            break;
        case kSetTextCharExtra:
            if (params >= 1)
                s.charExtra = P(r, 0);
            break;
        case kSetTextAlign:
            if (params >= 1)
                s.textAlign = r.u16(6);
            break;
        case kSetWindowOrg:
            if (params >= 2)
                canvas_.setWindowOrg(YX(r, 0));
            break;
        case kSetWindowExt:
            if (params >= 2)
                canvas_.setWindowExt(YX(r, 0));
            break;
        case kSetViewportOrg:
            if (params >= 2)
                canvas_.setViewportOrg(YX(r, 0));
            break;
        case kSetViewportExt:
            if (params >= 2)
                canvas_.setViewportExt(YX(r, 0));
            break;
        case kOffsetWindowOrg:
            if (params >= 2)
                canvas_.offsetWindowOrg(YX(r, 0));
            break;
        case kOffsetViewportOrg:
            if (params >= 2)
                canvas_.offsetViewportOrg(YX(r, 0));
            break;
        case kScaleWindowExt:
            if (params >= 4)
                canvas_.scaleWindowExt(P(r, 3), P(r, 2), P(r, 1), P(r, 0));
            break;
        case kScaleViewportExt:
            if (params >= 4)
                canvas_.scaleViewportExt(P(r, 3), P(r, 2), P(r, 1), P(r, 0));
            break;
        case kSaveDc:
            canvas_.save();
            break;
        case kRestoreDc:
            if (params >= 1)
                canvas_.restore(r.i16(6));
            break;
        case kMoveTo:
            if (params >= 2)
                canvas_.moveTo(YX(r, 0));
            break;
        case kLineTo:
            if (params >= 2)
                canvas_.lineTo(YX(r, 0));
            break;
        case kPolygon:
        case kPolyline: {
            if (params < 1)
                break;
            auto pts = points(r, 8, r.u16(6));
            if (pts.empty())
                break;
            if (function == kPolygon)
                canvas_.polygon(pts);
            else
                canvas_.polyline(pts);
            break;
        }
        case kPolyPolygon:
            polyPolygon(r);
            break;
        case kRectangle:
            if (params >= 4)
                canvas_.rectangle(Box(r, 0));
            break;
        case kEllipse:
            if (params >= 4)
                canvas_.ellipse(Box(r, 0));
            break;
        case kRoundRect:
            if (params >= 6)
                canvas_.roundRect(Box(r, 2), P(r, 1), P(r, 0));
            break;
        case kArc:
        case kPie:
        case kChord:
            if (params >= 8)
                canvas_.arc(Box(r, 4), YX(r, 2), YX(r, 0),
                            function == kArc   ? ArcKind::Arc
                            : function == kPie ? ArcKind::Pie
                                               : ArcKind::Chord);
            break;
        case kSetPixel:
            if (params >= 4)
                canvas_.setPixel(YX(r, 2), ColorFromRef(r.u32(6)));
            break;
        case kTextOut:
            textOut(r);
            break;
        case kExtTextOut:
            extTextOut(r);
            break;
        case kExcludeClipRect:
            if (params >= 4)
                canvas_.excludeClipRect(Box(r, 0));
            break;
        case kIntersectClipRect:
            if (params >= 4)
                canvas_.intersectClipRect(Box(r, 0));
            break;
        case kOffsetClipRgn:
            if (params >= 2)
                canvas_.offsetClip(YX(r, 0));
            break;
        case kSelectClipRegion: {
            if (params < 1)
                break;
            const WmfObject* o = object(r.u16(6));
            if (!o)
                canvas_.resetClip();
            else if (o->kind == WmfObject::Kind::Region)
                canvas_.selectClipRegion(deviceRegion(*o), gdi::RGN_COPY);
            break;
        }
        case kFillRegion:
        case kFrameRegion: {
            std::size_t need = function == kFillRegion ? 2 : 4;
            if (params < need)
                break;
            const WmfObject* region = object(r.u16(6));
            const WmfObject* brush = object(r.u16(8));
            if (!region || region->kind != WmfObject::Kind::Region || !brush ||
                brush->kind != WmfObject::Kind::Brush)
                break;
            if (function == kFillRegion)
                canvas_.fillRegion(deviceRegion(*region), brush->brush);
            else
                canvas_.frameRegion(deviceRegion(*region), brush->brush, P(r, 3), P(r, 2));
            break;
        }
        case kPaintRegion:
        case kInvertRegion: {
            if (params < 1)
                break;
            const WmfObject* region = object(r.u16(6));
            if (!region || region->kind != WmfObject::Kind::Region)
                break;
            if (function == kPaintRegion)
                canvas_.fillRegion(deviceRegion(*region), s.brush);
            else
                canvas_.invertRegion(deviceRegion(*region));
            break;
        }
        case kCreatePenIndirect: {
            WmfObject o;
            o.kind = WmfObject::Kind::Pen;
            if (params >= 5) {
                o.pen.style = r.u16(6);
                o.pen.width = std::abs(r.i16(8));
                o.pen.cosmetic = o.pen.width == 0;
                o.pen.color = ColorFromRef(r.u32(12));
            }
            create(std::move(o));
            break;
        }
        case kCreateBrushIndirect: {
            WmfObject o;
            o.kind = WmfObject::Kind::Brush;
            if (params >= 4) {
                o.brush.style = r.u16(6);
                o.brush.color = ColorFromRef(r.u32(8));
                o.brush.hatch = r.u16(12);
                // Patterns come with their own records; here they have no bitmap.
                if (o.brush.style != gdi::BS_NULL && o.brush.style != gdi::BS_HATCHED)
                    o.brush.style = gdi::BS_SOLID;
            }
            create(std::move(o));
            break;
        }
        case kCreateFontIndirect:
            createFont(r);
            break;
        case kCreateRegion:
            createRegion(r);
            break;
        case kDibCreatePatternBrush:
            patternBrush(r, true);
            break;
        case kCreatePatternBrush:
            patternBrush(r, false);
            break;
        case kCreatePalette: {
            WmfObject o;
            o.kind = WmfObject::Kind::Other;
            create(std::move(o));
            break;
        }
        case kSelectObject:
            if (params >= 1)
                select(r.u16(6));
            break;
        case kDeleteObject:
            if (params >= 1 && r.u16(6) < objects_.size())
                objects_[r.u16(6)] = WmfObject{};
            break;
        case kPatBlt:
            if (params >= 6) {
                double h = P(r, 2), w = P(r, 3), y = P(r, 4), x = P(r, 5);
                canvas_.blit({x, y, x + w, y + h}, nullptr, r.u32(6));
            }
            break;
        case kBitBlt:
        case kStretchBlt:
        case kDibBitBlt:
        case kDibStretchBlt:
            bitBlt(function, r);
            break;
        case kStretchDib:
        case kSetDibToDev: {
            bool stretch = function == kStretchDib;
            if (params < (stretch ? 11u : 9u))
                break;
            std::optional<RecordBitmap> bitmap = PackedDib(r, stretch ? 28 : 24, canvas_.budget());
            if (!bitmap)
                break;
            double srcH, srcW, ySrc, xSrc, h, w, y, x;
            std::uint32_t rop = 0x00CC0020;
            if (stretch) {
                rop = r.u32(6);
                srcH = P(r, 3), srcW = P(r, 4), ySrc = P(r, 5), xSrc = P(r, 6);
                h = P(r, 7), w = P(r, 8), y = P(r, 9), x = P(r, 10);
            } else {
                ySrc = P(r, 3), xSrc = P(r, 4), srcH = h = P(r, 5), srcW = w = P(r, 6);
                y = P(r, 7), x = P(r, 8);
            }
            // The source rectangle counts rows from the bottom of a bottom-up bitmap.
            if (bitmap->bottomUp)
                ySrc = bitmap->picture.height - ySrc - srcH;
            BitmapSource source{&bitmap->picture, xSrc, ySrc, srcW, srcH, bitmap->hasGaps};
            canvas_.blit({x, y, x + w, y + h}, &source, rop);
            break;
        }
        default:
            // Palettes, escapes, flood fills, mapper flags, layout, justification, stretch
            // modes and anything unknown draw nothing.
            break;
    }
}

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
    if (f.u32(0) == kPlaceableKey) {
        if (!f.fits(0, kPlaceableSize))
            err::raise(err::InvalidPicture);
        h.placeable = true;
        h.bounds = RectD{static_cast<double>(f.i16(6)), static_cast<double>(f.i16(8)),
                         static_cast<double>(f.i16(10)), static_cast<double>(f.i16(12))}
                       .normalized();
        h.unitsPerInch = f.u16(14);
        offset = kPlaceableSize;
    }
    if (!f.fits(offset, kHeaderSize))
        err::raise(err::InvalidPicture);
    std::uint16_t type = f.u16(offset);
    std::uint16_t headerWords = f.u16(offset + 2);
    std::uint16_t version = f.u16(offset + 4);
    if ((type != 1 && type != 2) || headerWords != 9)
        err::raise(err::InvalidPicture);
    if (!h.placeable && version != 0x0100 && version != 0x0300)
        err::raise(err::InvalidPicture);
    h.objects = f.u16(offset + 10);
    h.firstRecord = offset + kHeaderSize;
    return h;
}

// The window that a file without a placeable header sets for itself, if any.
bool FindWindow(const RecordReader& f, std::size_t offset, RectD& window) {
    bool haveOrg = false, haveExt = false;
    PointD org{}, ext{};
    while (f.fits(offset, 6)) {
        std::uint32_t words = f.u32(offset);
        std::uint16_t function = f.u16(offset + 4);
        if (function == kEof || words < 3 || words > (f.size() - offset) / 2)
            break;
        if (words >= 5 && (function == kSetWindowOrg || function == kSetWindowExt)) {
            PointD p{static_cast<double>(f.i16(offset + 8)),
                     static_cast<double>(f.i16(offset + 6))};
            if (function == kSetWindowOrg && !haveOrg)
                org = p, haveOrg = true;
            if (function == kSetWindowExt && !haveExt && p.x != 0 && p.y != 0)
                ext = p, haveExt = true;
        }
        if (haveOrg && haveExt)
            break;
        offset += static_cast<std::size_t>(words) * 2;
    }
    if (!haveExt)
        return false;
    window = RectD{org.x, org.y, org.x + ext.x, org.y + ext.y}.normalized();
    return true;
}

// Plays the file into a raster that shows `frame` (logical units, `unitsPerInch` of them per
// inch) whole: the device is a 96-dpi screen, the window starts as the frame.
Picture RenderFramed(const RecordReader& f, const WmfHeader& h, const RectD& frame,
                     double unitsPerInch) {
    double width = frame.width() * 96 / unitsPerInch, height = frame.height() * 96 / unitsPerInch;
    std::optional<RasterSize> size = RasterForFrame(width, height);
    if (!size)
        err::raise(err::InvalidPicture);
    MetafileRaster raster(*size);
    Affine toRaster = Affine::scaling(size->width / width, size->height / height);
    MetafileCanvas canvas(raster.surface(), size->width, size->height, toRaster,
                          {96 / 25.4, 96 / 25.4});
    canvas.setMapMode(gdi::MM_ANISOTROPIC);
    canvas.setWindowOrg({frame.left, frame.top});
    canvas.setWindowExt({frame.width(), frame.height()});
    canvas.setViewportOrg({0, 0});
    canvas.setViewportExt({width, height});
    WmfPlayer(f, h.firstRecord, h.objects, canvas).play();
    return raster.take();
}

// A file that states no frame and sets no window: it draws in pixels; the picture is what it
// draws, found by playing it once onto an unbounded recording surface.
Picture RenderUnframed(const RecordReader& f, const WmfHeader& h) {
    cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
    SurfaceRef keep = AdoptSurface(recording);
    {
        constexpr int kProbeSide = 1 << 16;
        MetafileCanvas probe(recording, kProbeSide, kProbeSide, Affine{}, {96 / 25.4, 96 / 25.4});
        WmfPlayer(f, h.firstRecord, h.objects, probe).play();
    }
    double x, y, w, hgt;
    cairo_recording_surface_ink_extents(recording, &x, &y, &w, &hgt);
    std::optional<RasterSize> size = RasterForFrame(std::ceil(w), std::ceil(hgt));
    if (!size)
        err::raise(err::InvalidPicture);
    double sx = size->width / std::ceil(w), sy = size->height / std::ceil(hgt);
    MetafileRaster raster(*size);
    Affine toRaster =
        Compose(Affine::translation(-std::floor(x), -std::floor(y)), Affine::scaling(sx, sy));
    MetafileCanvas canvas(raster.surface(), size->width, size->height, toRaster,
                          {96 / 25.4, 96 / 25.4});
    WmfPlayer(f, h.firstRecord, h.objects, canvas).play();
    return raster.take();
}

}  // namespace

Picture DecodeWmf(Bytes file) {
    RecordReader f(file.data, file.size);
    WmfHeader h = ReadHeader(f);
    if (h.placeable && h.bounds.width() > 0 && h.bounds.height() > 0 && h.unitsPerInch > 0)
        return RenderFramed(f, h, h.bounds, h.unitsPerInch);
    // Without a usable placeable header, the window the file sets is its frame, in twips,
    // the unit placeable headers most often state.
    RectD window;
    if (FindWindow(f, h.firstRecord, window))
        return RenderFramed(f, h, window, 1440);
    return RenderUnframed(f, h);
}

}  // namespace scenara::picture
