#pragma once

#include "app/ask/values.h"

#include <QByteArray>
#include <QDate>

namespace app {

// What the main window shows when it opens: the last report kind, language, date range and
// geometry, kept in the user's configuration file ([window] group).
struct WindowState {
    ReportKind kind = ReportKind::TrialBalance;
    bool arabic = false;
    QDate from;
    QDate to;
    QByteArray geometry; // QWidget::saveGeometry(); empty: the program's default placement

    // The saved state; on the first run (or what cannot be read back), "Trial Balance" in English
    // over the month before `today`.
    [[nodiscard]] static WindowState load(const QDate& today);
    void save() const;
};

} // namespace app
