// Text output of the metafile device context, with cairo's own font selection (fontconfig
// finds the nearest installed face for a Windows face name).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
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
            cairo_toy_font_face_create(std::get<0>(key).c_str(), slant, weight);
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

void MetafileCanvas::Text(const TextRun& run) {
    if (Exhausted())
        return;
    const Font& font = state_.font;
    Affine m = LogicalToRaster();
    Affine page = PageTransform();
    bool advanced = run.graphicsMode == gdi::GM_ADVANCED;

    // The opaque rectangle is filled whatever the text.
    if ((run.options & gdi::ETO_OPAQUE) && run.hasRect && !inPath_) {
        DevicePath box;
        ShapeBuilder(box, m).Rectangle(run.rect.Normalized());
        Brush fill;
        fill.color = state_.bkColor;
        int rop2 = state_.rop2;
        state_.rop2 = gdi::R2_COPYPEN;
        FillShape(box, fill, true);
        state_.rop2 = rop2;
    }
    if (run.text.empty())
        return;
    // Laying out a glyph costs about as much as filling a thousand pixels, whatever its size.
    if (!budget_.Spend(1000.0 * static_cast<double>(run.text.size())))
        return;

    cairo_font_slant_t slant = font.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL;
    cairo_font_weight_t weight =
        font.weight >= 600 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL;
    cairo_font_face_t* face = FaceFor(Family(font), slant, weight, newFacesLeft_);
    bool usable = cairo_font_face_status(face) == CAIRO_STATUS_SUCCESS;
    if (usable)
        cairo_set_font_face(cr_, face);
    cairo_font_face_destroy(face);
    if (!usable)
        return;

    // The face's ascent and descent per em.
    cairo_set_font_size(cr_, 100);
    cairo_font_extents_t unit;
    cairo_font_extents(cr_, &unit);
    // Windows measures a cell by the face's Windows ascent and descent: 0.88 to 0.92 em and
    // 0.21 to 0.22 em for its common faces. The faces that stand in for them here report other
    // values (0.69 to 0.93, 0.24 to 0.32), which would misplace text aligned by its top or
    // bottom and misjudge heights given as cells; we keep them within Windows' range.
    double ascent = std::clamp(unit.ascent / 100, 0.88, 1.0);
    double descent = std::clamp(unit.descent / 100, 0.2, 0.25);
    // A width asks for glyphs as wide as that on average: Windows' average width of a face is
    // near 0.89 of the mean of its small letters.
    double widthScale = 1;
    if (font.width != 0 && font.height != 0) {
        cairo_text_extents_t letters;
        cairo_text_extents(cr_, "abcdefghijklmnopqrstuvwxyz", &letters);
        double average = letters.x_advance / 26 / 100 * 0.89;
        double emHeight = font.height < 0 ? -font.height : font.height / (ascent + descent);
        if (average > 0 && emHeight > 0)
            widthScale = std::clamp(std::fabs(font.width) / (emHeight * average), 0.1, 10.0);
    }

    // The em in logical units: a negative height is the em, a positive one the whole cell.
    double em = std::fabs(font.height);
    if (font.height > 0)
        em /= ascent + descent;
    double yScale = std::hypot(m.c, m.d), xScale = std::hypot(m.a, m.b);
    double emRaster = em * yScale;
    if (font.height == 0) {
        // The default font: 12 points on the device.
        emRaster =
            12.0 / 72 * 25.4 * pixelsPerMm_.y * std::hypot(deviceToRaster_.c, deviceToRaster_.d);
        em = yScale > 0 ? emRaster / yScale : 0;
    }
    if (!std::isfinite(emRaster) || emRaster <= 0)
        return;
    emRaster = std::min(emRaster, 20000.0);

    double theta = font.escapement / 10.0 * std::numbers::pi / 180;
    PointD along, up;           // the glyph's x and y axes in raster space, per em
    PointD advanceX, advanceY;  // raster vectors of one logical unit along and across the line
    if (advanced) {
        double flip = page.d < 0 ? -1 : 1;
        PointD u{std::cos(theta), -flip * std::sin(theta)};
        PointD v{std::sin(theta), flip * std::cos(theta)};
        along = Scale(m.ApplyLinear(u), em);
        up = Scale(m.ApplyLinear(v), em);
        advanceX = m.ApplyLinear(u);
        advanceY = m.ApplyLinear(v);
        if (font.height == 0) {
            along = Scale(PointD{std::cos(theta), -std::sin(theta)}, emRaster);
            up = Scale(PointD{std::sin(theta), std::cos(theta)}, emRaster);
        }
    } else {
        PointD u{std::cos(theta), -std::sin(theta)};
        PointD v{std::sin(theta), std::cos(theta)};
        along = Scale(u, emRaster);
        up = Scale(v, emRaster);
        advanceX = Scale(u, xScale);
        advanceY = Scale(v, yScale);
    }
    along = Scale(along, widthScale);
    double glyphSize = std::hypot(up.x, up.y);
    if (!(glyphSize >= 0.5) || !std::isfinite(along.x + along.y + up.x + up.y))
        return;
    // FreeType cannot size a face beyond 65535 pixels, and cairo 1.16 loses memory when it
    // fails to; glyphs four times the largest picture show nothing worth the risk.
    if (std::max(glyphSize, std::hypot(along.x, along.y)) > 16384)
        return;

    cairo_matrix_t fm{along.x, along.y, up.x, up.y, 0, 0};
    cairo_set_font_matrix(cr_, &fm);
    // Our own reference: the context may be replaced before the glyphs are shown.
    std::unique_ptr<cairo_scaled_font_t, void (*)(cairo_scaled_font_t*)> held(
        cairo_scaled_font_reference(cairo_get_scaled_font(cr_)), cairo_scaled_font_destroy);
    cairo_scaled_font_t* scaled = held.get();
    if (cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS)
        return;

    // Lay the glyphs out from the origin.
    std::vector<cairo_glyph_t> glyphs;
    glyphs.reserve(run.text.size());
    PointD pen{0, 0};
    bool pdy = (run.options & gdi::ETO_PDY) != 0;
    std::size_t step = pdy ? 2 : 1;
    bool glyphIndexes = (run.options & gdi::ETO_GLYPH_INDEX) != 0;
    PointD extra = Scale(advanceX, state_.charExtra);
    std::string utf8;
    for (std::size_t i = 0; i < run.text.size(); ++i) {
        char32_t c = glyphIndexes ? FromGlyphIndex(run.text[i], font.charset) : run.text[i];
        PointD advance{0, 0};
        bool measured = false;
        if (c != 0 && c <= 0x10FFFF) {
            utf8.clear();
            AppendUtf8(utf8, c);
            cairo_glyph_t* found = nullptr;
            int count = 0;
            if (cairo_scaled_font_text_to_glyphs(
                    scaled, pen.x, pen.y, utf8.data(), static_cast<int>(utf8.size()), &found,
                    &count, nullptr, nullptr, nullptr) == CAIRO_STATUS_SUCCESS &&
                found) {
                for (int g = 0; g < count; ++g) glyphs.push_back(found[g]);
                if (count > 0) {
                    cairo_text_extents_t te;
                    cairo_scaled_font_glyph_extents(scaled, found, count, &te);
                    advance = {te.x_advance, te.y_advance};
                    measured = true;
                }
                cairo_glyph_free(found);
            }
        }
        if (run.dx.size() >= (i + 1) * step) {
            advance = Scale(advanceX, run.dx[i * step]);
            if (pdy)
                advance = Add(advance, Scale(advanceY, run.dx[i * step + 1]));
        } else if (measured || c == 0) {
            advance = Add(advance, extra);
        }
        if (!std::isfinite(advance.x) || !std::isfinite(advance.y))
            advance = {0, 0};
        pen = Add(pen, advance);
        pen = ShapeBuilder::Clamp(pen);
    }

    // Place the line by the alignment.
    std::uint32_t align = state_.textAlign;
    bool updateCp = (align & gdi::TA_UPDATECP) != 0;
    PointD reference = ShapeBuilder::Clamp(m.Apply(updateCp ? state_.position : run.reference));
    PointD origin = reference;
    switch (align & gdi::TA_HMASK) {
        case gdi::TA_RIGHT:
            origin = {reference.x - pen.x, reference.y - pen.y};
            break;
        case gdi::TA_CENTER:
            origin = {reference.x - pen.x / 2, reference.y - pen.y / 2};
            break;
        default:
            break;
    }
    if (updateCp) {
        PointD next = (align & gdi::TA_HMASK) == gdi::TA_RIGHT    ? origin
                      : (align & gdi::TA_HMASK) == gdi::TA_CENTER ? reference
                                                                  : Add(origin, pen);
        PointD logical = m.Inverted().Apply(next);
        if (std::isfinite(logical.x) && std::isfinite(logical.y))
            state_.position = logical;
    }
    switch (align & gdi::TA_VMASK) {
        case gdi::TA_BASELINE:
            break;
        case gdi::TA_BOTTOM:
            origin = Add(origin, Scale(up, -descent));
            break;
        default:
            origin = Add(origin, Scale(up, ascent));
            break;
    }
    for (cairo_glyph_t& g : glyphs) {
        g.x += origin.x;
        g.y += origin.y;
    }

    if (inPath_) {
        TextToPath(scaled, glyphs);
        return;
    }

    PointD end = Add(origin, pen);
    DevicePath cell;
    ShapeBuilder cellBuilder(cell, Affine{});
    cellBuilder.MoveTo(Add(origin, Scale(up, -ascent)));
    cellBuilder.LineTo(Add(end, Scale(up, -ascent)));
    cellBuilder.LineTo(Add(end, Scale(up, descent)));
    cellBuilder.LineTo(Add(origin, Scale(up, descent)));
    cellBuilder.Close();
    double cost = static_cast<double>(glyphs.size()) * std::min(glyphSize * glyphSize, 1.0e7);
    if (!Prepare(cell.Bounds(), cost))
        return;

    cairo_save(cr_);
    if ((run.options & gdi::ETO_CLIPPED) && run.hasRect) {
        DevicePath box;
        ShapeBuilder(box, m).Rectangle(run.rect.Normalized());
        cairo_new_path(cr_);
        box.Emit(cr_);
        cairo_clip(cr_);
    }
    if (state_.bkMode == gdi::OPAQUE && !(run.options & gdi::ETO_OPAQUE)) {
        cairo_new_path(cr_);
        cell.Emit(cr_);
        cairo_set_source_rgb(cr_, state_.bkColor.r / 255.0, state_.bkColor.g / 255.0,
                             state_.bkColor.b / 255.0);
        cairo_fill(cr_);
    }
    const Color& tc = state_.textColor;
    cairo_set_source_rgb(cr_, tc.r / 255.0, tc.g / 255.0, tc.b / 255.0);
    cairo_set_scaled_font(cr_, scaled);
    if (!glyphs.empty())
        cairo_show_glyphs(cr_, glyphs.data(), static_cast<int>(glyphs.size()));
    double thickness = std::max(1.0, glyphSize * 0.06);
    auto rule = [&](double offset) {
        cairo_new_path(cr_);
        PointD a = Add(origin, Scale(up, offset)), b = Add(end, Scale(up, offset));
        cairo_move_to(cr_, a.x, a.y);
        cairo_line_to(cr_, b.x, b.y);
        cairo_set_line_width(cr_, thickness);
        cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
        cairo_stroke(cr_);
    };
    if (font.underline)
        rule(0.12);
    if (font.strikeOut)
        rule(-0.28);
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
