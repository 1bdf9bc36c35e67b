// Enhanced metafiles (EMF): the header, the frame, and the records played into the metafile
// device context. EMF+ records ride in comments; files that hold them also hold the same
// drawing as plain records ("dual" files), which are what we play.
#include <algorithm>
#include <cmath>
#include <unordered_map>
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

constexpr std::uint32_t kSignature = 0x464D4520;  // " EMF"
constexpr std::size_t kMinHeader = 88;
constexpr std::size_t kMaxObjects = 65536;
constexpr std::uint32_t kStockFlag = 0x80000000u;

// Record types.
enum : std::uint32_t {
    kHeader = 1,
    kPolyBezier = 2,
    kPolygon = 3,
    kPolyline = 4,
    kPolyBezierTo = 5,
    kPolylineTo = 6,
    kPolyPolyline = 7,
    kPolyPolygon = 8,
    kSetWindowExtEx = 9,
    kSetWindowOrgEx = 10,
    kSetViewportExtEx = 11,
    kSetViewportOrgEx = 12,
    kEof = 14,
    kSetPixelV = 15,
    kSetMapMode = 17,
    kSetBkMode = 18,
    kSetPolyFillMode = 19,
    kSetRop2 = 20,
    kSetTextAlign = 22,
    kSetTextColor = 24,
    kSetBkColor = 25,
    kOffsetClipRgn = 26,
    kMoveToEx = 27,
    kExcludeClipRect = 29,
    kIntersectClipRect = 30,
    kScaleViewportExtEx = 31,
    kScaleWindowExtEx = 32,
    kSaveDc = 33,
    kRestoreDc = 34,
    kSetWorldTransform = 35,
    kModifyWorldTransform = 36,
    kSelectObject = 37,
    kCreatePen = 38,
    kCreateBrushIndirect = 39,
    kDeleteObject = 40,
    kAngleArc = 41,
    kEllipse = 42,
    kRectangle = 43,
    kRoundRect = 44,
    kArc = 45,
    kChord = 46,
    kPie = 47,
    kCreatePalette = 49,
    kLineTo = 54,
    kArcTo = 55,
    kPolyDraw = 56,
    kSetArcDirection = 57,
    kSetMiterLimit = 58,
    kBeginPath = 59,
    kEndPath = 60,
    kCloseFigure = 61,
    kFillPath = 62,
    kStrokeAndFillPath = 63,
    kStrokePath = 64,
    kFlattenPath = 65,
    kWidenPath = 66,
    kSelectClipPath = 67,
    kAbortPath = 68,
    kFillRgn = 71,
    kFrameRgn = 72,
    kInvertRgn = 73,
    kPaintRgn = 74,
    kExtSelectClipRgn = 75,
    kBitBlt = 76,
    kStretchBlt = 77,
    kMaskBlt = 78,
    kSetDiBitsToDevice = 80,
    kStretchDiBits = 81,
    kExtCreateFontIndirectW = 82,
    kExtTextOutA = 83,
    kExtTextOutW = 84,
    kPolyBezier16 = 85,
    kPolygon16 = 86,
    kPolyline16 = 87,
    kPolyBezierTo16 = 88,
    kPolylineTo16 = 89,
    kPolyPolyline16 = 90,
    kPolyPolygon16 = 91,
    kPolyDraw16 = 92,
    kCreateMonoBrush = 93,
    kCreateDibPatternBrushPt = 94,
    kExtCreatePen = 95,
    kPolyTextOutA = 96,
    kPolyTextOutW = 97,
    kCreateColorSpace = 99,
    kSmallTextOut = 108,
    kAlphaBlend = 114,
    kTransparentBlt = 116,
    kGradientFill = 118,
    kCreateColorSpaceW = 122,
};

constexpr std::uint32_t kEtoNoRect = 0x100, kEtoSmallChars = 0x200;

struct EmfObject {
    enum class Kind { Pen, Brush, Font, Other } kind = Kind::Other;
    Pen pen;
    Brush brush;
    Font font;
};

class EmfPlayer {
  public:
    EmfPlayer(const RecordReader& file, std::size_t firstRecord, MetafileCanvas& canvas)
        : file_(file), first_(firstRecord), canvas_(canvas) {}

    void play() {
        std::size_t offset = first_;
        while (file_.fits(offset, 8) && !canvas_.exhausted()) {
            std::uint32_t type = file_.u32(offset);
            std::uint32_t size = file_.u32(offset + 4);
            // A record that claims to run past the file ends the playback: what follows it
            // cannot be found.
            if (size < 8 || size > file_.size() - offset)
                break;
            if (type == kEof)
                break;
            record(type, file_.sub(offset, size));
            offset += size;
        }
    }

