#pragma once

#include "output/report/page_model.h"

class QPrinter;

namespace output {

// Prints the pages in the printer's page range (all when none is set), each on its own sheet; a
// printer set to a PDF file gets the PDF export of those pages (see writeReportFile). Throws
// ReportError when the printer cannot be started, ReportFileError when the file cannot be written.
void printPages(QPrinter& printer, const ReportPages& pages);

} // namespace output
