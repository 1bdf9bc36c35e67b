/*
 * Finds a font at which texts fit a rectangle, and works out how far a label must keep its text
 * from controls lying over it. FittingFont steps the pixel size down and asks AllFit at each step.
 * AllFit measures each text as a whole and, only when there are controls to avoid, has LineRects
 * lay it out line by line. LabelClearance works on rectangles alone and needs no font.
 */
#include "platform/frontend/qt/TextFit.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace scenara {
namespace {

// A font set in points reports no pixel size, so it is worked out from the resolution: 9 points at
// 96 dots per inch give 9 * 96 / 72 = 12 pixels.
int PixelSize(const QFont& font) {
    if (font.pixelSize() > 0)
        return font.pixelSize();
    return static_cast<int>(std::lround(font.pointSizeF() * QFontMetricsF(font).fontDpi() / 72.0));
}

// Where each line of a text lies as Qt's text drawing breaks and places it in `area`.
std::vector<QRect> LineRects(const QFont& font, const QString& text, const QRect& area, int flags) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode((flags & Qt::TextWordWrap) ? QTextOption::WordWrap
                                                  : QTextOption::ManualWrap);
    layout.setTextOption(option);
    const qreal leading = QFontMetricsF(font).leading();
    std::vector<QRectF> lines;
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(area.width());
        // The leading goes above every line, the first included, and the sum is rounded up so that
        // each line starts on a whole pixel.
        height = std::ceil(height + leading);
        line.setPosition({0, height});
        height += line.height();
        lines.emplace_back(0, line.y(), line.naturalTextWidth(), line.height());
    }
    layout.endLayout();
    qreal top = area.top();
    if (flags & Qt::AlignVCenter)
        top += (area.height() - height) / 2;
    else if (flags & Qt::AlignBottom)
        top += area.height() - height;
    std::vector<QRect> placed;
    for (const QRectF& l : lines) {
        qreal left = area.left();
        if (flags & Qt::AlignHCenter)
            left += (area.width() - l.width()) / 2;
        else if (flags & Qt::AlignRight)
            left += area.width() - l.width();
        // Rounds outwards, so a line that covers part of a pixel counts as covering all of it.
        placed.push_back(QRectF(left, top + l.y(), l.width(), l.height()).toAlignedRect());
    }
    return placed;
}

bool AllFit(const QFont& font, const QStringList& texts, const QRect& area, int flags,
            const std::vector<QRect>& over) {
    const QFontMetrics metrics(font);
    return std::all_of(texts.begin(), texts.end(), [&](const QString& text) {
        // The result grows past `area` when the text is too large, so comparing the sizes is
        // enough.
        const QRect drawn = metrics.boundingRect(area, flags, text);
        if (drawn.width() > area.width() || drawn.height() > area.height())
            return false;
        if (over.empty())
            return true;
        for (const QRect& line : LineRects(font, text, area, flags))
            for (const QRect& r : over)
                if (line.intersects(r))
                    return false;
        return true;
    });
}

}  // namespace

int SmallestReadablePx(const QFont& font) {
    return static_cast<int>(std::lround(6.0 * QFontMetricsF(font).fontDpi() / 72.0));
}

QFont FittingFont(const QFont& base, const QStringList& texts, const QRect& area, int flags,
                  int smallestPx, const std::vector<QRect>& over) {
    if (AllFit(base, texts, area, flags, over))
        return base;
    QFont font = base;
    // From a base of 12 with a smallest of 8 this tries 11, 10 and 9; 8 is then taken below
    // without a test.
    for (int px = PixelSize(base) - 1; px > smallestPx; --px) {
        font.setPixelSize(px);
        if (AllFit(font, texts, area, flags, over))
            return font;
    }
    // A base already under the limit is not enlarged: 7 with a smallest of 8 stays 7.
    font.setPixelSize(std::min(smallestPx, PixelSize(base)));
    return font;
}

Clearance LabelClearance(const QRect& label, const std::vector<QRect>& over, bool centered) {
    Clearance c;
    int left = 0, top = 0, right = 0, bottom = 0;
    for (const QRect& r : over) {
        const QRect part = r & label;
        if (part.isEmpty())
            continue;
        // A control over the whole label meets both conditions and ends up as a top margin, the
        // first case tested. Several controls on one side give the widest margin, not the sum.
        const bool acrossWidth = part.left() == label.left() && part.right() == label.right();
        const bool acrossHeight = part.top() == label.top() && part.bottom() == label.bottom();
        if (acrossWidth && part.top() == label.top())
            top = std::max(top, part.height());
        else if (acrossWidth && part.bottom() == label.bottom())
            bottom = std::max(bottom, part.height());
        else if (acrossHeight && part.left() == label.left())
            left = std::max(left, part.width());
        else if (acrossHeight && part.right() == label.right())
            right = std::max(right, part.width());
        else
            c.around.push_back(part.translated(-label.topLeft()));
    }
    if (centered)
        left = right = std::max(left, right);
    c.margins = {left, top, right, bottom};
    return c;
}

}  // namespace scenara
