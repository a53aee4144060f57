// The report template reader over any bytes: it may refuse a file with ReportError and list faults
// inside one, but nothing else. Whatever it reads, written out again, must read back without a
// fault and write out the same bytes once more.
#include "output/report/report_error.h"
#include "output/report/template_io.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    output::TemplateReadResult first;
    try {
        first = output::readTemplate(bytes);
    } catch (const output::ReportError&) {
        return 0;
    }
    const QByteArray written = output::writeTemplate(first.reportTemplate);
    try {
        const output::TemplateReadResult again = output::readTemplate(written);
        if (!again.errors.isEmpty() || output::writeTemplate(again.reportTemplate) != written)
            std::abort();
    } catch (const output::ReportError&) {
        std::abort(); // a template written here must be readable
    }
    return 0;
}