  private:
    static PointD Point32(const RecordReader& r, std::size_t o) {
        return {static_cast<double>(r.i32(o)), static_cast<double>(r.i32(o + 4))};
    }
    static RectD Rect32(const RecordReader& r, std::size_t o) {
        return {static_cast<double>(r.i32(o)), static_cast<double>(r.i32(o + 4)),
                static_cast<double>(r.i32(o + 8)), static_cast<double>(r.i32(o + 12))};
    }
    static Affine Xform(const RecordReader& r, std::size_t o) {
        return {r.f32(o), r.f32(o + 4), r.f32(o + 8), r.f32(o + 12), r.f32(o + 16), r.f32(o + 20)};
    }

    void record(std::uint32_t type, const RecordReader& r);
    std::vector<PointD> points(const RecordReader& r, std::size_t offset, std::size_t count,
                               bool small) const;
    void poly(std::uint32_t type, const RecordReader& r, bool small);
    void polyPoly(std::uint32_t type, const RecordReader& r, bool small);
    void polyDraw(const RecordReader& r, bool small);
    void create(std::uint32_t index, EmfObject object);
    void select(std::uint32_t index);
    void createPen(const RecordReader& r);
    void extCreatePen(const RecordReader& r);
    void createBrush(const RecordReader& r);
    void createPatternBrush(const RecordReader& r, bool mono);
    void createFont(const RecordReader& r);
    void text(const RecordReader& r, std::size_t emrText, bool wide, int graphicsMode);
    void smallText(const RecordReader& r);
    bool region(const RecordReader& r, std::size_t offset, std::size_t size,
                std::vector<RectD>& rects) const;
    void bitBlt(std::uint32_t type, const RecordReader& r);
    void stretchDiBits(std::uint32_t type, const RecordReader& r);
    void gradientFill(const RecordReader& r);
    const EmfObject* brushObject(std::uint32_t index) const;

    RecordReader file_;
    std::size_t first_;
    MetafileCanvas& canvas_;
    std::unordered_map<std::uint32_t, EmfObject> objects_;
};

std::vector<PointD> EmfPlayer::points(const RecordReader& r, std::size_t offset, std::size_t count,
                                      bool small) const {
    std::vector<PointD> out;
    std::size_t item = small ? 4 : 8;
    if (!r.fits(offset, count, item))
        return out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t o = offset + i * item;
        if (small)
            out.push_back({static_cast<double>(r.i16(o)), static_cast<double>(r.i16(o + 2))});
        else
            out.push_back(Point32(r, o));
    }
    return out;
}

void EmfPlayer::poly(std::uint32_t type, const RecordReader& r, bool small) {
    if (!r.fits(0, 28))
        return;
    auto pts = points(r, 28, r.u32(24), small);
    if (pts.empty())
        return;
    switch (type) {
        case kPolyBezier:
        case kPolyBezier16:
            canvas_.polyBezier(pts);
            break;
        case kPolygon:
        case kPolygon16:
            canvas_.polygon(pts);
            break;
        case kPolyline:
        case kPolyline16:
            canvas_.polyline(pts);
            break;
        case kPolyBezierTo:
        case kPolyBezierTo16:
            canvas_.polyBezierTo(pts);
            break;
        default:
            canvas_.polylineTo(pts);
            break;
    }
}

void EmfPlayer::polyPoly(std::uint32_t type, const RecordReader& r, bool small) {
    if (!r.fits(0, 32))
        return;
    std::size_t polys = r.u32(24), total = r.u32(28);
    if (!r.fits(32, polys, 4))
        return;
    std::size_t offset = 32 + polys * 4;
    std::size_t item = small ? 4 : 8;
    if (!r.fits(offset, total, item))
        return;
    std::size_t sum = 0;
    for (std::size_t i = 0; i < polys; ++i) {
        sum += r.u32(32 + 4 * i);
        if (sum > total)
            return;  // the counts lie about the points
    }
    std::vector<std::vector<PointD>> shapes(polys);
    for (std::size_t i = 0; i < polys; ++i) {
        std::size_t count = r.u32(32 + 4 * i);
        shapes[i] = points(r, offset, count, small);
        offset += count * item;
    }
    if (type == kPolyPolygon || type == kPolyPolygon16)
        canvas_.polyPolygon(shapes);
    else
        canvas_.polyPolyline(shapes);
}

