#pragma once

#include "output/report/report_export.h"

#include <QSettings>
#include <QString>

namespace output {

// What the preview and the designer take from the program that shows them.
struct ReportWindowOptions {
    // The windows keep their sizes, zoom and folders in QSettings(settingsOrganization,
    // settingsApplication) under "Report/"; empty names use the application's own.
    QString settingsOrganization;
    QString settingsApplication;
    // Suggested by Save while the report has no file of its own.
    QString defaultTemplateName = QStringLiteral("report.fr3");
    // The print job's name is the document's title.
    DocumentInfo document;
    // Export suggests this name (no suffix) in the last export folder, the user's documents folder at
    // first; empty: the template's name.
    QString exportBaseName;
};

// The settings store `options` names.
[[nodiscard]] QSettings windowSettings(const ReportWindowOptions& options);

} // namespace output
