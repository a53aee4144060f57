/*
 * Two modal message helpers: one lists the engine's template and preparation errors in a warning
 * box and does nothing for an empty list, the other shows the text of a failed command's
 * exception.
 */
#include "output/report/ui/engine_error_box.h"

#include <QMessageBox>

namespace output {

void showEngineErrors(QWidget* parent, const QStringList& errors) {
    if (errors.isEmpty())
        return;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Report errors"),
                    QStringLiteral("The report has errors; the preview shows what could be prepared."),
                    QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("reportErrorBox"));
    // One error per line, beneath the fixed summary.
    box.setInformativeText(errors.join(QLatin1Char('\n')));
    box.exec();
}

void showFailure(QWidget* parent, const QString& title, const std::exception& error) {
    QMessageBox::warning(parent, title, QString::fromUtf8(error.what()));
}

} // namespace output