void EmfPlayer::polyDraw(const RecordReader& r, bool small) {
    if (!r.fits(0, 28))
        return;
    std::size_t count = r.u32(24);
    std::size_t item = small ? 4 : 8;
    auto pts = points(r, 28, count, small);
    std::size_t typesAt = 28 + count * item;
    if (pts.size() != count || !r.fits(typesAt, count))
        return;
    std::vector<std::uint8_t> types(r.data() + typesAt, r.data() + typesAt + count);
    canvas_.polyDraw(pts, types);
}

void EmfPlayer::create(std::uint32_t index, EmfObject object) {
    // Index 0 is the metafile itself; stock objects cannot be replaced.
    if (index == 0 || (index & kStockFlag))
        return;
    if (objects_.size() >= kMaxObjects && !objects_.count(index))
        return;
    objects_[index] = std::move(object);
}

void EmfPlayer::select(std::uint32_t index) {
    DcState& s = canvas_.state();
    if (index & kStockFlag) {
        std::uint32_t stock = index & ~kStockFlag;
        Brush brush;
        Pen pen;
        Font font;
        switch (stock) {
            case 0:    // WHITE_BRUSH
            case 1:    // LTGRAY_BRUSH
            case 2:    // GRAY_BRUSH
            case 3:    // DKGRAY_BRUSH
            case 4: {  // BLACK_BRUSH
                const std::uint8_t grey[] = {255, 192, 128, 64, 0};
                brush.color = {grey[stock], grey[stock], grey[stock]};
                s.brush = brush;
                break;
            }
            case 5:  // NULL_BRUSH
                brush.style = gdi::BS_NULL;
                s.brush = brush;
                break;
            case 6:  // WHITE_PEN
                pen.color = {255, 255, 255};
                s.pen = pen;
                break;
            case 7:  // BLACK_PEN
                s.pen = pen;
                break;
            case 8:  // NULL_PEN
                pen.style = gdi::PS_NULL;
                s.pen = pen;
                break;
            case 10:  // OEM_FIXED_FONT
            case 11:  // ANSI_FIXED_FONT
            case 16:  // SYSTEM_FIXED_FONT
                font.pitchAndFamily = 0x31;
                s.font = font;
                break;
            case 12:  // ANSI_VAR_FONT
            case 13:  // SYSTEM_FONT
            case 14:  // DEVICE_DEFAULT_FONT
            case 17:  // DEFAULT_GUI_FONT
                font.face = "MS Sans Serif";
                s.font = font;
                break;
            case 18:  // DC_BRUSH
                s.brush = brush;
                break;
            case 19:  // DC_PEN
                s.pen = pen;
                break;
            default:
                break;
        }
        return;
    }
    auto it = objects_.find(index);
    if (it == objects_.end())
        return;
    switch (it->second.kind) {
        case EmfObject::Kind::Pen:
            s.pen = it->second.pen;
            break;
        case EmfObject::Kind::Brush:
            s.brush = it->second.brush;
            break;
        case EmfObject::Kind::Font:
            s.font = it->second.font;
            break;
        default:
            break;
    }
}

void EmfPlayer::createPen(const RecordReader& r) {
    if (!r.fits(0, 28))
        return;
    EmfObject o;
    o.kind = EmfObject::Kind::Pen;
    o.pen.style = r.u32(12) & ~gdi::PS_GEOMETRIC;
    o.pen.width = std::fabs(static_cast<double>(r.i32(16)));
    o.pen.cosmetic = o.pen.width == 0;
    o.pen.color = ColorFromRef(r.u32(24));
    create(r.u32(8), std::move(o));
}

void EmfPlayer::extCreatePen(const RecordReader& r) {
    if (!r.fits(0, 52))
        return;
    EmfObject o;
    o.kind = EmfObject::Kind::Pen;
    std::uint32_t style = r.u32(28);
    o.pen.style = style & 0xFFFF;
    o.pen.cosmetic = !(style & gdi::PS_GEOMETRIC);
    o.pen.width = o.pen.cosmetic ? 0 : static_cast<double>(r.u32(32));
    if (r.u32(36) == gdi::BS_NULL)
        o.pen.style = (o.pen.style & ~gdi::PS_STYLE_MASK) | gdi::PS_NULL;
    o.pen.color = ColorFromRef(r.u32(40));
    std::size_t entries = r.u32(48);
    if ((o.pen.style & gdi::PS_STYLE_MASK) == gdi::PS_USERSTYLE && entries <= 16 &&
        r.fits(52, entries, 4)) {
        for (std::size_t i = 0; i < entries; ++i)
            o.pen.userDashes.push_back(static_cast<double>(r.u32(52 + 4 * i)));
    }
    create(r.u32(8), std::move(o));
}

