#pragma once

#include "output/report/data_source.h"
#include "output/report/page_model.h"
#include "output/report/report_template.h"
#include "output/report/template_crypto.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace output {

// The report: a template (its owner's initial design until a file is loaded), the name of the file it
// came from, and the data sources it may read. Lives as long as the window that owns it.
class ReportEngine {
public:
    // Asked for the password of the encrypted template at `path`; no value means the user gave none.
    using PasswordPrompt = std::function<std::optional<TemplatePassword>(const QString& path)>;

    // Starts with `initialDesign`, the design shown before any template file is loaded.
    explicit ReportEngine(ReportTemplate initialDesign = {});

    // Empties the report: no bands, no file name.
    void clear();
    // Clears the report, then loads `path` if it exists and remembers the name. Returns whether the
    // file existed. Throws ReportError when it exists but cannot be read (the report stays cleared);
    // faults inside a readable template are kept in loadErrors() with what could be loaded. An
    // encrypted template asks the password prompt; no prompt, no password, a wrong one or a damaged
    // file throws and leaves the report cleared.
    bool loadFromFile(const QString& path);
    // Throws ReportError when the file cannot be written.
    void saveToFile(const QString& path);
    // Writes the template sealed under `password`. Throws ReportError.
    void saveEncryptedToFile(const QString& path, const TemplatePassword& password,
                             const KdfLimits& limits = KdfLimits::interactive());
    void setPasswordPrompt(PasswordPrompt prompt) { passwordPrompt_ = std::move(prompt); }

    [[nodiscard]] const ReportTemplate& reportTemplate() const { return template_; }
    void setReportTemplate(ReportTemplate t) { template_ = std::move(t); }
    [[nodiscard]] QString fileName() const { return fileName_; }
    // Whether fileName() was loaded or saved encrypted; a later save should be encrypted too.
    [[nodiscard]] bool fileEncrypted() const { return fileEncrypted_; }
    [[nodiscard]] const QStringList& loadErrors() const { return loadErrors_; }

    // Not owned; must outlive every prepare().
    void addDataSource(const ReportDataSource* source);
    void removeDataSource(const ReportDataSource* source);
    [[nodiscard]] const std::vector<const ReportDataSource*>& dataSources() const { return sources_; }

    // Named values the template shows as [name], outside any data source; kept across loads.
    void setVariables(ReportVariables variables) { variables_ = std::move(variables); }
    // Sets one of them, adding it when it is new.
    void setVariable(const QString& name, const QString& value);
    [[nodiscard]] const ReportVariables& variables() const { return variables_; }

    // Lays the report out with the current rows. Needs a QGuiApplication.
    [[nodiscard]] ReportPages prepare(const QDateTime& printTime = QDateTime::currentDateTime()) const;

private:
    ReportTemplate template_;
    QString fileName_;
    QStringList loadErrors_;
    bool fileEncrypted_ = false;
    PasswordPrompt passwordPrompt_;
    std::vector<const ReportDataSource*> sources_;
    ReportVariables variables_;
};

} // namespace output
