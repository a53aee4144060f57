#pragma once

#include "output/report/report_template.h"

#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <vector>

namespace output {

// A prepared report: pages of positioned primitives, in millimetres from the page's top left corner.
// Every renderer (screen, printer, PDF, HTML, RTF) draws from this and nothing else.

// One line of text, already broken and evaluated: renderers draw it as it stands.
struct TextLine {
    QRectF rect;
    QString text;
    TextFont font;
    Qt::Alignment alignment = Qt::AlignLeft; // horizontal only; the line is centred vertically in rect
    bool rightToLeft = false;
    QString objectName;
    bool paragraphEnd = true;             // the last line of its paragraph; the rest wrapped
    BandKind band = BandKind::MasterData; // where it came from: exports keep headers and footers apart
    // The whitespace the wrap after this line took from its end, which a reflowing export puts back;
    // empty where the wrap fell inside a word (after a hyphen or a slash, in a long reference).
    QString wrapSpace;
};

struct FrameShape {
    QRectF rect;
    double cornerRadius = 0.0;
    double lineWidth = 0.3;
};

struct Page {
    QSizeF size;                    // mm
    std::vector<FrameShape> frames; // drawn first, under the text
    std::vector<TextLine> lines;    // in reading order
};

struct ReportPages {
    std::vector<Page> pages;
    QStringList errors; // faults met while preparing; the pages hold what could be prepared
};

// Layout resolution: text is measured with fonts sized in dots of this many per inch.
inline constexpr double layoutDpi = 600.0;

// The font a renderer draws `textFont` with: its family first, then the fallbacks, sized in pixels at `dpi`.
[[nodiscard]] QFont fontFor(const TextFont& textFont, double dpi);

} // namespace output
