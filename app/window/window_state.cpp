/*
 * Reads and writes the main window's last report kind, language, date range and geometry in an INI
 * file in the user's scope. load starts from defaults (Trial Balance, English, the whole month
 * before today) and takes each saved value only when it reads back usable; save writes the same
 * window/ keys back.
 */
#include "app/window/window_state.h"

#include <QSettings>

namespace app {
namespace {

QSettings userFile() {
    return {QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Zelmora"),
            QStringLiteral("Zelmora AI")};
}

} // namespace

WindowState WindowState::load(const QDate& today) {
    const QSettings file = userFile();
    WindowState s;
    // For a day in March, from becomes 1 February and to the day before 1 March, so the last of
    // February in any year; for January, addMonths(-1) wraps to the previous December.
    const QDate firstOfThisMonth(today.year(), today.month(), 1);
    s.from = firstOfThisMonth.addMonths(-1);
    s.to = firstOfThisMonth.addDays(-1);
    s.kind = reportKindNamed(file.value("window/kind").toString()).value_or(ReportKind::TrialBalance);
    // Anything but "arabic", including a missing key, means English.
    s.arabic = file.value("window/language").toString() == QLatin1String("arabic");
    const QDate from = QDate::fromString(file.value("window/from").toString(), Qt::ISODate);
    const QDate to = QDate::fromString(file.value("window/to").toString(), Qt::ISODate);
    // The saved range replaces the default only as a pair: both must parse as ISO dates and from
    // must not be after to.
    if (from.isValid() && to.isValid() && from <= to) {
        s.from = from;
        s.to = to;
    }
    s.geometry = file.value("window/geometry").toByteArray();
    return s;
}

void WindowState::save() const {
    QSettings file = userFile();
    file.setValue("window/kind", reportKindName(kind));
    file.setValue("window/language", arabic ? QStringLiteral("arabic") : QStringLiteral("english"));
    file.setValue("window/from", from.toString(Qt::ISODate));
    file.setValue("window/to", to.toString(Qt::ISODate));
    file.setValue("window/geometry", geometry);
}

} // namespace app
