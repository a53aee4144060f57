#pragma once

#include "output/report/page_model.h"

#include <QString>

class QPainter;

namespace output {

// Draws `page` with its top left corner at the painter's origin, `pixelsPerMm` device pixels to the
// millimetre. Occurrences of `highlight` (any case) are marked. The page background is not painted.
void paintPage(QPainter& painter, const Page& page, double pixelsPerMm, const QString& highlight = {});

// Where `needle` occurs in the pages (any case): page index and line index, in reading order.
struct TextMatch {
    int page = 0;
    int line = 0;
};
[[nodiscard]] std::vector<TextMatch> findText(const ReportPages& pages, const QString& needle);

} // namespace output
