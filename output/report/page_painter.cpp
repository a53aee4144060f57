#include "output/report/page_painter.h"

#include <QPainter>
#include <QTextLayout>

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

} // namespace

void paintPage(QPainter& painter, const Page& page, double pixelsPerMm, const QString& highlight) {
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
