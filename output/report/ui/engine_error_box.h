#pragma once

#include <QStringList>

class QWidget;

namespace output {

// The report engine's own error box: lists faults met in a template or while preparing the report.
// Modal; returns when the user closes it.
void showEngineErrors(QWidget* parent, const QStringList& errors);

} // namespace output
