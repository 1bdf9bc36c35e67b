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
#include "platform/picture/metafile/MetafileLogFont.h"
#include "platform/picture/metafile/MetafileRaster.h"
#include "platform/picture/metafile/MetafileReader.h"

namespace scenara::picture {

namespace {

using namespace mf;

// In the file's little-endian order the four bytes are a space, then E, M and F. DecodeEmfToFill
// looks for them at offset 40 of the header.
constexpr std::uint32_t kSignature = 0x464D4520;  // " EMF"
// The header's basic fields end here: the last of them, the reference device's height in
// millimetres, is read at 84 and takes four bytes.
constexpr std::size_t kMinHeader = 88;
// Limit on the entries in objects_. A full table refuses new indices but still lets an index it
// holds be replaced.
constexpr std::size_t kMaxObjects = 65536;
// The high bit of an object index marks a stock object, with its number in the bits below:
// 0x80000005 is stock object 5, the null brush. Such an index is never a key in objects_.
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
    // These five stand in the same order as records 2 to 6, and Record relies on it to turn a
    // 16-bit type into its 32-bit twin by subtraction. Keep both runs in step.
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

// Both flags describe the layout of a text record: the first says that no rectangle is stored, the
// second that the characters of a small text record take one byte each.
constexpr std::uint32_t kEtoNoRect = 0x100, kEtoSmallChars = 0x200;

// One entry of the object table. `kind` says which of the three members counts; the others keep
// their defaults. Kind Other stands for objects that take up an index but change nothing when
// selected, such as palettes.
struct EmfObject {
    enum class Kind { Pen, Brush, Font, Other } kind = Kind::Other;
    Pen pen;
    Brush brush;
    Font font;
};

// Walks the records and turns each into calls on the canvas. The drawing state (pen, brush, font,
// modes, clip) lives in the canvas; the player itself keeps just the table of objects the file has
// created. Every handler gets a reader cut to its own record, so offsets count from the record's
// start: type at 0, size at 4, fields from 8. A record too short for its fixed fields is skipped
// and playback goes on.
class EmfPlayer {
  public:
    EmfPlayer(const RecordReader& file, std::size_t firstRecord, MetafileCanvas& canvas)
        : file_(file), first_(firstRecord), canvas_(canvas) {}

    // Goes from record to record by their declared sizes until the end record, a bad size, the end
    // of the data or an exhausted canvas. None of these is an error: what has been drawn by then
    // stays. A size is at least 8, so each turn moves forward.
    void Play() {
        std::size_t offset = first_;
        // Eight bytes must fit before type and size are read. This also keeps offset within the
        // file, so the subtraction in the size check below cannot wrap around.
        while (file_.Fits(offset, 8) && !canvas_.Exhausted()) {
            std::uint32_t type = file_.U32(offset);
            std::uint32_t size = file_.U32(offset + 4);
            // A record that claims to run past the file ends the playback: what follows it
            // cannot be found.
            if (size < 8 || size > file_.Size() - offset)
                break;
            if (type == kEof)
                break;
            // The handler's reader covers this record alone, so its Fits checks measure against
            // the record and not the whole file.
            Record(type, file_.Sub(offset, size));
            offset += size;
        }
    }

  private:
    static PointD Point32(const RecordReader& r, std::size_t o) {
        return {static_cast<double>(r.I32(o)), static_cast<double>(r.I32(o + 4))};
    }
    // Left, top, right, bottom as stored. Nothing is put in order here, so a mirrored rectangle
    // reaches the canvas mirrored.
    static RectD Rect32(const RecordReader& r, std::size_t o) {
        return {static_cast<double>(r.I32(o)), static_cast<double>(r.I32(o + 4)),
                static_cast<double>(r.I32(o + 8)), static_cast<double>(r.I32(o + 12))};
    }
    // Six floats, 24 bytes, in the file's order: M11, M12, M21, M22, then the two offsets.
    static Affine Xform(const RecordReader& r, std::size_t o) {
        return {r.F32(o), r.F32(o + 4), r.F32(o + 8), r.F32(o + 12), r.F32(o + 16), r.F32(o + 20)};
    }

    void Record(std::uint32_t type, const RecordReader& r);
    std::vector<PointD> Points(const RecordReader& r, std::size_t offset, std::size_t count,
                               bool small) const;
    void Poly(std::uint32_t type, const RecordReader& r, bool small);
    void PolyPoly(std::uint32_t type, const RecordReader& r, bool small);
    void PolyDraw(const RecordReader& r, bool small);
    void Create(std::uint32_t index, EmfObject object);
    void Select(std::uint32_t index);
    void CreatePen(const RecordReader& r);
    void ExtCreatePen(const RecordReader& r);
    void CreateBrush(const RecordReader& r);
    void CreatePatternBrush(const RecordReader& r, bool mono);
    void CreateFont(const RecordReader& r);
    void Text(const RecordReader& r, std::size_t emrText, bool wide, int graphicsMode);
    void SmallText(const RecordReader& r);
    bool Region(const RecordReader& r, std::size_t offset, std::size_t size,
                std::vector<RectD>& rects) const;
    void BitBlt(std::uint32_t type, const RecordReader& r);
    void StretchDiBits(std::uint32_t type, const RecordReader& r);
    void GradientFill(const RecordReader& r);
    const EmfObject* BrushObject(std::uint32_t index) const;

