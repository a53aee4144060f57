#include "output/report/report_template.h"

namespace output {

QStringList fallbackFamilies() {
    // Noto Sans Arabic before Naskh: its ligatures map back to letters, so text copied or extracted
    // from a PDF keeps every letter.
    return {QStringLiteral("Noto Sans"), QStringLiteral("Noto Sans Arabic"),
            QStringLiteral("Noto Naskh Arabic"), QStringLiteral("DejaVu Sans")};
}

ReportTemplate emptyTemplate() {
    return ReportTemplate{};
}

} // namespace output
