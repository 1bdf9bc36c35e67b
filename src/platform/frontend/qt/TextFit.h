#pragma once

#include <QFont>
#include <QMargins>
#include <QRect>
#include <QStringList>

#include <vector>

namespace scenara {

// The smallest font size, in pixels, that a caption is made smaller to: 6 points, the size of
// small print (8 pixels at 96 dots per inch). A text that does not fit even then is drawn at it.
int SmallestReadablePx(const QFont& font);

// The font in which each of `texts`, drawn with `flags` (Qt::AlignmentFlag and Qt::TextFlag)
// into `area`, lies whole inside it with none of its lines over any of `over`: `base` itself when
// they fit at its size, else the largest smaller size of the same family at which they do, but
// never below `smallestPx`.
QFont FittingFont(const QFont& base, const QStringList& texts, const QRect& area, int flags,
                  int smallestPx, const std::vector<QRect>& over = {});

// How a label keeps its text clear of the controls that lie over it (`over`, in the label's
// coordinates): a control across the whole of one side is cleared by a margin on that side (a
// centred label is cleared alike on its left and right, so that its text stays centred); the
// text's lines go around the others.
struct Clearance {
    QMargins margins;
    std::vector<QRect> around;
};
Clearance LabelClearance(const QRect& label, const std::vector<QRect>& over, bool centered);

}  // namespace scenara
