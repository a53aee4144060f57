#include "app/window/date_box.h"

#include <QCalendarWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>

namespace app {

DateBox::DateBox(const QDate& initial, QWidget* parent)
    : QDateEdit(initial, parent) {
    setCalendarPopup(true);
    // The value changes when the typing is done, not at each key: "1/1/2" is no date of year 2.
    setKeyboardTracking(false);
    calendarWidget()->setFirstDayOfWeek(locale().firstDayOfWeek());
    // Typed text takes when the box is left or Enter pressed, whatever section the cursor was in.
    connect(lineEdit(), &QLineEdit::editingFinished, this, [this] {
        const QDate typed = parseTyped(lineEdit()->text());
        if (typed.isValid() && typed != date())
            setDate(typed);
    });
}

QDate DateBox::parseTyped(const QString& text) const {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    QStringList formats{displayFormat(), QStringLiteral("yyyy-M-d")};
    const QString shortFormat = locale().dateFormat(QLocale::ShortFormat);
    const bool monthFirst = shortFormat.indexOf(QLatin1Char('M')) < shortFormat.indexOf(QLatin1Char('d'));
    const QString dayFirst = QStringLiteral("d/M/yyyy");
    const QString monthFirstFormat = QStringLiteral("M/d/yyyy");
    formats << (monthFirst ? monthFirstFormat : dayFirst) << (monthFirst ? dayFirst : monthFirstFormat);
    // Any of / . - as the separator.
    static const QRegularExpression separators(QStringLiteral("[./\\-\\s]+"));
    for (const QString& format : formats) {
        QDate date = locale().toDate(trimmed, format);
        if (!date.isValid()) {
            const QString separator =
                format.contains(QLatin1Char('-')) ? QStringLiteral("-") : QStringLiteral("/");
            date = QDate::fromString(QString(trimmed).replace(separators, separator), format);
        }
        if (date.isValid())
            return date;
    }
    return {};
}

QValidator::State DateBox::validate(QString& input, int& pos) const {
    // A whole date typed in any accepted form first: the sections' validation rewrites what it reads.
    if (parseTyped(input).isValid())
        return QValidator::Acceptable;
    QString sectionsInput = input;
    int sectionsPos = pos;
    if (QDateEdit::validate(sectionsInput, sectionsPos) == QValidator::Acceptable) {
        input = sectionsInput;
        pos = sectionsPos;
        return QValidator::Acceptable;
    }
    // While a date is being typed: digits, separators and the letters of month names.
    static const QRegularExpression typing(QStringLiteral("^[\\p{L}\\p{N}./\\-\\s,]{0,20}$"));
    return typing.match(input).hasMatch() ? QValidator::Intermediate : QValidator::Invalid;
}

QDateTime DateBox::dateTimeFromText(const QString& text) const {
    const QDate typed = parseTyped(text);
    return typed.isValid() ? QDateTime(typed, QTime(0, 0)) : QDateEdit::dateTimeFromText(text);
}

void DateBox::keyPressEvent(QKeyEvent* event) {
    // Printable text goes into the line as typed; the sections would swallow separators and
    // re-select after each field.
    const QString text = event->text();
    if (!text.isEmpty() && text.front().isPrint() &&
        !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) {
        lineEdit()->insert(text);
        return;
    }
    QDateEdit::keyPressEvent(event);
}

} // namespace app
