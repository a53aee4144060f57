#pragma once

#include "output/report/data_source.h"
#include "output/report/page_model.h"
#include "output/report/report_template.h"

#include <QDateTime>
#include <vector>

namespace output {

// Lays the template's bands out on pages: the report title once, page headers and footers on every
// page, the master data band once per row of its data source, growing with its text and breaking
// across pages. Unknown expressions, data sources and fields are listed in the result's errors.
// Needs a QGuiApplication (fonts are measured).
[[nodiscard]] ReportPages layoutReport(const ReportTemplate& reportTemplate,
                                       const std::vector<const ReportDataSource*>& sources,
                                       const QDateTime& printTime);

} // namespace output