    RecordReader file_;
    std::size_t first_;
    // Held by reference, so the canvas has to outlive the player. DecodeEmfToFill makes the player
    // as a temporary after the canvas for that reason.
    MetafileCanvas& canvas_;
    // Keyed by the index the file gives each object. A map rather than an array, so an index of
    // several million costs no more than a small one.
    std::unordered_map<std::uint32_t, EmfObject> objects_;
};

// Reads `count` points as pairs of 16-bit (small) or 32-bit signed numbers. It is all or nothing:
// if the points do not fit in the record the list is empty, just as it is for a count of zero, so
// a caller that cares must compare the size with the count.
std::vector<PointD> EmfPlayer::Points(const RecordReader& r, std::size_t offset, std::size_t count,
                                      bool small) const {
    std::vector<PointD> out;
    std::size_t item = small ? 4 : 8;
    if (!r.Fits(offset, count, item))
        return out;
    // Reserving comes after the Fits check, so a false count cannot ask for more memory than the
    // record's own bytes justify.
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t o = offset + i * item;
        if (small)
            out.push_back({static_cast<double>(r.I16(o)), static_cast<double>(r.I16(o + 2))});
        else
            out.push_back(Point32(r, o));
    }
    return out;
}

// Handles the records with a single list of points: bounds at 8 (not used), the count at 24, the
// points from 28. An empty list, whether stored so or refused by Points, draws nothing.
void EmfPlayer::Poly(std::uint32_t type, const RecordReader& r, bool small) {
    if (!r.Fits(0, 28))
        return;
    auto pts = Points(r, 28, r.U32(24), small);
    if (pts.empty())
        return;
    switch (type) {
        case kPolyBezier:
        case kPolyBezier16:
            canvas_.PolyBezier(pts);
            break;
        case kPolygon:
        case kPolygon16:
            canvas_.Polygon(pts);
            break;
        case kPolyline:
        case kPolyline16:
            canvas_.Polyline(pts);
            break;
        case kPolyBezierTo:
        case kPolyBezierTo16:
            canvas_.PolyBezierTo(pts);
            break;
        default:
            canvas_.PolylineTo(pts);
            break;
    }
}

// Handles records of several figures: the number of figures at 24, the number of points at 28, one
// count per figure from 32, then all points in one run. With two figures of 3 and 4 points the
// counts take 32 to 39 and the points start at 40.
void EmfPlayer::PolyPoly(std::uint32_t type, const RecordReader& r, bool small) {
    if (!r.Fits(0, 32))
        return;
    std::size_t polys = r.U32(24), total = r.U32(28);
    if (!r.Fits(32, polys, 4))
        return;
    std::size_t offset = 32 + polys * 4;
    std::size_t item = small ? 4 : 8;
    if (!r.Fits(offset, total, item))
        return;
    // The counts may add up to less than the total, which leaves points unused, but not to more.
    // Testing after every addition ends the loop at the first excess.
    std::size_t sum = 0;
    for (std::size_t i = 0; i < polys; ++i) {
        sum += r.U32(32 + 4 * i);
        if (sum > total)
            return;  // the counts lie about the points
    }
    // The figures' points in one list: a record of millions of figures of a point or two each
    // would otherwise hold a list of its own for every one. A path keeps no more points than
    // DevicePath::kMaxPoints, so none are read beyond them.
    std::vector<std::uint32_t> counts;
    counts.reserve(polys);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < polys && kept < DevicePath::kMaxPoints; ++i) {
        // The figure that crosses the limit is cut short instead of dropped: with room for 10 more
        // points, a figure of 30 gives 10 and the loop ends. The counts therefore add up to
        // exactly `kept`.
        std::size_t count = std::min<std::size_t>(r.U32(32 + 4 * i), DevicePath::kMaxPoints - kept);
        counts.push_back(static_cast<std::uint32_t>(count));
        kept += count;
    }
    // `kept` is at most `total`, whose points were found to fit above, so Points does not come
    // back short and the list agrees with the counts.
    canvas_.PolyFigures(Points(r, offset, kept, small), counts,
                        type == kPolyPolygon || type == kPolyPolygon16);
}

// The points are followed directly by one type byte for each. With 5 small points the points take
// 28 to 47 and the types 48 to 52.
void EmfPlayer::PolyDraw(const RecordReader& r, bool small) {
    if (!r.Fits(0, 28))
        return;
    std::size_t count = r.U32(24);
    std::size_t item = small ? 4 : 8;
    auto pts = Points(r, 28, count, small);
    std::size_t typesAt = 28 + count * item;
    // A size other than the count means Points refused the record. Past this test the canvas gets
    // two lists of equal length.
    if (pts.size() != count || !r.Fits(typesAt, count))
        return;
    std::vector<std::uint8_t> types(r.Data() + typesAt, r.Data() + typesAt + count);
    canvas_.PolyDraw(pts, types);
}

void EmfPlayer::Create(std::uint32_t index, EmfObject object) {
    // Making an object costs about as much as filling a few hundred pixels, whatever it holds.
    canvas_.Budget().Spend(256);
    // Index 0 is the metafile itself; stock objects cannot be replaced.
    if (index == 0 || (index & kStockFlag))
        return;
    // When the table is full, an index already in it may still be overwritten, as that does not
    // make the table grow.
    if (objects_.size() >= kMaxObjects && !objects_.count(index))
        return;
    objects_[index] = std::move(object);
}

