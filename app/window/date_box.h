#pragma once

#include <QDateEdit>

namespace app {

// A date box that takes a whole date typed over its text, as well as the section-by-section editing
// and calendar of QDateEdit. Its calendar starts the week on the locale's first day.
class DateBox : public QDateEdit {
    Q_OBJECT
public:
    explicit DateBox(const QDate& initial, QWidget* parent = nullptr);

    // `text` read in the box's display format, then day-month or month-day as the locale orders
    // them and ISO (2026-11-30); an invalid date when none fits.
    [[nodiscard]] QDate parseTyped(const QString& text) const;

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    QDateTime dateTimeFromText(const QString& text) const override;
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace app
