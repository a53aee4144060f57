#pragma once

#include <QString>
#include <QStringList>
#include <exception>

class QWidget;

namespace output {

// The report engine's own error box: lists faults met in a template or while preparing the report.
// Modal; returns when the user closes it.
void showEngineErrors(QWidget* parent, const QStringList& errors);

// Tells the user why a command (open, save, export, print) failed. Modal.
void showFailure(QWidget* parent, const QString& title, const std::exception& error);

} // namespace output
