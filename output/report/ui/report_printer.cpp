#include "output/report/ui/report_printer.h"

#include "output/report/page_painter.h"
#include "output/report/report_error.h"
#include "output/report/report_export.h"
#include "output/report/report_file.h"

#include <QPageSize>
#include <QPainter>
#include <QPrinter>

namespace output {

void printPages(QPrinter& printer, const ReportPages& pages) {
    const int count = static_cast<int>(pages.pages.size());
    int first = 1;
    int last = count;
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = std::max(1, printer.fromPage());
        last = std::min(count, printer.toPage() > 0 ? printer.toPage() : count);
    }
    if (count == 0 || first > last)
        return;
    // Printing to a file is an export: written whole or not at all, as the PDF export is. A file
    // format with no file to go to is refused before a painter is begun on nothing.
    if (printer.outputFormat() == QPrinter::PdfFormat) {
        if (printer.outputFileName().isEmpty())
            throw ReportError("The printer has no file to print to");
        ReportPages range;
        range.pages.assign(pages.pages.begin() + (first - 1), pages.pages.begin() + last);
        writeReportFile(pdfDocument(range, printer.docName(), printer.creator()), printer.outputFileName());
        return;
    }
    // The pages carry their own margins: the sheet is drawn from its very corner.
    printer.setFullPage(true);
    printer.setPageSize(QPageSize(pages.pages[static_cast<size_t>(first - 1)].size, QPageSize::Millimeter));
    printer.setPageOrientation(QPageLayout::Portrait);
    QPainter painter;
    if (!painter.begin(&printer))
        throw ReportError("The printer could not be started");
    const double pixelsPerMm = printer.resolution() / 25.4;
    for (int i = first; i <= last; ++i) {
        if (i > first)
            printer.newPage();
        paintPage(painter, pages.pages[static_cast<size_t>(i - 1)], pixelsPerMm);
    }
    painter.end();
}

} // namespace output
