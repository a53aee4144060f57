#pragma once

#include "data_source.h"
#include "page_model.h"
#include "report_template.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <vector>

namespace output {

// The report: a template (the built-in design until a file is loaded), the name of the file it came
// from, and the data sources it may read. Lives as long as the window that owns it.
class ReportEngine {
public:
    ReportEngine();

    // Empties the report: no bands, no file name.
    void clear();
    // Clears the report, then loads `path` if it exists and remembers the name. Returns whether the
    // file existed. Throws ReportError when it exists but cannot be read (the report stays cleared);
    // faults inside a readable template are kept in loadErrors() with what could be loaded.
    bool loadFromFile(const QString& path);
    // Throws ReportError when the file cannot be written.
    void saveToFile(const QString& path);

    [[nodiscard]] const ReportTemplate& reportTemplate() const { return template_; }
    void setReportTemplate(ReportTemplate t) { template_ = std::move(t); }
    [[nodiscard]] QString fileName() const { return fileName_; }
    [[nodiscard]] const QStringList& loadErrors() const { return loadErrors_; }

    // Not owned; must outlive every prepare().
    void addDataSource(const ReportDataSource* source);
    void removeDataSource(const ReportDataSource* source);

    // Lays the report out with the current rows. Needs a QGuiApplication.
    [[nodiscard]] ReportPages prepare(const QDateTime& printTime = QDateTime::currentDateTime()) const;

private:
    ReportTemplate template_;
    QString fileName_;
    QStringList loadErrors_;
    std::vector<const ReportDataSource*> sources_;
};

} // namespace output
