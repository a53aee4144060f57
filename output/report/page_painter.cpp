#include "output/report/page_painter.h"

#include "output/report/silent_font.h"

#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace output {
namespace {

constexpr double dotsPerMm = layoutDpi / 25.4;

QRectF toDots(const QRectF& mm) {
    return QRectF(mm.x() * dotsPerMm, mm.y() * dotsPerMm, mm.width() * dotsPerMm, mm.height() * dotsPerMm);
}

QTextOption lineOption(const TextLine& line) {
    QTextOption option(line.alignment | Qt::AlignVCenter);
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(line.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    return option;
}

// Marks each occurrence of `needle` in the line with the same shaping the text is drawn with.
void paintHighlight(QPainter& painter, const TextLine& line, const QRectF& rect, const QFont& font,
                    const QString& needle) {
    if (needle.isEmpty() || !line.text.contains(needle, Qt::CaseInsensitive))
        return;
    QTextLayout layout(line.text, font);
    QTextOption option = lineOption(line);
    option.setAlignment(line.alignment);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine textLine = layout.createLine();
    textLine.setLineWidth(rect.width());
    layout.endLayout();
    const double top = rect.top() + (rect.height() - textLine.height()) / 2.0;
    for (auto at = line.text.indexOf(needle, 0, Qt::CaseInsensitive); at >= 0;
         at = line.text.indexOf(needle, at + 1, Qt::CaseInsensitive)) {
        const double a = textLine.cursorToX(static_cast<int>(at));
        const double b = textLine.cursorToX(static_cast<int>(at + needle.size()));
        painter.fillRect(QRectF(rect.left() + std::min(a, b), top, std::abs(b - a), textLine.height()),
                         QColor(255, 230, 0, 160));
    }
}

// One laid out line of `text` in the shaping and alignment the line is drawn with.
struct LaidOutLine {
    QTextLayout layout;
    QTextLine line;
};
void layOut(LaidOutLine& out, const TextLine& line, const QString& text, const QFont& font, double width) {
    out.layout.setText(text);
    out.layout.setFont(font);
    QTextOption option = lineOption(line);
    option.setAlignment(line.alignment);
    out.layout.setTextOption(option);
    out.layout.beginLayout();
    out.line = out.layout.createLine();
    out.line.setLineWidth(width);
    out.layout.endLayout();
}

void paintSearchableLine(QPainter& painter, const TextLine& line, const QRectF& rect, const QFont& font) {
    LaidOutLine shown;
    layOut(shown, line, line.text, font, rect.width());
    const QPointF origin(rect.left(), rect.top() + (rect.height() - shown.line.height()) / 2.0);
    // The shaped glyphs through a copy of their font that maps back to no text; as outlines where the
    // font cannot be copied.
    painter.setPen(Qt::black);
    for (QGlyphRun run : shown.layout.glyphRuns()) {
        const QRawFont raw = run.rawFont();
        if (const QRawFont silent = silentCopy(raw); silent.isValid()) {
            run.setRawFont(silent);
            painter.drawGlyphRun(origin, run);
            continue;
        }
        QPainterPath outlines;
        const auto glyphs = run.glyphIndexes();
        const auto positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size(); ++i)
            outlines.addPath(raw.pathForGlyph(glyphs[i]).translated(origin + positions[i]));
        painter.fillPath(outlines, Qt::black);
    }

    // Under the outlines, each character as typed: the font's own glyph for its code, which the PDF
    // maps back to that code, transparent and stretched over the place the character was drawn. They
    // go out from left to right, as readers expect to meet the glyphs of a line.
    struct Typed {
        double left;
        double width;
        QRawFont font;
        quint32 glyph;
        double advance;
        double shownLeft; // the drawn glyphs' extent, shared by the characters of a ligature
        double shownRight;
    };
    std::vector<Typed> typed;
    bool previousRightToLeft = false;
    qsizetype sharing = 0; // characters before this one drawn by the same glyphs (a ligature)
    for (qsizetype at = 0; at < line.text.size();) {
        const int length = line.text[at].isHighSurrogate() && at + 1 < line.text.size() ? 2 : 1;
        const QString character = line.text.mid(at, length);
        const int from = static_cast<int>(at);
        at += length;
        // Vowel marks are left out: readers split words around glyphs of no width, and a search is
        // typed without them.
        if (character.front().isSpace() || character.front().isMark() ||
            character.front().category() == QChar::Other_Format)
            continue;
        const auto runs = shown.line.glyphRuns(from, length);
        if (runs.isEmpty())
            continue;
        double left = std::numeric_limits<double>::max();
        double right = std::numeric_limits<double>::lowest();
        for (const QGlyphRun& run : runs) {
            const auto indexes = run.glyphIndexes();
            const auto advances = run.rawFont().advancesForGlyphIndexes(indexes);
            const auto positions = run.positions();
            for (qsizetype i = 0; i < indexes.size(); ++i) {
                left = std::min(left, positions[i].x());
                right = std::max(right, positions[i].x() + advances[i].x());
            }
        }
        const QRawFont raw = runs.front().rawFont();
        const auto glyphs = raw.glyphIndexesForString(character);
        if (glyphs.size() != 1 || glyphs.front() == 0 || right < left)
            continue;
        const bool rightToLeft = runs.front().isRightToLeft();
        // A ligature's glyph stands for several characters: each takes its share, in reading order.
        if (!typed.empty() && typed.back().shownLeft == left && typed.back().shownRight == right &&
            right > left && rightToLeft == previousRightToLeft)
            ++sharing;
        else
            sharing = 0;
        typed.push_back({left, right - left, raw, glyphs.front(),
                         raw.advancesForGlyphIndexes(glyphs).front().x(), left, right});
        if (sharing > 0) {
            const auto parts = static_cast<double>(sharing + 1);
            const double share = (right - left) / parts;
            for (qsizetype k = 0; k <= sharing; ++k) {
                Typed& t = typed[typed.size() - 1 - static_cast<size_t>(sharing - k)];
                const auto slot = static_cast<double>(rightToLeft ? sharing - k : k);
                t.left = left + slot * share;
                t.width = share;
            }
        }
        previousRightToLeft = rightToLeft;
    }
    std::stable_sort(typed.begin(), typed.end(),
                     [](const Typed& a, const Typed& b) { return a.left < b.left; });
    const double baseline = origin.y() + shown.line.ascent();
    painter.save();
    painter.setPen(QColor(0, 0, 0, 0));
    for (const Typed& t : typed) {
        QGlyphRun run;
        run.setRawFont(t.font);
        run.setGlyphIndexes({t.glyph});
        run.setPositions({QPointF(0, 0)});
        painter.save();
        painter.translate(origin.x() + t.left, baseline);
        if (t.width > 0 && t.advance > 0)
            painter.scale(t.width / t.advance, 1.0);
        painter.drawGlyphRun(QPointF(0, 0), run);
        painter.restore();
    }
    painter.restore();
}

} // namespace

