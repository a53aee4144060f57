#pragma once

#include "output/report/report_template.h"

#include <QByteArray>
#include <QStringList>

namespace output {

// The template file format: readable XML, lengths in millimetres. The reader never executes anything.
struct TemplateReadResult {
    ReportTemplate reportTemplate; // what could be read
    QStringList errors;            // content errors, one line each; empty for a sound template
};

// Throws ReportError when `data` is not a report template at all (no XML, another root element).
// A template with faults inside comes back with what could be read and the faults listed.
[[nodiscard]] TemplateReadResult readTemplate(const QByteArray& data);
[[nodiscard]] QByteArray writeTemplate(const ReportTemplate& reportTemplate);

} // namespace output
