// Text output of the metafile device context, with cairo's own font selection (fontconfig
// finds the nearest installed face for a Windows face name).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <tuple>

#include "platform/picture/metafile/MetafileCanvas.h"

namespace scenara::picture::mf {

namespace {

std::string Family(const Font& font) {
    std::string face = font.face;
    // Faces that fontconfig would not match by name, and the generic families.
    std::string lower = face;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Symbol text arrives as Unicode; installed Symbol fonts often map only their own codes.
    if (lower == "symbol" || lower == "mt extra")
        return "DejaVu Serif";
    if (lower == "ms sans serif" || lower == "system" || lower == "ms shell dlg")
        return "sans-serif";
    if (lower == "ms serif")
        return "serif";
    if (!face.empty())
        return face;
    if ((font.pitchAndFamily & 0x03) == 1)
        return "monospace";
    switch (font.pitchAndFamily & 0xF0) {
        case 0x10:
            return "serif";
        case 0x30:
            return "monospace";
        default:
            return "sans-serif";
    }
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// A glyph index names a glyph of the font the file was made with, which we do not have. The
// Windows core fonts for Western text keep the printable ASCII glyphs in character order from
// index 3; for any other font the index tells us nothing.
char32_t FromGlyphIndex(char32_t index, std::uint8_t charset) {
    bool western = charset == 0 || charset == 1;  // ANSI_CHARSET, DEFAULT_CHARSET
    if (western && index >= 3 && index < 3 + 95)
        return index + 29;
    return 0;
}

// The family as cairo's font backend is to be asked for it. Fontconfig knows the generic
// families; Windows' font mapper does not, and would give its one default face for each: there
// the faces that every Windows has stand for them.
const char* ToolkitFamily(const std::string& family) {
#ifdef _WIN32
    if (family == "sans-serif")
        return "Arial";
    if (family == "serif")
        return "Times New Roman";
    if (family == "monospace")
        return "Courier New";
#endif
    return family.c_str();
}

// The font faces met so far, shared by all decodes and kept for the life of the process:
// fontconfig's match of a face costs more than drawing its text, and cairo 1.16 loses memory
// each time it makes a face and again each time it drops one. A file may bring in only
// `newFacesLeft` faces the cache has not seen, and no more than kMaxFaces are ever made; the
// rest are drawn in the generic family, so that one file cannot crowd out the faces of others.
// Returns a new reference.
cairo_font_face_t* FaceFor(const std::string& family, cairo_font_slant_t slant,
                           cairo_font_weight_t weight, int& newFacesLeft) {
    constexpr std::size_t kMaxFaces = 1024;
    static std::mutex mutex;
    static std::map<std::tuple<std::string, int, int>, cairo_font_face_t*> faces;
    std::lock_guard<std::mutex> lock(mutex);
    auto key = std::make_tuple(family, static_cast<int>(slant), static_cast<int>(weight));
    auto it = faces.find(key);
    if (it == faces.end() && (newFacesLeft <= 0 || faces.size() >= kMaxFaces)) {
        std::get<0>(key) = "sans-serif";
        it = faces.find(key);
    }
    if (it == faces.end()) {
        if (std::get<0>(key) != "sans-serif")
            --newFacesLeft;
        cairo_font_face_t* face =
            cairo_toy_font_face_create(ToolkitFamily(std::get<0>(key)), slant, weight);
        it = faces.emplace(key, face).first;
    }
    return cairo_font_face_reference(it->second);
}

PointD Add(PointD a, PointD b) {
    return {a.x + b.x, a.y + b.y};
}
PointD Scale(PointD a, double s) {
    return {a.x * s, a.y * s};
}

}  // namespace

// A line of text as it is laid out, step by step, in raster pixels.
struct TextLayout {
    // The face's ascent and descent per em, as Windows measures them, and how much the font's
    // width stretches its glyphs.
    double ascent = 0;
    double descent = 0;
    double widthScale = 1;
    // The em in logical units and in raster pixels.
    double em = 0;
    double emRaster = 0;
    PointD along, up;           // the glyph's x and y axes in raster space, per em
    PointD advanceX, advanceY;  // raster vectors of one logical unit along and across the line
    double glyphSize = 0;       // the length of `up`
    // Our own reference: the context may be replaced before the glyphs are shown.
    std::unique_ptr<cairo_scaled_font_t, void (*)(cairo_scaled_font_t*)> font{
        nullptr, cairo_scaled_font_destroy};
    std::vector<cairo_glyph_t> glyphs;
    PointD advance;  // from the start of the line to its end
    PointD origin;   // the start of the line on its baseline
};

namespace {

// A width asks for glyphs as wide as that on average: Windows' average width of a face is near
// 0.89 of the mean of its small letters. Measured on the face set on `cr` at 100 units an em.
double WidthScale(cairo_t* cr, const Font& font, const TextLayout& layout) {
    if (font.width == 0 || font.height == 0)
        return 1;
    cairo_text_extents_t letters;
    cairo_text_extents(cr, "abcdefghijklmnopqrstuvwxyz", &letters);
    double average = letters.x_advance / 26 / 100 * 0.89;
    double emHeight =
        font.height < 0 ? -font.height : font.height / (layout.ascent + layout.descent);
    if (average > 0 && emHeight > 0)
        return std::clamp(std::fabs(font.width) / (emHeight * average), 0.1, 10.0);
    return 1;
}

// Measures the face set on `cr`.
void MeasureFace(cairo_t* cr, const Font& font, TextLayout& layout) {
    cairo_set_font_size(cr, 100);
    cairo_font_extents_t unit;
    cairo_font_extents(cr, &unit);
    // Windows measures a cell by the face's Windows ascent and descent: 0.88 to 0.92 em and
    // 0.21 to 0.22 em for its common faces. The faces that stand in for them here report other
    // values (0.69 to 0.93, 0.24 to 0.32), which would misplace text aligned by its top or
    // bottom and misjudge heights given as cells; we keep them within Windows' range.
    layout.ascent = std::clamp(unit.ascent / 100, 0.88, 1.0);
    layout.descent = std::clamp(unit.descent / 100, 0.2, 0.25);
    layout.widthScale = WidthScale(cr, font, layout);
}

// In the advanced graphics mode the glyphs follow the world transform, mirrored upright where
// the page transform turns y up.
void AdvancedAxes(const Font& font, const Affine& m, const Affine& page, double theta,
                  TextLayout& layout) {
    double flip = page.d < 0 ? -1 : 1;
    PointD u{std::cos(theta), -flip * std::sin(theta)};
    PointD v{std::sin(theta), flip * std::cos(theta)};
    layout.along = Scale(m.ApplyLinear(u), layout.em);
    layout.up = Scale(m.ApplyLinear(v), layout.em);
    layout.advanceX = m.ApplyLinear(u);
    layout.advanceY = m.ApplyLinear(v);
    if (font.height == 0) {
        layout.along = Scale(PointD{std::cos(theta), -std::sin(theta)}, layout.emRaster);
        layout.up = Scale(PointD{std::sin(theta), std::cos(theta)}, layout.emRaster);
    }
}

// In the compatible mode the glyphs stay upright and only their sizes follow the transform. The
// angle is counterclockwise on the screen where logical y runs down, as it does there; where the
// page turns y up, GDI turns the line the other way, so that a chart's vertical axis title,
// written at 270 degrees in a y-up window, reads upwards from its reference point.
void CompatibleAxes(const Affine& m, const Affine& page, double theta, TextLayout& layout) {
    double flip = page.d < 0 ? -1 : 1;
    PointD u{std::cos(theta), -flip * std::sin(theta)};
    PointD v{flip * std::sin(theta), std::cos(theta)};
    layout.along = Scale(u, layout.emRaster);
    layout.up = Scale(v, layout.emRaster);
    layout.advanceX = Scale(u, std::hypot(m.a, m.b));
    layout.advanceY = Scale(v, std::hypot(m.c, m.d));
}

// Sets the glyphs' axes and the line's advances; false when the glyphs would be too small, too
// large or not finite to draw.
bool SetAxes(const TextRun& run, const Font& font, const Affine& m, const Affine& page,
             TextLayout& layout) {
    double theta = font.escapement / 10.0 * std::numbers::pi / 180;
    if (run.graphicsMode == gdi::GM_ADVANCED)
        AdvancedAxes(font, m, page, theta, layout);
    else
        CompatibleAxes(m, page, theta, layout);
    layout.along = Scale(layout.along, layout.widthScale);
    const PointD& along = layout.along;
    const PointD& up = layout.up;
    layout.glyphSize = std::hypot(up.x, up.y);
    if (!(layout.glyphSize >= 0.5) || !std::isfinite(along.x + along.y + up.x + up.y))
        return false;
    // FreeType cannot size a face beyond 65535 pixels, and cairo 1.16 loses memory when it
    // fails to; glyphs four times the largest picture show nothing worth the risk.
    return std::max(layout.glyphSize, std::hypot(along.x, along.y)) <= 16384;
}

// Sets the font matrix of the axes on `cr` and holds the scaled font it gives; false when cairo
// cannot make it.
bool ScaleFont(cairo_t* cr, TextLayout& layout) {
    cairo_matrix_t fm{layout.along.x, layout.along.y, layout.up.x, layout.up.y, 0, 0};
    cairo_set_font_matrix(cr, &fm);
    layout.font.reset(cairo_scaled_font_reference(cairo_get_scaled_font(cr)));
    return cairo_scaled_font_status(layout.font.get()) == CAIRO_STATUS_SUCCESS;
}

// Appends the glyphs of `c` placed at `pen`; their advance, or nothing when the font gives
// no glyph for it.
std::optional<PointD> AppendGlyphs(cairo_scaled_font_t* scaled, char32_t c, PointD pen,
                                   std::vector<cairo_glyph_t>& glyphs) {
    std::string utf8;
    AppendUtf8(utf8, c);
    cairo_glyph_t* found = nullptr;
    int count = 0;
    if (cairo_scaled_font_text_to_glyphs(scaled, pen.x, pen.y, utf8.data(),
                                         static_cast<int>(utf8.size()), &found, &count, nullptr,
                                         nullptr, nullptr) != CAIRO_STATUS_SUCCESS ||
        !found)
        return std::nullopt;
    glyphs.insert(glyphs.end(), found, found + count);
    std::optional<PointD> advance;
    if (count > 0) {
        cairo_text_extents_t te;
        cairo_scaled_font_glyph_extents(scaled, found, count, &te);
        advance = PointD{te.x_advance, te.y_advance};
    }
    cairo_glyph_free(found);
    return advance;
}

// The advance after character `i` of the run: the one the record gives, else the glyphs' own
// (`measured`) with the extra character spacing, which a character of no glyph (`none`) gets
// too.
PointD AdvanceAfter(const TextRun& run, std::size_t i, const TextLayout& layout,
                    std::optional<PointD> measured, bool none, PointD extra) {
    bool pdy = (run.options & gdi::ETO_PDY) != 0;
    std::size_t step = pdy ? 2 : 1;
    PointD advance = measured.value_or(PointD{0, 0});
    if (run.dx.size() >= (i + 1) * step) {
        advance = Scale(layout.advanceX, run.dx[i * step]);
        if (pdy)
            advance = Add(advance, Scale(layout.advanceY, run.dx[i * step + 1]));
    } else if (measured || none) {
        advance = Add(advance, extra);
    }
    if (!std::isfinite(advance.x) || !std::isfinite(advance.y))
        return {0, 0};
    return advance;
}

// Lays the glyphs of the run out from the origin.
void LayOutGlyphs(const TextRun& run, const Font& font, double charExtra, TextLayout& layout) {
    layout.glyphs.reserve(run.text.size());
    bool glyphIndexes = (run.options & gdi::ETO_GLYPH_INDEX) != 0;
    PointD extra = Scale(layout.advanceX, charExtra);
    PointD pen{0, 0};
    for (std::size_t i = 0; i < run.text.size(); ++i) {
        char32_t c = glyphIndexes ? FromGlyphIndex(run.text[i], font.charset) : run.text[i];
        std::optional<PointD> measured;
        if (c != 0 && c <= 0x10FFFF)
            measured = AppendGlyphs(layout.font.get(), c, pen, layout.glyphs);
        pen = Add(pen, AdvanceAfter(run, i, layout, measured, c == 0, extra));
        pen = ShapeBuilder::Clamp(pen);
    }
    layout.advance = pen;
}

// The start of a line `advance` long whose reference point is `reference`, by the horizontal
// alignment.
PointD AlignedStart(PointD reference, PointD advance, std::uint32_t align) {
    switch (align & gdi::TA_HMASK) {
        case gdi::TA_RIGHT:
            return {reference.x - advance.x, reference.y - advance.y};
        case gdi::TA_CENTER:
            return {reference.x - advance.x / 2, reference.y - advance.y / 2};
        default:
            return reference;
    }
}

// Where a line that updates the current position leaves it: at the line's end, at its start
// when aligned right, and at the reference point when centred.
PointD PositionAfter(PointD reference, PointD start, PointD advance, std::uint32_t align) {
    switch (align & gdi::TA_HMASK) {
        case gdi::TA_RIGHT:
            return start;
        case gdi::TA_CENTER:
            return reference;
        default:
            return Add(start, advance);
    }
}

// The start on the baseline of a line whose alignment point is `start`, by the vertical
// alignment.
PointD BaselineStart(PointD start, const TextLayout& layout, std::uint32_t align) {
    switch (align & gdi::TA_VMASK) {
        case gdi::TA_BASELINE:
            return start;
        case gdi::TA_BOTTOM:
            return Add(start, Scale(layout.up, -layout.descent));
        default:
            return Add(start, Scale(layout.up, layout.ascent));
    }
}

// The cell of a line: from its start to its end, from the ascent above the baseline to the
// descent below it.
DevicePath TextCell(const TextLayout& layout) {
    PointD origin = layout.origin;
    PointD end = Add(origin, layout.advance);
    DevicePath cell;
    ShapeBuilder builder(cell, Affine{});
    builder.MoveTo(Add(origin, Scale(layout.up, -layout.ascent)));
    builder.LineTo(Add(end, Scale(layout.up, -layout.ascent)));
    builder.LineTo(Add(end, Scale(layout.up, layout.descent)));
    builder.LineTo(Add(origin, Scale(layout.up, layout.descent)));
    builder.Close();
    return cell;
}

// Clips `cr` to the logical rectangle `rect`, carried by `m`.
void ClipToRect(cairo_t* cr, const RectD& rect, const Affine& m) {
    DevicePath box;
    ShapeBuilder(box, m).Rectangle(rect.Normalized());
    cairo_new_path(cr);
    box.Emit(cr);
    cairo_clip(cr);
}

// Fills `shape` on `cr` in `color`.
void FillIn(cairo_t* cr, const DevicePath& shape, Color color) {
    cairo_new_path(cr);
    shape.Emit(cr);
    cairo_set_source_rgb(cr, color.r / 255.0, color.g / 255.0, color.b / 255.0);
    cairo_fill(cr);
}

// Shows the glyphs of a line in `color`, which stays the source for its rules. cairo keeps an
// image of every glyph it shows, for as long as the scaled font lives, and does so up to glyphs
// of 10240 pixels: glyphs larger than kLargestCachedGlyph, or once the budget's store of glyph
// pixels is spent, are filled as outlines instead, which costs no memory beyond their path.
void ShowGlyphs(cairo_t* cr, const TextLayout& layout, Color color, WorkBudget& budget) {
    constexpr double kLargestCachedGlyph = 256;
    cairo_set_source_rgb(cr, color.r / 255.0, color.g / 255.0, color.b / 255.0);
    cairo_set_scaled_font(cr, layout.font.get());
    if (layout.glyphs.empty())
        return;
    const auto count = static_cast<int>(layout.glyphs.size());
    const double side = std::max(layout.glyphSize, std::hypot(layout.along.x, layout.along.y));
    if (side <= kLargestCachedGlyph &&
        budget.ReserveGlyphPixels(static_cast<std::size_t>(side * side) * layout.glyphs.size())) {
        cairo_show_glyphs(cr, layout.glyphs.data(), count);
        return;
    }
    // Outlines wind one way, so that glyphs that overlap fill their union.
    cairo_new_path(cr);
    cairo_glyph_path(cr, layout.glyphs.data(), count);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
}

// An underline or strike-out along the line, `offset` ems below the baseline.
void DrawRule(cairo_t* cr, const TextLayout& layout, double offset) {
    double thickness = std::max(1.0, layout.glyphSize * 0.06);
    PointD end = Add(layout.origin, layout.advance);
    cairo_new_path(cr);
    PointD a = Add(layout.origin, Scale(layout.up, offset)), b = Add(end, Scale(layout.up, offset));
    cairo_move_to(cr, a.x, a.y);
    cairo_line_to(cr, b.x, b.y);
    cairo_set_line_width(cr, thickness);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_stroke(cr);
}

}  // namespace

void MetafileCanvas::Text(const TextRun& run) {
    if (Exhausted())
        return;
    const Font& font = state_.font;
    Affine m = LogicalToRaster();
    // The opaque rectangle is filled whatever the text.
    if ((run.options & gdi::ETO_OPAQUE) && run.hasRect && !inPath_)
        FillTextBox(run, m);
    if (run.text.empty())
        return;
    // Laying out a glyph costs about as much as filling a thousand pixels, whatever its size.
    if (!budget_.Spend(1000.0 * static_cast<double>(run.text.size())))
        return;
    if (!SelectTextFace(font))
        return;
    TextLayout layout;
    MeasureFace(cr_, font, layout);
    if (!SizeEm(font, m, layout) || !SetAxes(run, font, m, PageTransform(), layout) ||
        !ScaleFont(cr_, layout))
        return;
    LayOutGlyphs(run, font, state_.charExtra, layout);
    PlaceTextLine(run, m, layout);
    if (inPath_) {
        TextToPath(layout.font.get(), layout.glyphs);
        return;
    }
    DrawTextLine(run, m, layout);
}

void MetafileCanvas::FillTextBox(const TextRun& run, const Affine& m) {
    DevicePath box;
    ShapeBuilder(box, m).Rectangle(run.rect.Normalized());
    Brush fill;
    fill.color = state_.bkColor;
    int rop2 = state_.rop2;
    state_.rop2 = gdi::R2_COPYPEN;
    FillShape(box, fill, true);
    state_.rop2 = rop2;
}

bool MetafileCanvas::SelectTextFace(const Font& font) {
    cairo_font_slant_t slant = font.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL;
    cairo_font_weight_t weight =
        font.weight >= 600 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL;
    cairo_font_face_t* face = FaceFor(Family(font), slant, weight, newFacesLeft_);
    bool usable = cairo_font_face_status(face) == CAIRO_STATUS_SUCCESS;
    if (usable)
        cairo_set_font_face(cr_, face);
    cairo_font_face_destroy(face);
    return usable;
}

bool MetafileCanvas::SizeEm(const Font& font, const Affine& m, TextLayout& layout) const {
    // The em in logical units: a negative height is the em, a positive one the whole cell.
    double em = std::fabs(font.height);
    if (font.height > 0)
        em /= layout.ascent + layout.descent;
    double yScale = std::hypot(m.c, m.d);
    double emRaster = em * yScale;
    if (font.height == 0) {
        // The default font: 12 points on the device.
        emRaster =
            12.0 / 72 * 25.4 * pixelsPerMm_.y * std::hypot(deviceToRaster_.c, deviceToRaster_.d);
        em = yScale > 0 ? emRaster / yScale : 0;
    }
    if (!std::isfinite(emRaster) || emRaster <= 0)
        return false;
    layout.em = em;
    layout.emRaster = std::min(emRaster, 20000.0);
    return true;
}

void MetafileCanvas::PlaceTextLine(const TextRun& run, const Affine& m, TextLayout& layout) {
    std::uint32_t align = state_.textAlign;
    bool updateCp = (align & gdi::TA_UPDATECP) != 0;
    PointD reference = ShapeBuilder::Clamp(m.Apply(updateCp ? state_.position : run.reference));
    PointD start = AlignedStart(reference, layout.advance, align);
    if (updateCp) {
        PointD next = m.Inverted().Apply(PositionAfter(reference, start, layout.advance, align));
        if (std::isfinite(next.x) && std::isfinite(next.y))
            state_.position = next;
    }
    layout.origin = BaselineStart(start, layout, align);
    for (cairo_glyph_t& g : layout.glyphs) {
        g.x += layout.origin.x;
        g.y += layout.origin.y;
    }
}

void MetafileCanvas::DrawTextLine(const TextRun& run, const Affine& m, const TextLayout& layout) {
    DevicePath cell = TextCell(layout);
    double cost = static_cast<double>(layout.glyphs.size()) *
                  std::min(layout.glyphSize * layout.glyphSize, 1.0e7);
    if (!Prepare(cell.Bounds(), cost))
        return;
    cairo_save(cr_);
    if ((run.options & gdi::ETO_CLIPPED) && run.hasRect)
        ClipToRect(cr_, run.rect, m);
    if (state_.bkMode == gdi::OPAQUE && !(run.options & gdi::ETO_OPAQUE))
        FillIn(cr_, cell, state_.bkColor);
    ShowGlyphs(cr_, layout, state_.textColor, budget_);
    if (state_.font.underline)
        DrawRule(cr_, layout, 0.12);
    if (state_.font.strikeOut)
        DrawRule(cr_, layout, -0.28);
    cairo_restore(cr_);
    cairo_new_path(cr_);
}

void MetafileCanvas::TextToPath(cairo_scaled_font_t* font,
                                const std::vector<cairo_glyph_t>& glyphs) {
    if (glyphs.empty())
        return;
    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_set_scaled_font(cr_, font);
    cairo_glyph_path(cr_, glyphs.data(), static_cast<int>(glyphs.size()));
    cairo_path_t* outline = cairo_copy_path(cr_);
    cairo_new_path(cr_);
    cairo_restore(cr_);
    if (!outline)
        return;
    if (outline->status == CAIRO_STATUS_SUCCESS) {
        for (int i = 0; i < outline->num_data; i += outline->data[i].header.length) {
            const cairo_path_data_t* d = &outline->data[i];
            switch (d->header.type) {
                case CAIRO_PATH_MOVE_TO:
                    path_.MoveTo({d[1].point.x, d[1].point.y});
                    break;
                case CAIRO_PATH_LINE_TO:
                    path_.LineTo({d[1].point.x, d[1].point.y});
                    break;
                case CAIRO_PATH_CURVE_TO:
                    path_.CurveTo({d[1].point.x, d[1].point.y}, {d[2].point.x, d[2].point.y},
                                  {d[3].point.x, d[3].point.y});
                    break;
                case CAIRO_PATH_CLOSE_PATH:
                    path_.Close();
                    break;
            }
            if (d->header.length <= 0)
                break;
        }
    }
    cairo_path_destroy(outline);
}

}  // namespace scenara::picture::mf
