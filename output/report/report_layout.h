#pragma once

#include "output/report/data_source.h"
#include "output/report/page_model.h"
#include "output/report/report_template.h"

#include <QDateTime>
#include <QHash>
#include <vector>

namespace output {

// Lays the template's bands out on pages: the report title once, page headers and footers on every
// page, the master data band once per row of its data source, growing with its text and breaking
// across pages. Unknown expressions, data sources and fields are listed in the result's errors;
// `variables` answer [Name] and a rich text's bare field name. Needs a QGuiApplication (fonts are
// measured).
[[nodiscard]] ReportPages layoutReport(const ReportTemplate& reportTemplate,
                                       const std::vector<const ReportDataSource*>& sources,
                                       const QDateTime& printTime, const ReportVariables& variables = {});

// Height in mm of the caption strip the designer shows above each band; it takes no room on paper.
inline constexpr double designCaptionHeight = 4.5;

// The template as the designer shows it: one page with the bands stacked under their caption strips,
// each object showing its own text (expressions as written, a rich text as [field]) within its box.
// The page grows when the bands need more room than the paper has. Needs a QGuiApplication.
struct DesignPage {
    Page page;
    std::vector<double> bandTops; // where each band starts, in mm from the page's top edge
};
[[nodiscard]] DesignPage layoutDesign(const ReportTemplate& reportTemplate);

} // namespace output
