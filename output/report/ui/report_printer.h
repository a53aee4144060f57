#pragma once

#include "output/report/page_model.h"

class QPrinter;

namespace output {

// Prints the pages in the printer's page range (all when none is set), each on its own sheet.
// Throws ReportError when the printer cannot be started.
void printPages(QPrinter& printer, const ReportPages& pages);

} // namespace output