void paintPage(QPainter& painter, const Page& page, double pixelsPerMm, const QString& highlight,
               TextLayer textLayer) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Drawn in layout dots, the resolution the lines were measured at, so they fit on every device.
    painter.scale(pixelsPerMm / dotsPerMm, pixelsPerMm / dotsPerMm);
    for (const auto& frame : page.frames) {
        painter.setPen(QPen(Qt::black, frame.lineWidth * dotsPerMm));
        painter.setBrush(Qt::NoBrush);
        const double r = frame.cornerRadius * dotsPerMm;
        painter.drawRoundedRect(toDots(frame.rect), r, r);
    }
    painter.setPen(Qt::black);
    for (const auto& line : page.lines) {
        const QRectF rect = toDots(line.rect);
        const QFont font = fontFor(line.font, layoutDpi);
        paintHighlight(painter, line, rect, font, highlight);
        if (textLayer == TextLayer::Searchable) {
            if (!line.text.isEmpty())
                paintSearchableLine(painter, line, rect, font);
            continue;
        }
        painter.setFont(font);
        painter.drawText(rect, line.text, lineOption(line));
    }
    painter.restore();
}

std::vector<TextMatch> findText(const ReportPages& pages, const QString& needle) {
    std::vector<TextMatch> matches;
    if (needle.isEmpty())
        return matches;
    for (size_t p = 0; p < pages.pages.size(); ++p) {
        const auto& lines = pages.pages[p].lines;
        for (size_t l = 0; l < lines.size(); ++l)
            if (lines[l].text.contains(needle, Qt::CaseInsensitive))
                matches.push_back({static_cast<int>(p), static_cast<int>(l)});
    }
    return matches;
}

} // namespace output