// Copies an object into the current state. As it is a copy, deleting or replacing the table entry
// later does not alter the pen, brush or font in use. An index that is not in the table, or a
// stock number not listed here, leaves the state as it was.
void EmfPlayer::Select(std::uint32_t index) {
    DcState& s = canvas_.State();
    if (index & kStockFlag) {
        std::uint32_t stock = index & ~kStockFlag;
        // Default-built objects, from which each case changes what it needs. The black pen and the
        // DC brush and pen use them unchanged.
        Brush brush;
        Pen pen;
        Font font;
        switch (stock) {
            case 0:    // WHITE_BRUSH
            case 1:    // LTGRAY_BRUSH
            case 2:    // GRAY_BRUSH
            case 3:    // DKGRAY_BRUSH
            case 4: {  // BLACK_BRUSH
                // Indexed by the stock number itself, so the order has to match cases 0 to 4:
                // stock object 3, the dark grey brush, gets 64 in all three channels.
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
        // Objects of kind Other have nothing to put into the state.
        default:
            break;
    }
}

// Reads a plain pen: index at 8, style at 12, width at 16, colour at 24. The width is stored as a
// point, of which the x part is used and the y part at 20 is passed over.
void EmfPlayer::CreatePen(const RecordReader& r) {
    if (!r.Fits(0, 28))
        return;
    EmfObject o;
    o.kind = EmfObject::Kind::Pen;
    // The geometric bit is taken out of the style, as this record describes plain pens.
    // ExtCreatePen is where `geometric` gets set.
    o.pen.style = r.U32(12) & ~gdi::PS_GEOMETRIC;
    o.pen.width = std::fabs(static_cast<double>(r.I32(16)));
    // A width of zero makes a cosmetic pen. A negative width has already lost its sign, so -3
    // gives a pen 3 units wide.
    o.pen.cosmetic = o.pen.width == 0;
    o.pen.color = ColorFromRef(r.U32(24));
    Create(r.U32(8), std::move(o));
}

// Reads an extended pen: index at 8, then from 28 the style, width, brush style, colour, hatch and
// number of dash entries, with the entries themselves from 52.
void EmfPlayer::ExtCreatePen(const RecordReader& r) {
    if (!r.Fits(0, 52))
        return;
    EmfObject o;
    o.kind = EmfObject::Kind::Pen;
    std::uint32_t style = r.U32(28);
    // The low 16 bits hold the dash style, caps and joins. The pen type lies above them and goes
    // into the two flags below instead.
    o.pen.style = style & 0xFFFF;
    o.pen.cosmetic = !(style & gdi::PS_GEOMETRIC);
    o.pen.geometric = !o.pen.cosmetic;
    // A cosmetic pen gets width 0 whatever the record stores, the same form CreatePen gives a pen
    // of no width.
    o.pen.width = o.pen.cosmetic ? 0 : static_cast<double>(r.U32(32));
    // A pen whose brush is null draws no line, so its dash style becomes the null style while the
    // cap and join bits stay as they are.
    if (r.U32(36) == gdi::BS_NULL)
        o.pen.style = (o.pen.style & ~gdi::PS_STYLE_MASK) | gdi::PS_NULL;
    o.pen.color = ColorFromRef(r.U32(40));
    std::size_t entries = r.U32(48);
    // Dash lengths are read for the user style alone. With more than 16 entries, or entries that
    // run past the record, the list stays empty but the pen is still created, so that later
    // selections of its index find it.
    if ((o.pen.style & gdi::PS_STYLE_MASK) == gdi::PS_USERSTYLE && entries <= 16 &&
        r.Fits(52, entries, 4)) {
        for (std::size_t i = 0; i < entries; ++i)
            o.pen.userDashes.push_back(static_cast<double>(r.U32(52 + 4 * i)));
    }
    Create(r.U32(8), std::move(o));
}

// Reads a plain brush: index at 8, style at 12, colour at 16, hatch at 20.
void EmfPlayer::CreateBrush(const RecordReader& r) {
    if (!r.Fits(0, 24))
        return;
    EmfObject o;
    o.kind = EmfObject::Kind::Brush;
    o.brush.style = r.U32(12);
    o.brush.color = ColorFromRef(r.U32(16));
    o.brush.hatch = r.U32(20);
    // Styles other than null and hatched become solid with the recorded colour. Brushes with a
    // bitmap come through CreatePatternBrush.
    if (o.brush.style != gdi::BS_NULL && o.brush.style != gdi::BS_HATCHED)
        o.brush.style = gdi::BS_SOLID;
    Create(r.U32(8), std::move(o));
}

// Builds a brush from a bitmap inside the record: header offset and size at 16 and 20, pixel
// offset and size at 24 and 28. If the bitmap cannot be read, or the budget has no room left for
// its pixels, the brush is still created, without a pattern and with mid grey as its colour.
void EmfPlayer::CreatePatternBrush(const RecordReader& r, bool mono) {
    if (!r.Fits(0, 32))
        return;
    EmfObject o;
    o.kind = EmfObject::Kind::Brush;
    o.brush.style = gdi::BS_DIBPATTERNPT;
    o.brush.color = {128, 128, 128};
    o.brush.monochrome = mono;
    auto bitmap = RecordDib(r, r.U32(16), r.U32(20), r.U32(24), r.U32(28), canvas_.Budget(),
                            kMaxPatternPixels);
    // The order matters: pixels are reserved only once there is a bitmap to count, and the pattern
    // is built only once they have been granted.
    if (bitmap && canvas_.Budget().ReservePatternPixels(bitmap->picture.pixels.size()))
        o.brush.pattern = PatternSurface(bitmap->picture);
    Create(r.U32(8), std::move(o));
}

// Reads the font description from offset 12 and then its face name, which is stored as 16-bit
// units and kept in the Font as UTF-8.
void EmfPlayer::CreateFont(const RecordReader& r) {
    if (!r.Fits(0, 12 + 28))
        return;
    EmfObject o;
    o.kind = EmfObject::Kind::Font;
    o.font = ReadLogFont(r, 12, 4);
    Font& f = o.font;
    std::size_t faceAt = LogFontFaceOffset(12, 4);
    std::vector<std::uint16_t> face;
    // The name has at most 32 units and ends at a zero, at the limit or at the end of the record,
    // so a name that lacks its terminator is still read.
    for (std::size_t i = 0; i < 32 && r.Fits(faceAt + 2 * i, 2); ++i) {
        std::uint16_t c = r.U16(faceAt + 2 * i);
        if (c == 0)
            break;
        face.push_back(c);
    }
    // The name is decoded with a default Font instead of the one being built, so nothing this
    // record says about the font changes how its name is read.
    Font plain;
    std::u32string name = DecodeWideText(face.data(), face.size(), plain);
    // Encodes the name as UTF-8. U+00E9 takes the second branch: 0xC0 | 3 gives C3 and 0x80 | 0x29
    // gives A9. Characters from U+10000 up are left out of the name.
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
    Create(r.U32(8), std::move(o));
}

// Draws one string described by the 40 bytes at `at`: reference point, count at +8, string offset
// at +12, options at +16, rectangle at +20, offset of the spacing at +36. The string and spacing
// offsets count from the start of the record, not from `at`, so the strings of a poly text record
// can all be read through the same reader.
void EmfPlayer::Text(const RecordReader& r, std::size_t at, bool wide, int graphicsMode) {
    if (!r.Fits(at, 40))
        return;
    TextRun run;
    run.graphicsMode = graphicsMode;
    run.reference = Point32(r, at);
    // A longer string is cut to the limit, not refused. The fit checks below then use the
    // shortened count.
    std::size_t count = std::min<std::size_t>(r.U32(at + 8), kMaxTextLength);
    std::size_t offString = r.U32(at + 12);
    run.options = r.U32(at + 16);
    std::size_t offDx = r.U32(at + 36);
    // Without a rectangle its 16 bytes are not stored, so the spacing offset moves up from +36 to
    // +20.
    if (run.options & kEtoNoRect) {
        offDx = r.U32(at + 20);
    } else {
        run.rect = Rect32(r, at + 20);
        run.hasRect = true;
    }
    std::size_t unit = wide ? 2 : 1;
    // A string that does not fit its record is a lie: the record draws nothing.
    if (!r.Fits(offString, count, unit))
        return;
    const Font& font = canvas_.State().font;
    if (wide) {
        std::vector<std::uint16_t> units(count);
        for (std::size_t i = 0; i < count; ++i) units[i] = r.U16(offString + 2 * i);
        run.text = DecodeWideText(units.data(), units.size(), font);
    } else {
        run.text = DecodeAnsiText(r.Data() + offString, count, font);
    }
    // With ETO_PDY each character has two distances, across and down, so 5 characters need 10
    // values, or 40 bytes. The number follows the stored characters and not the decoded text.
    std::size_t values = count * ((run.options & gdi::ETO_PDY) ? 2 : 1);
    // Spacing that is absent or does not fit is no reason to drop the string: it is drawn with
    // `dx` left empty.
    if (offDx != 0 && r.Fits(offDx, values, 4)) {
        run.dx.reserve(values);
        for (std::size_t i = 0; i < values; ++i) run.dx.push_back(r.I32(offDx + 4 * i));
    }
    canvas_.Text(run);
}

// Reads the compact text record: point at 8, count at 16, options at 20, graphics mode at 24, then
// an optional rectangle from 36 and the characters right behind it. It stores no offsets and no
// spacing, so positions follow from the options alone.
void EmfPlayer::SmallText(const RecordReader& r) {
    if (!r.Fits(0, 36))
        return;
    TextRun run;
    run.reference = Point32(r, 8);
    std::size_t count = std::min<std::size_t>(r.U32(16), kMaxTextLength);
    run.options = r.U32(20);
    run.graphicsMode = static_cast<int>(r.U32(24));
    // Where the characters start: 36 without a rectangle, 52 once the 16 bytes of one have been
    // passed.
    std::size_t at = 36;
    if (!(run.options & kEtoNoRect)) {
        if (!r.Fits(at, 16))
            return;
        run.rect = Rect32(r, at);
        run.hasRect = true;
        at += 16;
    }
    const Font& font = canvas_.State().font;
    if (run.options & kEtoSmallChars) {
        if (!r.Fits(at, count))
            return;
        run.text = DecodeAnsiText(r.Data() + at, count, font);
    } else {
        if (!r.Fits(at, count, 2))
            return;
        std::vector<std::uint16_t> units(count);
        for (std::size_t i = 0; i < count; ++i) units[i] = r.U16(at + 2 * i);
        run.text = DecodeWideText(units.data(), units.size(), font);
    }
    // These two flags have done their work in finding the characters, so they are cleared before
    // the options go to the canvas.
    run.options &= ~(kEtoNoRect | kEtoSmallChars);
    canvas_.Text(run);
}

// Reads a region as a list of rectangles. Returns false, with `rects` untouched, if the data does
// not fit the record or the count does not fit the data. A region of no rectangles is valid and
// returns true with an empty list.
bool EmfPlayer::Region(const RecordReader& r, std::size_t offset, std::size_t size,
                       std::vector<RectD>& rects) const {
    // RGNDATAHEADER (32 bytes: size, type, count, region size, bounds), then the rectangles.
    if (size < 32 || !r.Fits(offset, size))
        return false;
    std::size_t count = r.U32(offset + 8);
    // Dividing the size avoids multiplying a count that cannot be relied on: 80 bytes of data
    // leave 48 after the header, so at most 3 rectangles.
    if (count > (size - 32) / 16)
        return false;
    rects.reserve(count);
    for (std::size_t i = 0; i < count; ++i) rects.push_back(Rect32(r, offset + 32 + 16 * i));
    return true;
}

// Finds a brush the file created. Null for an unknown index, an object of another kind or a stock
// index, as Create stores none of those. The pointer is into the table, so use it before the entry
// is replaced or deleted.
const EmfObject* EmfPlayer::BrushObject(std::uint32_t index) const {
    auto it = objects_.find(index);
    if (it == objects_.end() || it->second.kind != EmfObject::Kind::Brush)
        return nullptr;
    return &it->second;
}

// Serves five record types with the same first 100 bytes. The stretching kinds add the source's
// width and height at 100 and 104; for the other two the source is as large as the destination.
void EmfPlayer::BitBlt(std::uint32_t type, const RecordReader& r) {
    bool stretch = type != kBitBlt && type != kMaskBlt;
    if (!r.Fits(0, stretch ? 108 : 100))
        return;
    // Position and size become corners. The sums are made in double, so a large x plus a large
    // width cannot overflow 32 bits, and a negative width puts right to the left of left.
    RectD dest{static_cast<double>(r.I32(24)), static_cast<double>(r.I32(28)),
               static_cast<double>(r.I32(24)) + r.I32(32),
               static_cast<double>(r.I32(28)) + r.I32(36)};
    // The meaning of this field depends on the type: a raster operation for the plain copies, the
    // blend settings byte by byte for AlphaBlend, the transparent colour for TransparentBlt.
    std::uint32_t rop = r.U32(40);
    double xSrc = r.I32(44), ySrc = r.I32(48);
    double cxSrc = stretch ? r.I32(100) : r.I32(32);
    double cySrc = stretch ? r.I32(104) : r.I32(36);
    std::uint32_t cbBmi = r.U32(88);
    if (cbBmi == 0) {
        // No bitmap: the brush and the destination alone.
        if (type == kBitBlt || type == kStretchBlt)
            canvas_.Blit(dest, nullptr, rop);
        return;
    }
    // The source rectangle is in the source's logical units; its transform gives pixels.
    Affine xform = Xform(r, 52);
    // The source is kept as an upright rectangle, which a rotating, skewing or singular transform
    // would not give. Such a transform is replaced by the identity.
    if (!xform.IsInvertible() || !xform.IsAxisAligned())
        xform = Affine{};
    // Mapping both corners gives the size as well as the place. With a scale of 2, x 10 and width
    // 20 become 20 to 60, a width of 40; a mirroring transform gives a negative width.
    PointD a = xform.Apply({xSrc, ySrc}), b = xform.Apply({xSrc + cxSrc, ySrc + cySrc});
    // Has no bitmap yet: it serves to work out which part of the bitmap is wanted, before any
    // pixels are decoded.
    const BitmapSource rect{nullptr, a.x, a.y, b.x - a.x, b.y - a.y};
    auto window = WindowFor(canvas_, dest, rect, RecordDibShape(r, r.U32(84), cbBmi));
    auto bitmap = RecordDib(r, r.U32(84), cbBmi, r.U32(92), r.U32(96), canvas_.Budget(),
                            kMaxRecordBitmapPixels, window ? &*window : nullptr);
    if (!bitmap)
        return;
    // Needs the very window the bitmap was decoded with, so that the source rectangle and the
    // decoded pixels refer to the same part.
    BitmapSource source = Decoded(rect, *bitmap, window);
    switch (type) {
        case kAlphaBlend: {
            // Byte 42 is the opacity of the whole source and byte 43 says whether the pixels have
            // their own. Pixel alpha is used only if the record asks for it and the bitmap really
            // carries it.
            std::uint8_t constant = r.U8(42);
            bool perPixel = (r.U8(43) & 0x01) != 0 && bitmap->hasAlpha;
            canvas_.AlphaBlend(dest, source, constant, perPixel);
            break;
        }
        case kTransparentBlt:
            canvas_.TransparentBlit(dest, source, ColorFromRef(rop));
            break;
        case kMaskBlt:
            // Without its mask: the foreground operation, in the high byte's place.
            canvas_.Blit(dest, &source, (rop << 8) & 0x00FF0000u);
            break;
        default:
            canvas_.Blit(dest, &source, rop);
            break;
    }
}

// Both record types share the fields from 24 to 63. The stretching one adds its raster operation
// at 68 and destination size at 72 and 76; the other draws at the source's size with a fixed
// operation.
void EmfPlayer::StretchDiBits(std::uint32_t type, const RecordReader& r) {
    bool stretch = type == kStretchDiBits;
    if (!r.Fits(0, stretch ? 80 : 76))
        return;
    double xDest = r.I32(24), yDest = r.I32(28), xSrc = r.I32(32), ySrc = r.I32(36);
    double cxSrc = r.I32(40), cySrc = r.I32(44);
    double cxDest = stretch ? r.I32(72) : cxSrc, cyDest = stretch ? r.I32(76) : cySrc;
    std::uint32_t rop = stretch ? r.U32(68) : 0x00CC0020u;
    const RectD dest{xDest, yDest, xDest + cxDest, yDest + cyDest};
    // The shape is read ahead of the pixels, because the flip below and the choice of window need
    // the bitmap's height and row order. For a bottom-up bitmap 100 rows high, a source of 30 rows
    // at y 10 becomes y 100 - 10 - 30 = 60 from the top.
    auto shape = RecordDibShape(r, r.U32(48), r.U32(52));
    // The source rectangle counts rows from the bottom of a bottom-up bitmap.
    if (shape && shape->bottomUp)
        ySrc = static_cast<double>(shape->height) - ySrc - cySrc;
    const BitmapSource rect{nullptr, xSrc, ySrc, cxSrc, cySrc};
    auto window = WindowFor(canvas_, dest, rect, shape);
    auto bitmap = RecordDib(r, r.U32(48), r.U32(52), r.U32(56), r.U32(60), canvas_.Budget(),
                            kMaxRecordBitmapPixels, window ? &*window : nullptr);
    if (!bitmap) {
        // A record without its bitmap can still paint with the brush.
        if (stretch && r.U32(52) == 0)
            canvas_.Blit(dest, nullptr, rop);
        return;
    }
    BitmapSource source = Decoded(rect, *bitmap, window);
    canvas_.Blit(dest, &source, rop);
}

// Reads the number of vertices at 24, the number of shapes at 28 and the mode at 32, then 16 bytes
// per vertex from 36, then the vertex numbers of each shape. Both lists are checked to fit before
// anything is reserved for them.
void EmfPlayer::GradientFill(const RecordReader& r) {
    if (!r.Fits(0, 36))
        return;
    std::size_t vertices = r.U32(24), shapes = r.U32(28);
    std::uint32_t mode = r.U32(32);
    if (!r.Fits(36, vertices, 16))
        return;
    std::size_t at = 36 + vertices * 16;
    // Mode 2 is triangles with three vertex numbers each. Modes 0 and 1 are rectangles given by
    // two opposite corners. Higher modes are refused below.
    std::size_t perShape = mode == 2 ? 3 : 2;
    if (mode > 2 || !r.Fits(at, shapes, perShape * 4))
        return;
    std::vector<MetafileCanvas::GradientVertex> v;
    v.reserve(vertices);
    for (std::size_t i = 0; i < vertices; ++i) {
        std::size_t o = 36 + i * 16;
        // Colour channels are 16 bits wide and are scaled to 0 to 1: 0xFF00 gives 65280 / 65535,
        // about 0.996. The alpha channel at +14 is not read.
        v.push_back({Point32(r, o), r.U16(o + 8) / 65535.0, r.U16(o + 10) / 65535.0,
                     r.U16(o + 12) / 65535.0});
    }
    std::vector<std::uint32_t> corners;
    corners.reserve(shapes * perShape);
    for (std::size_t i = 0; i < shapes * perShape; ++i) corners.push_back(r.U32(at + 4 * i));
    if (mode == 2)
        canvas_.GradientTriangles(v, corners);
    else
        canvas_.GradientRects(v, corners, mode == 1);
}

// Sends one record to its handler, or carries it out here when it takes only a call or an
// assignment. The state reference is fetched anew for each record, so it is not kept across an
// earlier Save or Restore.
void EmfPlayer::Record(std::uint32_t type, const RecordReader& r) {
    DcState& s = canvas_.State();
    // Checks that the record is long enough for its fixed fields. The number passed is the end of
    // the last field read, so a point at 8 needs 16 and a rectangle at 8 needs 24.
    auto has = [&](std::size_t bytes) { return r.Fits(0, bytes); };
    switch (type) {
        case kPolyBezier:
        case kPolygon:
        case kPolyline:
        case kPolyBezierTo:
        case kPolylineTo:
            Poly(type, r, false);
            break;
        case kPolyBezier16:
        case kPolygon16:
        case kPolyline16:
        case kPolyBezierTo16:
        case kPolylineTo16:
            // Shifts the 16-bit type to its 32-bit twin: 86 - 85 + 2 = 3, a polygon. The size of
            // the points travels separately, as `small`.
            Poly(type - kPolyBezier16 + kPolyBezier, r, true);
            break;
        case kPolyPolyline:
        case kPolyPolygon:
            PolyPoly(type, r, false);
            break;
        case kPolyPolyline16:
        case kPolyPolygon16:
            // The type goes on unshifted here, which is why PolyPoly tests for both polygon types.
            PolyPoly(type, r, true);
            break;
        case kPolyDraw:
            PolyDraw(r, false);
            break;
        case kPolyDraw16:
            PolyDraw(r, true);
            break;
        case kSetWindowExtEx:
            if (has(16))
                canvas_.SetWindowExt(Point32(r, 8));
            break;
        case kSetWindowOrgEx:
            if (has(16))
                canvas_.SetWindowOrg(Point32(r, 8));
            break;
        case kSetViewportExtEx:
            if (has(16))
                canvas_.SetViewportExt(Point32(r, 8));
            break;
        case kSetViewportOrgEx:
            if (has(16))
                canvas_.SetViewportOrg(Point32(r, 8));
            break;
        case kScaleViewportExtEx:
        case kScaleWindowExtEx:
            // Four signed numbers, a multiplier and a divisor for x and then the same for y, are
            // passed on in the file's order.
            if (!has(24))
                break;
            if (type == kScaleWindowExtEx)
                canvas_.ScaleWindowExt(r.I32(8), r.I32(12), r.I32(16), r.I32(20));
            else
                canvas_.ScaleViewportExt(r.I32(8), r.I32(12), r.I32(16), r.I32(20));
            break;
        case kSetPixelV:
            if (has(20))
                canvas_.SetPixel(Point32(r, 8), ColorFromRef(r.U32(16)));
            break;
        case kSetMapMode:
            if (has(12))
                canvas_.SetMapMode(static_cast<int>(r.U32(8)));
            break;
        case kSetBkMode:
            if (has(12))
                s.bkMode = static_cast<int>(r.U32(8));
            break;
        case kSetPolyFillMode:
            if (has(12))
                s.polyFillMode = static_cast<int>(r.U32(8));
            break;
        case kSetRop2:
            if (has(12))
                s.rop2 = static_cast<int>(r.U32(8));
            break;
        case kSetTextAlign:
            if (has(12))
                s.textAlign = r.U32(8);
            break;
        case kSetTextColor:
            if (has(12))
                s.textColor = ColorFromRef(r.U32(8));
            break;
        case kSetBkColor:
            if (has(12))
                s.bkColor = ColorFromRef(r.U32(8));
            break;
        case kSetArcDirection:
            if (has(12))
                s.arcDirection = static_cast<int>(r.U32(8));
            break;
        case kSetMiterLimit:
            if (has(12))
                s.miterLimit = r.U32(8);
            break;
        case kMoveToEx:
            if (has(16))
                canvas_.MoveTo(Point32(r, 8));
            break;
        case kLineTo:
            if (has(16))
                canvas_.LineTo(Point32(r, 8));
            break;
        case kExcludeClipRect:
            if (has(24))
                canvas_.ExcludeClipRect(Rect32(r, 8));
            break;
        case kIntersectClipRect:
            if (has(24))
                canvas_.IntersectClipRect(Rect32(r, 8));
            break;
        case kOffsetClipRgn:
            if (has(16))
                canvas_.OffsetClip(Point32(r, 8));
            break;
        case kSaveDc:
            canvas_.Save();
            break;
        case kRestoreDc:
            // Read as signed, because a negative number counts back from the current state: -1
            // restores the latest save.
            if (has(12))
                canvas_.Restore(r.I32(8));
            break;
        case kSetWorldTransform:
            if (has(32))
                canvas_.SetWorldTransform(Xform(r, 8));
            break;
        case kModifyWorldTransform:
            if (has(36))
                canvas_.ModifyWorldTransform(Xform(r, 8), static_cast<int>(r.U32(32)));
            break;
        case kSelectObject:
            if (has(12))
                Select(r.U32(8));
            break;
        case kDeleteObject:
            // Frees the index, so selecting it later does nothing. A copy already selected remains
            // in use.
            if (has(12))
                objects_.erase(r.U32(8));
            break;
        case kCreatePen:
            CreatePen(r);
            break;
        case kExtCreatePen:
            ExtCreatePen(r);
            break;
        case kCreateBrushIndirect:
            CreateBrush(r);
            break;
        case kCreateMonoBrush:
        case kCreateDibPatternBrushPt:
            CreatePatternBrush(r, type == kCreateMonoBrush);
            break;
        case kExtCreateFontIndirectW:
            CreateFont(r);
            break;
        case kCreatePalette:
        case kCreateColorSpace:
        case kCreateColorSpaceW:
            // An empty object of kind Other takes the index, replacing whatever was there, so that
            // a later selection of it does not bring back an older pen or brush.
            if (has(12))
                Create(r.U32(8), EmfObject{});
            break;
        case kAngleArc:
            if (has(28))
                canvas_.AngleArc(Point32(r, 8), r.U32(16), r.F32(20), r.F32(24));
            break;
        case kEllipse:
            if (has(24))
                canvas_.Ellipse(Rect32(r, 8));
            break;
        case kRectangle:
            if (has(24))
                canvas_.Rectangle(Rect32(r, 8));
            break;
        case kRoundRect:
            if (has(32))
                canvas_.RoundRect(Rect32(r, 8), r.I32(24), r.I32(28));
            break;
        case kArc:
        case kChord:
        case kPie:
        case kArcTo:
            // Four records with one layout: the ellipse's box at 8, then the points that set where
            // the arc starts and ends. They differ in how the arc is closed or joined to the
            // current position.
            if (has(40))
                canvas_.Arc(Rect32(r, 8), Point32(r, 24), Point32(r, 32),
                            type == kArc     ? ArcKind::Arc
                            : type == kChord ? ArcKind::Chord
                            : type == kPie   ? ArcKind::Pie
                                             : ArcKind::ArcTo);
            break;
        case kBeginPath:
            canvas_.BeginPath();
            break;
        case kEndPath:
            canvas_.EndPath();
            break;
        case kCloseFigure:
            canvas_.CloseFigure();
            break;
        case kFillPath:
            canvas_.FillPath();
            break;
        case kStrokeAndFillPath:
            canvas_.StrokeAndFillPath();
            break;
        case kStrokePath:
            canvas_.StrokePath();
            break;
        case kFlattenPath:
            canvas_.FlattenPath();
            break;
        case kWidenPath:
            canvas_.WidenPath();
            break;
        case kSelectClipPath:
            if (has(12))
                canvas_.SelectClipPath(static_cast<int>(r.U32(8)));
            break;
        case kAbortPath:
            canvas_.AbortPath();
            break;
        case kExtSelectClipRgn: {
            if (!has(16))
                break;
            std::size_t size = r.U32(8);
            int mode = static_cast<int>(r.U32(12));
            std::vector<RectD> rects;
            // A record without region data removes the clip when the mode is copy and is ignored
            // in the other modes. Region data that cannot be read leaves the clip as it is.
            if (size == 0) {
                if (mode == gdi::RGN_COPY)
                    canvas_.ResetClip();
            } else if (Region(r, 16, size, rects)) {
                canvas_.SelectClipRegion(rects, mode);
            }
            break;
        }
        case kFillRgn:
        case kFrameRgn: {
            // Framing stores the width and height of its stroke at 32 and 36, so its region data
            // starts 8 bytes later than that of a fill.
            std::size_t at = type == kFillRgn ? 32 : 40;
            if (!has(at))
                break;
            // The brush is the one named by the record, not the selected one. Painting a region,
            // further down, uses the selected brush.
            const EmfObject* brush = BrushObject(r.U32(28));
            std::vector<RectD> rects;
            if (!brush || !Region(r, at, r.U32(24), rects))
                break;
            if (type == kFillRgn)
                canvas_.FillRegion(rects, brush->brush);
            else
                canvas_.FrameRegion(rects, brush->brush, r.I32(32), r.I32(36));
            break;
        }
        case kInvertRgn:
        case kPaintRgn: {
            if (!has(28))
                break;
            std::vector<RectD> rects;
            if (!Region(r, 28, r.U32(24), rects))
                break;
            if (type == kPaintRgn)
                canvas_.FillRegion(rects, s.brush);
            else
                canvas_.InvertRegion(rects);
            break;
        }
        case kBitBlt:
        case kStretchBlt:
        case kMaskBlt:
        case kAlphaBlend:
        case kTransparentBlt:
            BitBlt(type, r);
            break;
        case kSetDiBitsToDevice:
        case kStretchDiBits:
            StretchDiBits(type, r);
            break;
        case kExtTextOutA:
        case kExtTextOutW:
            if (has(36))
                Text(r, 36, type == kExtTextOutW, static_cast<int>(r.U32(24)));
            break;
        case kPolyTextOutA:
        case kPolyTextOutW: {
            if (!has(40))
                break;
            std::size_t strings = r.U32(36);
            int mode = static_cast<int>(r.U32(24));
            // Descriptions of 40 bytes each follow from 40. The Fits test ends the loop at the
            // record's end, so an inflated count costs no extra turns.
            for (std::size_t i = 0; i < strings && r.Fits(40 + 40 * i, 40); ++i)
                Text(r, 40 + 40 * i, type == kPolyTextOutW, mode);
            break;
        }
        case kSmallTextOut:
            SmallText(r);
            break;
        case kGradientFill:
            GradientFill(r);
            break;
        default:
            // Comments (EMF+ among them), palettes, colour management, layout, brush origin,
            // flood fills and anything unknown draw nothing.
            break;
    }
}

}  // namespace

// Goes through the same decoding with a default ScreenSize, so both entry points treat a file
// alike.
Picture DecodeEmf(Bytes file) {
    return DecodeEmfToFill(file, ScreenSize{});
}

// Checks the header, works out the drawing's extent in pixels of the device it was recorded on,
// picks a raster size and plays the records through a transform from the one to the other. A bad
// header or a frame for which no raster size is found raises InvalidPicture. Damage in later
// records does not raise here: Play stops or skips, and the picture keeps what was drawn.
Picture DecodeEmfToFill(Bytes file, ScreenSize fill) {
    RecordReader f(file.data, file.size);
    if (!f.Fits(0, kMinHeader) || f.U32(0) != kHeader || f.U32(40) != kSignature)
        err::raise(err::InvalidPicture);
    // The header is itself the first record, so its size is also the offset at which playback
    // starts.
    std::size_t headerSize = f.U32(4);
    if (headerSize < kMinHeader || headerSize > f.Size())
        err::raise(err::InvalidPicture);

    // The reference device: its pixels per millimetre, from its size in pixels and millimetres.
    double devX = f.I32(72), devY = f.I32(76), mmX = f.I32(80), mmY = f.I32(84);
    // The header's extensions end where its description or pixel format starts, if earlier.
    std::size_t fixedEnd = headerSize;
    for (std::size_t at : {std::size_t{64}, std::size_t{92}}) {
        std::size_t offset = f.U32(at);
        // The pixel format's offset belongs to an extension that is present only from 100 bytes
        // up. For a header of 200 bytes with its description at 108, the fixed part ends at 108;
        // with the description at 88 it ends there, and the bytes behind it are not taken for
        // fields.
        if (offset != 0 && (at == 64 || headerSize >= 100))
            fixedEnd = std::min(fixedEnd, offset);
    }
    if (fixedEnd >= 108) {
        // The size in micrometres is finer than whole millimetres and replaces it when both
        // numbers are positive: 344500 gives 344.5 mm.
        double umX = f.I32(100), umY = f.I32(104);
        if (umX > 0 && umY > 0)
            mmX = umX / 1000, mmY = umY / 1000;
    }
    // 96 pixels to the inch, about 3.78 per millimetre, serves when any of the device's sizes is
    // zero or negative, which would otherwise divide by zero or mirror the picture.
    PointD perMm{96 / 25.4, 96 / 25.4};
    if (devX > 0 && devY > 0 && mmX > 0 && mmY > 0)
        perMm = {devX / mmX, devY / mmY};

    // The frame, in hundredths of a millimetre, else the bounds, in device pixels.
    RectD frame = RectD{static_cast<double>(f.I32(24)), static_cast<double>(f.I32(28)),
                        static_cast<double>(f.I32(32)), static_cast<double>(f.I32(36))}
                      .Normalized();
    // On a device of 1920 pixels and 480 mm, 4 pixels per millimetre, a right edge of 10000 is 100
    // mm and lands on pixel 400.
    RectD device{frame.left / 100 * perMm.x, frame.top / 100 * perMm.y, frame.right / 100 * perMm.x,
                 frame.bottom / 100 * perMm.y};
    if (!(device.Width() > 0 && device.Height() > 0)) {
        device = RectD{static_cast<double>(f.I32(8)), static_cast<double>(f.I32(12)),
                       static_cast<double>(f.I32(16)), static_cast<double>(f.I32(20))}
                     .Normalized();
        // Bounds from 0 to 99 cover 100 pixels. The step also gives bounds of a single pixel a
        // size above zero, which the divisions below need.
        device.right += 1, device.bottom += 1;  // the bounds hold their last pixels
    }
    // Back to millimetres and on to 96 pixels per inch, so the size does not depend on the
    // recording device: 400 pixels at 4 per millimetre are 100 mm, or about 378 pixels.
    double width = device.Width() / perMm.x / 25.4 * 96;
    double height = device.Height() / perMm.y / 25.4 * 96;
    std::optional<RasterSize> size = RasterForFrame(width, height, fill);
    if (!size)
        err::raise(err::InvalidPicture);

    // Made before the canvas, which draws on its surface, and so outlives it.
    MetafileRaster raster(*size);
    // Moves the frame's top left corner to the origin, then stretches the frame over the raster.
    // Each axis has its own scale, taken from the final raster size, so the edges still meet when
    // that size differs from the computed one.
    Affine toRaster =
        Compose(Affine::Translation(-device.left, -device.top),
                Affine::Scaling(size->width / device.Width(), size->height / device.Height()));
    MetafileCanvas canvas(raster.Surface(), size->width, size->height, toRaster, perMm);
    EmfPlayer(f, headerSize, canvas).Play();
    // Taken after playback, when all drawing on the surface is done.
    return raster.Take();
}

}  // namespace scenara::picture