void EmfPlayer::createBrush(const RecordReader& r) {
    if (!r.fits(0, 24))
        return;
    EmfObject o;
    o.kind = EmfObject::Kind::Brush;
    o.brush.style = r.u32(12);
    o.brush.color = ColorFromRef(r.u32(16));
    o.brush.hatch = r.u32(20);
    if (o.brush.style != gdi::BS_NULL && o.brush.style != gdi::BS_HATCHED)
        o.brush.style = gdi::BS_SOLID;
    create(r.u32(8), std::move(o));
}

void EmfPlayer::createPatternBrush(const RecordReader& r, bool mono) {
    if (!r.fits(0, 32))
        return;
    EmfObject o;
    o.kind = EmfObject::Kind::Brush;
    o.brush.style = gdi::BS_DIBPATTERNPT;
    o.brush.color = {128, 128, 128};
    o.brush.monochrome = mono;
    auto bitmap = RecordDib(r, r.u32(16), r.u32(20), r.u32(24), r.u32(28), canvas_.budget(),
                            kMaxPatternPixels);
    if (bitmap && canvas_.budget().reservePatternPixels(bitmap->picture.pixels.size()))
        o.brush.pattern = PatternSurface(bitmap->picture);
    create(r.u32(8), std::move(o));
}

void EmfPlayer::createFont(const RecordReader& r) {
    if (!r.fits(0, 12 + 28))
        return;
    EmfObject o;
    o.kind = EmfObject::Kind::Font;
    Font& f = o.font;
    f.height = r.i32(12);
    f.width = r.i32(16);
    f.escapement = r.i32(20);
    f.weight = r.i32(28);
    f.italic = r.u8(32) != 0;
    f.underline = r.u8(33) != 0;
    f.strikeOut = r.u8(34) != 0;
    f.charset = r.u8(35);
    f.pitchAndFamily = r.u8(39);
    std::vector<std::uint16_t> face;
    for (std::size_t i = 0; i < 32 && r.fits(40 + 2 * i, 2); ++i) {
        std::uint16_t c = r.u16(40 + 2 * i);
        if (c == 0)
            break;
        face.push_back(c);
    }
    Font plain;
    std::u32string name = DecodeWideText(face.data(), face.size(), plain);
    for (char32_t c : name) {
        if (c < 0x80) {
            f.face.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            f.face.push_back(static_cast<char>(0xC0 | (c >> 6)));
            f.face.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            f.face.push_back(static_cast<char>(0xE0 | (c >> 12)));
            f.face.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            f.face.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    create(r.u32(8), std::move(o));
}

void EmfPlayer::text(const RecordReader& r, std::size_t at, bool wide, int graphicsMode) {
    if (!r.fits(at, 40))
        return;
    TextRun run;
    run.graphicsMode = graphicsMode;
    run.reference = Point32(r, at);
    std::size_t count = std::min<std::size_t>(r.u32(at + 8), kMaxTextLength);
    std::size_t offString = r.u32(at + 12);
    run.options = r.u32(at + 16);
    std::size_t offDx = r.u32(at + 36);
    if (run.options & kEtoNoRect) {
        offDx = r.u32(at + 20);
    } else {
        run.rect = Rect32(r, at + 20);
        run.hasRect = true;
    }
    std::size_t unit = wide ? 2 : 1;
    // A string that does not fit its record is a lie: the record draws nothing.
    if (!r.fits(offString, count, unit))
        return;
    const Font& font = canvas_.state().font;
    if (wide) {
        std::vector<std::uint16_t> units(count);
        for (std::size_t i = 0; i < count; ++i) units[i] = r.u16(offString + 2 * i);
        run.text = DecodeWideText(units.data(), units.size(), font);
    } else {
        run.text = DecodeAnsiText(r.data() + offString, count, font);
    }
    std::size_t values = count * ((run.options & gdi::ETO_PDY) ? 2 : 1);
    if (offDx != 0 && r.fits(offDx, values, 4)) {
        run.dx.reserve(values);
        for (std::size_t i = 0; i < values; ++i) run.dx.push_back(r.i32(offDx + 4 * i));
    }
    canvas_.text(run);
}

void EmfPlayer::smallText(const RecordReader& r) {
    if (!r.fits(0, 36))
        return;
    TextRun run;
    run.reference = Point32(r, 8);
    std::size_t count = std::min<std::size_t>(r.u32(16), kMaxTextLength);
    run.options = r.u32(20);
    run.graphicsMode = static_cast<int>(r.u32(24));
    std::size_t at = 36;
    if (!(run.options & kEtoNoRect)) {
        if (!r.fits(at, 16))
            return;
        run.rect = Rect32(r, at);
        run.hasRect = true;
        at += 16;
    }
    const Font& font = canvas_.state().font;
    if (run.options & kEtoSmallChars) {
        if (!r.fits(at, count))
            return;
        run.text = DecodeAnsiText(r.data() + at, count, font);
    } else {
        if (!r.fits(at, count, 2))
            return;
        std::vector<std::uint16_t> units(count);
        for (std::size_t i = 0; i < count; ++i) units[i] = r.u16(at + 2 * i);
        run.text = DecodeWideText(units.data(), units.size(), font);
    }
    run.options &= ~(kEtoNoRect | kEtoSmallChars);
    canvas_.text(run);
}

bool EmfPlayer::region(const RecordReader& r, std::size_t offset, std::size_t size,
                       std::vector<RectD>& rects) const {
    // RGNDATAHEADER (32 bytes: size, type, count, region size, bounds), then the rectangles.
    if (size < 32 || !r.fits(offset, size))
        return false;
    std::size_t count = r.u32(offset + 8);
    if (count > (size - 32) / 16)
        return false;
    rects.reserve(count);
    for (std::size_t i = 0; i < count; ++i) rects.push_back(Rect32(r, offset + 32 + 16 * i));
    return true;
}

const EmfObject* EmfPlayer::brushObject(std::uint32_t index) const {
    auto it = objects_.find(index);
    if (it == objects_.end() || it->second.kind != EmfObject::Kind::Brush)
        return nullptr;
    return &it->second;
}

void EmfPlayer::bitBlt(std::uint32_t type, const RecordReader& r) {
    bool stretch = type != kBitBlt && type != kMaskBlt;
    if (!r.fits(0, stretch ? 108 : 100))
        return;
    RectD dest{static_cast<double>(r.i32(24)), static_cast<double>(r.i32(28)),
               static_cast<double>(r.i32(24)) + r.i32(32),
               static_cast<double>(r.i32(28)) + r.i32(36)};
    std::uint32_t rop = r.u32(40);
    double xSrc = r.i32(44), ySrc = r.i32(48);
    double cxSrc = stretch ? r.i32(100) : r.i32(32);
    double cySrc = stretch ? r.i32(104) : r.i32(36);
    std::uint32_t cbBmi = r.u32(88);
    if (cbBmi == 0) {
        // No bitmap: the brush and the destination alone.
        if (type == kBitBlt || type == kStretchBlt)
            canvas_.blit(dest, nullptr, rop);
        return;
    }
    auto bitmap = RecordDib(r, r.u32(84), cbBmi, r.u32(92), r.u32(96), canvas_.budget());
    if (!bitmap)
        return;
    // The source rectangle is in the source's logical units; its transform gives pixels.
    Affine xform = Xform(r, 52);
    if (!xform.isInvertible() || !xform.isAxisAligned())
        xform = Affine{};
    PointD a = xform.apply({xSrc, ySrc}), b = xform.apply({xSrc + cxSrc, ySrc + cySrc});
    BitmapSource source{&bitmap->picture, a.x, a.y, b.x - a.x, b.y - a.y, bitmap->hasGaps};
    switch (type) {
        case kAlphaBlend: {
            std::uint8_t constant = r.u8(42);
            bool perPixel = (r.u8(43) & 0x01) != 0 && bitmap->hasAlpha;
            canvas_.alphaBlend(dest, source, constant, perPixel);
            break;
        }
        case kTransparentBlt:
            canvas_.transparentBlit(dest, source, ColorFromRef(rop));
            break;
        case kMaskBlt:
            // Without its mask: the foreground operation, in the high byte's place.
            canvas_.blit(dest, &source, (rop << 8) & 0x00FF0000u);
            break;
        default:
            canvas_.blit(dest, &source, rop);
            break;
    }
}

void EmfPlayer::stretchDiBits(std::uint32_t type, const RecordReader& r) {
    bool stretch = type == kStretchDiBits;
    if (!r.fits(0, stretch ? 80 : 76))
        return;
    double xDest = r.i32(24), yDest = r.i32(28), xSrc = r.i32(32), ySrc = r.i32(36);
    double cxSrc = r.i32(40), cySrc = r.i32(44);
    double cxDest = stretch ? r.i32(72) : cxSrc, cyDest = stretch ? r.i32(76) : cySrc;
    std::uint32_t rop = stretch ? r.u32(68) : 0x00CC0020u;
    auto bitmap = RecordDib(r, r.u32(48), r.u32(52), r.u32(56), r.u32(60), canvas_.budget());
    if (!bitmap) {
        // A record without its bitmap can still paint with the brush.
        if (stretch && r.u32(52) == 0)
            canvas_.blit({xDest, yDest, xDest + cxDest, yDest + cyDest}, nullptr, rop);
        return;
    }
    // The source rectangle counts rows from the bottom of a bottom-up bitmap.
    if (bitmap->bottomUp)
        ySrc = bitmap->picture.height - ySrc - cySrc;
    BitmapSource source{&bitmap->picture, xSrc, ySrc, cxSrc, cySrc, bitmap->hasGaps};
    canvas_.blit({xDest, yDest, xDest + cxDest, yDest + cyDest}, &source, rop);
}

void EmfPlayer::gradientFill(const RecordReader& r) {
    if (!r.fits(0, 36))
        return;
    std::size_t vertices = r.u32(24), shapes = r.u32(28);
    std::uint32_t mode = r.u32(32);
    if (!r.fits(36, vertices, 16))
        return;
    std::size_t at = 36 + vertices * 16;
    std::size_t perShape = mode == 2 ? 3 : 2;
    if (mode > 2 || !r.fits(at, shapes, perShape * 4))
        return;
    std::vector<MetafileCanvas::GradientVertex> v;
    v.reserve(vertices);
    for (std::size_t i = 0; i < vertices; ++i) {
        std::size_t o = 36 + i * 16;
        v.push_back({Point32(r, o), r.u16(o + 8) / 65535.0, r.u16(o + 10) / 65535.0,
                     r.u16(o + 12) / 65535.0});
    }
    std::vector<std::uint32_t> corners;
    corners.reserve(shapes * perShape);
    for (std::size_t i = 0; i < shapes * perShape; ++i) corners.push_back(r.u32(at + 4 * i));
    if (mode == 2)
        canvas_.gradientTriangles(v, corners);
    else
        canvas_.gradientRects(v, corners, mode == 1);
}

void EmfPlayer::record(std::uint32_t type, const RecordReader& r) {
    DcState& s = canvas_.state();
    auto has = [&](std::size_t bytes) { return r.fits(0, bytes); };
    switch (type) {
        case kPolyBezier:
        case kPolygon:
        case kPolyline:
        case kPolyBezierTo:
        case kPolylineTo:
            poly(type, r, false);
            break;
        case kPolyBezier16:
        case kPolygon16:
        case kPolyline16:
        case kPolyBezierTo16:
        case kPolylineTo16:
            poly(type - kPolyBezier16 + kPolyBezier, r, true);
            break;
        case kPolyPolyline:
        case kPolyPolygon:
            polyPoly(type, r, false);
            break;
        case kPolyPolyline16:
        case kPolyPolygon16:
            polyPoly(type, r, true);
            break;
        case kPolyDraw:
            polyDraw(r, false);
            break;
        case kPolyDraw16:
            polyDraw(r, true);
            break;
        case kSetWindowExtEx:
            if (has(16))
                canvas_.setWindowExt(Point32(r, 8));
            break;
        case kSetWindowOrgEx:
            if (has(16))
                canvas_.setWindowOrg(Point32(r, 8));
            break;
        case kSetViewportExtEx:
            if (has(16))
                canvas_.setViewportExt(Point32(r, 8));
            break;
        case kSetViewportOrgEx:
            if (has(16))
                canvas_.setViewportOrg(Point32(r, 8));
            break;
        case kScaleViewportExtEx:
        case kScaleWindowExtEx:
            if (!has(24))
                break;
            if (type == kScaleWindowExtEx)
                canvas_.scaleWindowExt(r.i32(8), r.i32(12), r.i32(16), r.i32(20));
            else
                canvas_.scaleViewportExt(r.i32(8), r.i32(12), r.i32(16), r.i32(20));
            break;
        case kSetPixelV:
            if (has(20))
                canvas_.setPixel(Point32(r, 8), ColorFromRef(r.u32(16)));
            break;
        case kSetMapMode:
            if (has(12))
                canvas_.setMapMode(static_cast<int>(r.u32(8)));
            break;
        case kSetBkMode:
            if (has(12))
                s.bkMode = static_cast<int>(r.u32(8));
            break;
        case kSetPolyFillMode:
            if (has(12))
                s.polyFillMode = static_cast<int>(r.u32(8));
            break;
        case kSetRop2:
            if (has(12))
                s.rop2 = static_cast<int>(r.u32(8));
            break;
        case kSetTextAlign:
            if (has(12))
                s.textAlign = r.u32(8);
            break;
        case kSetTextColor:
            if (has(12))
                s.textColor = ColorFromRef(r.u32(8));
            break;
        case kSetBkColor:
            if (has(12))
                s.bkColor = ColorFromRef(r.u32(8));
            break;
        case kSetArcDirection:
            if (has(12))
                s.arcDirection = static_cast<int>(r.u32(8));
            break;
        case kSetMiterLimit:
            if (has(12))
                s.miterLimit = r.u32(8);
            break;
        case kMoveToEx:
            if (has(16))
                canvas_.moveTo(Point32(r, 8));
            break;
        case kLineTo:
            if (has(16))
                canvas_.lineTo(Point32(r, 8));
            break;
        case kExcludeClipRect:
            if (has(24))
                canvas_.excludeClipRect(Rect32(r, 8));
            break;
        case kIntersectClipRect:
            if (has(24))
                canvas_.intersectClipRect(Rect32(r, 8));
            break;
        case kOffsetClipRgn:
            if (has(16))
                canvas_.offsetClip(Point32(r, 8));
            break;
        case kSaveDc:
            canvas_.save();
            break;
        case kRestoreDc:
            if (has(12))
                canvas_.restore(r.i32(8));
            break;
        case kSetWorldTransform:
            if (has(32))
                canvas_.setWorldTransform(Xform(r, 8));
            break;
        case kModifyWorldTransform:
            if (has(36))
                canvas_.modifyWorldTransform(Xform(r, 8), static_cast<int>(r.u32(32)));
            break;
        case kSelectObject:
            if (has(12))
                select(r.u32(8));
            break;
        case kDeleteObject:
            if (has(12))
                objects_.erase(r.u32(8));
            break;
        case kCreatePen:
            createPen(r);
            break;
        case kExtCreatePen:
            extCreatePen(r);
            break;
        case kCreateBrushIndirect:
            createBrush(r);
            break;
        case kCreateMonoBrush:
        case kCreateDibPatternBrushPt:
            createPatternBrush(r, type == kCreateMonoBrush);
            break;
        case kExtCreateFontIndirectW:
            createFont(r);
            break;
        case kCreatePalette:
        case kCreateColorSpace:
        case kCreateColorSpaceW:
            if (has(12))
                create(r.u32(8), EmfObject{});
            break;
        case kAngleArc:
            if (has(28))
                canvas_.angleArc(Point32(r, 8), r.u32(16), r.f32(20), r.f32(24));
            break;
        case kEllipse:
            if (has(24))
                canvas_.ellipse(Rect32(r, 8));
            break;
        case kRectangle:
            if (has(24))
                canvas_.rectangle(Rect32(r, 8));
            break;
        case kRoundRect:
            if (has(32))
                canvas_.roundRect(Rect32(r, 8), r.i32(24), r.i32(28));
            break;
        case kArc:
        case kChord:
        case kPie:
        case kArcTo:
            if (has(40))
                canvas_.arc(Rect32(r, 8), Point32(r, 24), Point32(r, 32),
                            type == kArc     ? ArcKind::Arc
                            : type == kChord ? ArcKind::Chord
                            : type == kPie   ? ArcKind::Pie
                                             : ArcKind::ArcTo);
            break;
        case kBeginPath:
            canvas_.beginPath();
            break;
        case kEndPath:
            canvas_.endPath();
            break;
        case kCloseFigure:
            canvas_.closeFigure();
            break;
        case kFillPath:
            canvas_.fillPath();
            break;
        case kStrokeAndFillPath:
            canvas_.strokeAndFillPath();
            break;
        case kStrokePath:
            canvas_.strokePath();
            break;
        case kFlattenPath:
            canvas_.flattenPath();
            break;
        case kWidenPath:
            canvas_.widenPath();
            break;
        case kSelectClipPath:
            if (has(12))
                canvas_.selectClipPath(static_cast<int>(r.u32(8)));
            break;
        case kAbortPath:
            canvas_.abortPath();
            break;
        case kExtSelectClipRgn: {
            if (!has(16))
                break;
            std::size_t size = r.u32(8);
            int mode = static_cast<int>(r.u32(12));
            std::vector<RectD> rects;
            if (size == 0) {
                if (mode == gdi::RGN_COPY)
                    canvas_.resetClip();
            } else if (region(r, 16, size, rects)) {
                canvas_.selectClipRegion(rects, mode);
            }
            break;
        }
        case kFillRgn:
        case kFrameRgn: {
            std::size_t at = type == kFillRgn ? 32 : 40;
            if (!has(at))
                break;
            const EmfObject* brush = brushObject(r.u32(28));
            std::vector<RectD> rects;
            if (!brush || !region(r, at, r.u32(24), rects))
                break;
            if (type == kFillRgn)
                canvas_.fillRegion(rects, brush->brush);
            else
                canvas_.frameRegion(rects, brush->brush, r.i32(32), r.i32(36));
            break;
        }
        case kInvertRgn:
        case kPaintRgn: {
            if (!has(28))
                break;
            std::vector<RectD> rects;
            if (!region(r, 28, r.u32(24), rects))
                break;
            if (type == kPaintRgn)
                canvas_.fillRegion(rects, s.brush);
            else
                canvas_.invertRegion(rects);
            break;
        }
        case kBitBlt:
        case kStretchBlt:
        case kMaskBlt:
        case kAlphaBlend:
        case kTransparentBlt:
            bitBlt(type, r);
            break;
        case kSetDiBitsToDevice:
        case kStretchDiBits:
            stretchDiBits(type, r);
            break;
        case kExtTextOutA:
        case kExtTextOutW:
            if (has(36))
                text(r, 36, type == kExtTextOutW, static_cast<int>(r.u32(24)));
            break;
        case kPolyTextOutA:
        case kPolyTextOutW: {
            if (!has(40))
                break;
            std::size_t strings = r.u32(36);
            int mode = static_cast<int>(r.u32(24));
            for (std::size_t i = 0; i < strings && r.fits(40 + 40 * i, 40); ++i)
                text(r, 40 + 40 * i, type == kPolyTextOutW, mode);
            break;
        }
        case kSmallTextOut:
            smallText(r);
            break;
        case kGradientFill:
            gradientFill(r);
            break;
        default:
            // Comments (EMF+ among them), palettes, colour management, layout, brush origin,
            // flood fills and anything unknown draw nothing.
            break;
    }
}

}  // namespace

Picture DecodeEmf(Bytes file) {
    RecordReader f(file.data, file.size);
    if (!f.fits(0, kMinHeader) || f.u32(0) != kHeader || f.u32(40) != kSignature)
        err::raise(err::InvalidPicture);
    std::size_t headerSize = f.u32(4);
    if (headerSize < kMinHeader || headerSize > f.size())
        err::raise(err::InvalidPicture);

    // The reference device: its pixels per millimetre, from its size in pixels and millimetres.
    double devX = f.i32(72), devY = f.i32(76), mmX = f.i32(80), mmY = f.i32(84);
    // The header's extensions end where its description or pixel format starts, if earlier.
    std::size_t fixedEnd = headerSize;
    for (std::size_t at : {std::size_t{64}, std::size_t{92}}) {
        std::size_t offset = f.u32(at);
        if (offset != 0 && (at == 64 || headerSize >= 100))
            fixedEnd = std::min(fixedEnd, offset);
    }
    if (fixedEnd >= 108) {
        double umX = f.i32(100), umY = f.i32(104);
        if (umX > 0 && umY > 0)
            mmX = umX / 1000, mmY = umY / 1000;
    }
    PointD perMm{96 / 25.4, 96 / 25.4};
    if (devX > 0 && devY > 0 && mmX > 0 && mmY > 0)
        perMm = {devX / mmX, devY / mmY};

    // The frame, in hundredths of a millimetre, else the bounds, in device pixels.
    RectD frame = RectD{static_cast<double>(f.i32(24)), static_cast<double>(f.i32(28)),
                        static_cast<double>(f.i32(32)), static_cast<double>(f.i32(36))}
                      .normalized();
    RectD device{frame.left / 100 * perMm.x, frame.top / 100 * perMm.y, frame.right / 100 * perMm.x,
                 frame.bottom / 100 * perMm.y};
    if (!(device.width() > 0 && device.height() > 0)) {
        device = RectD{static_cast<double>(f.i32(8)), static_cast<double>(f.i32(12)),
                       static_cast<double>(f.i32(16)), static_cast<double>(f.i32(20))}
                     .normalized();
        device.right += 1, device.bottom += 1;  // the bounds hold their last pixels
    }
    double width = device.width() / perMm.x / 25.4 * 96;
    double height = device.height() / perMm.y / 25.4 * 96;
    std::optional<RasterSize> size = RasterForFrame(width, height);
    if (!size)
        err::raise(err::InvalidPicture);

    MetafileRaster raster(*size);
    Affine toRaster =
        Compose(Affine::translation(-device.left, -device.top),
                Affine::scaling(size->width / device.width(), size->height / device.height()));
    MetafileCanvas canvas(raster.surface(), size->width, size->height, toRaster, perMm);
    EmfPlayer(f, headerSize, canvas).play();
    return raster.take();
}

}  // namespace scenara::picture
