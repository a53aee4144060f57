/*
 * Holds a report template together with the file it came from, its variables and its data sources,
 * and loads, saves and lays out that template. loadFromFile clears everything first, reads the
 * whole file, asks the password prompt when the bytes are encrypted and decrypts them, then keeps
 * the parsed template and its faults. Both saves pass a full byte image to writeFile, then record
 * the file name and whether that file is encrypted. prepare hands the template, sources and
 * variables to layoutReport.
 */
#include "output/report/report_engine.h"

#include "output/report/report_error.h"
#include "output/report/report_layout.h"
#include "output/report/template_io.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <utility>

namespace output {

ReportEngine::ReportEngine(ReportTemplate initialDesign)
    : template_(std::move(initialDesign)) {}

void ReportEngine::clear() {
    // Variables, data sources and the password prompt are left as they are, so they survive
    // clear() and every load.
    template_ = emptyTemplate();
    fileName_.clear();
    fileEncrypted_ = false;
    loadErrors_.clear();
}

bool ReportEngine::loadFromFile(const QString& path) {
    clear();
    // A missing file returns false with the report already cleared.
    if (!QFileInfo::exists(path))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ReportError("Cannot open the report template " + path.toStdString() + ": " +
                          file.errorString().toStdString());
    QByteArray data = file.readAll();
    const bool encrypted = isEncryptedTemplate(data);
    if (encrypted) {
        if (!passwordPrompt_)
            throw ReportError("The report template " + path.toStdString() + " is encrypted");
        // Nothing here catches exceptions, so anything thrown by the prompt, decryptTemplate or
        // readTemplate leaves this function with the report still cleared.
        const std::optional<TemplatePassword> password = passwordPrompt_(path);
        if (!password)
            throw ReportError("No password given for the encrypted report template " + path.toStdString());
        data = decryptTemplate(data, *password);
    }
    // Everything is read before anything is kept: a failure above leaves the report cleared.
    auto read = readTemplate(data);
    template_ = std::move(read.reportTemplate);
    loadErrors_ = std::move(read.errors);
    fileName_ = path;
    fileEncrypted_ = encrypted;
    return true;
}

namespace {

void writeFile(const QString& path, const QByteArray& data) {
    // Written beside and renamed over, so a failed save never leaves half a template behind.
    QSaveFile file(path);
    // The first of open, write or commit to fail throws, and errorString reports that step.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) < 0 || !file.commit())
        throw ReportError("Cannot save the report template " + path.toStdString() + ": " +
                          file.errorString().toStdString());
}

} // namespace

void ReportEngine::saveToFile(const QString& path) {
    writeFile(path, writeTemplate(template_));
    // The name and encryption flag change only after writeFile returned, so a failed save leaves
    // them as they were.
    fileName_ = path;
    fileEncrypted_ = false;
}

void ReportEngine::saveEncryptedToFile(const QString& path, const TemplatePassword& password,
                                       const KdfLimits& limits) {
    // The plain serialized template is sealed under the password, then written through the same
    // all-or-nothing path.
    writeFile(path, encryptTemplate(writeTemplate(template_), password, limits));
    fileName_ = path;
    fileEncrypted_ = true;
}

void ReportEngine::setVariable(const QString& name, const QString& value) {
    // Names match case-sensitively; an existing name keeps its place, so setting Date on [(Title,
    // a), (Date, b)] replaces b in place, and a new name goes last.
    for (auto& [n, v] : variables_)
        if (n == name) {
            v = value;
            return;
        }
    variables_.emplace_back(name, value);
}

void ReportEngine::addDataSource(const ReportDataSource* source) {
    // A null pointer or a source already present is ignored, so each source appears once, in the
    // order it was added.
    if (source && std::find(sources_.begin(), sources_.end(), source) == sources_.end())
        sources_.push_back(source);
}

void ReportEngine::removeDataSource(const ReportDataSource* source) {
    // Removes every entry equal to source; a source that is not present leaves the list unchanged.
    sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
}

ReportPages ReportEngine::prepare(const QDateTime& printTime) const {
    // The sources' rows are read at the time of this call, and printTime defaults to that moment.
    return layoutReport(template_, sources_, printTime, variables_);
}

} // namespace output
