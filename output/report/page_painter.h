#pragma once

#include "output/report/page_model.h"

#include <QString>

class QPainter;

namespace output {

// How text reaches the device. `Searchable` is for PDF files: the shaped glyphs are drawn as outlines and
// an invisible layer underneath holds the text as typed, so readers extract letters in logical order
// rather than the font's presentation forms and ligatures.
enum class TextLayer { Drawn, Searchable };

// Draws `page` with its top left corner at the painter's origin, `pixelsPerMm` device pixels to the
// millimetre. Occurrences of `highlight` (any case) are marked. The page background is not painted.
void paintPage(QPainter& painter, const Page& page, double pixelsPerMm, const QString& highlight = {},
               TextLayer textLayer = TextLayer::Drawn);

// Where `needle` occurs in the pages (any case): page index and line index, in reading order.
struct TextMatch {
    int page = 0;
    int line = 0;
};
[[nodiscard]] std::vector<TextMatch> findText(const ReportPages& pages, const QString& needle);

} // namespace output
