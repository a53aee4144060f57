#include "report_engine.h"

#include "report_error.h"
#include "report_layout.h"
#include "template_io.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace output {

ReportEngine::ReportEngine()
    : template_(builtInDesign()) {}

void ReportEngine::clear() {
    template_ = emptyTemplate();
    fileName_.clear();
    loadErrors_.clear();
}

bool ReportEngine::loadFromFile(const QString& path) {
    clear();
    if (!QFileInfo::exists(path))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ReportError("Cannot open the report template " + path.toStdString() + ": " +
                          file.errorString().toStdString());
    auto read = readTemplate(file.readAll());
    template_ = std::move(read.reportTemplate);
    loadErrors_ = std::move(read.errors);
    fileName_ = path;
    return true;
}

void ReportEngine::saveToFile(const QString& path) {
    // Written beside and renamed over, so a failed save never leaves half a template behind.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(writeTemplate(template_)) < 0 || !file.commit())
        throw ReportError("Cannot save the report template " + path.toStdString() + ": " +
                          file.errorString().toStdString());
    fileName_ = path;
}

void ReportEngine::addDataSource(const ReportDataSource* source) {
    if (source && std::find(sources_.begin(), sources_.end(), source) == sources_.end())
        sources_.push_back(source);
}

void ReportEngine::removeDataSource(const ReportDataSource* source) {
    sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
}

ReportPages ReportEngine::prepare(const QDateTime& printTime) const {
    return layoutReport(template_, sources_, printTime);
}

} // namespace output
