#include "answer_report.h"

#include "preview_dialog.h"

#include <exception>

namespace output {
namespace {

// Closes the answer table whichever way the command leaves, discarding its record.
class TableSession {
public:
    explicit TableSession(AnswerTable& table)
        : table_(table) {
        table_.open();
    }
    ~TableSession() { table_.close(); }
    TableSession(const TableSession&) = delete;
    TableSession& operator=(const TableSession&) = delete;

private:
    AnswerTable& table_;
};

} // namespace

AnswerReport::AnswerReport(QObject* parent)
    : QObject(parent)
    , triage_(table_) {
    engine_.addDataSource(&triage_);
}

AnswerReport::~AnswerReport() = default;

void AnswerReport::preview(QWidget* parent, const QString& templatePath, const QString& caseno,
                           const QString& answer) {
    const TableSession session(table_);
    table_.append();
    table_.setField(QStringLiteral("caseno"), caseno);
    // An empty answer still makes a record; its result is empty, not null.
    table_.setField(QStringLiteral("result"), answer.isNull() ? QString(QLatin1String("")) : answer);
    table_.post();
    try {
        engine_.loadFromFile(templatePath);
        PreviewDialog dialog(engine_, parent, errorBox_);
        emit previewReady(&dialog);
        dialog.exec();
    } catch (const std::exception&) {
        // The command shows no message for a template that cannot be read: no preview opens and the
        // report stays cleared.
    }
}

} // namespace output
