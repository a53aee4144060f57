/*
 * An in-memory table of answer records that are edited one at a time: append starts a blank
 * record, setField fills its fields and post stores it and makes it the current record.
 * TriageDataSource shows the report engine only that current record, as a single row with the
 * fields caseno, name and result. Nothing is shown while the table is closed or before the first
 * post after opening.
 */
#include "output/report/data_source.h"

#include "output/report/report_error.h"

namespace output {

// Both open and close drop the stored records and any record still being edited, so a reopened
// table starts empty with no current record.
void AnswerTable::open() {
    open_ = true;
    records_.clear();
    editing_.reset();
    current_.reset();
}

void AnswerTable::close() {
    open_ = false;
    records_.clear();
    editing_.reset();
    current_.reset();
}

void AnswerTable::append() {
    if (!open_)
        throw ReportError("The answer table is not open");
    // A second append before post discards the record being edited.
    editing_ = Record{};
}

void AnswerTable::setField(const QString& field, const QVariant& value) {
    if (!editing_)
        throw ReportError("The answer table has no record being edited");
    // A null value stays null; anything else becomes its string cut to the first `size`
    // characters, so with size 3 "ABCDE" is stored as "ABC".
    const auto cut = [&value](int size) {
        return value.isNull() ? QVariant() : QVariant(value.toString().left(size));
    };
    if (field == QLatin1String("caseno"))
        editing_->caseno = cut(casenoSize);
    else if (field == QLatin1String("name"))
        editing_->name = cut(nameSize);
    else if (field == QLatin1String("result"))
        editing_->result = value.isNull() ? QVariant() : QVariant(value.toString());
    else
        throw ReportError("The answer table has no field " + field.toStdString());
}

void AnswerTable::post() {
    if (!editing_)
        throw ReportError("The answer table has no record being edited");
    records_.push_back(*editing_);
    editing_.reset();
    // The posted record becomes current, at index recordCount() - 1.
    current_ = recordCount() - 1;
}

std::optional<int> AnswerTable::currentIndex() const {
    return open_ ? current_ : std::nullopt;
}

QStringList TriageDataSource::fieldNames() const {
    return {QStringLiteral("caseno"), QStringLiteral("name"), QStringLiteral("result")};
}

int TriageDataSource::rowCount() const {
    // There is at most one row: the current record, or none when the table is closed or nothing
    // has been posted.
    return table_.currentIndex() ? 1 : 0;
}

QVariant TriageDataSource::value(int row, const QString& field) const {
    const auto current = table_.currentIndex();
    // Any row other than 0, and any unknown field name, gives a null QVariant.
    if (row != 0 || !current)
        return {};
    const auto& r = table_.record(*current);
    if (field == QLatin1String("caseno"))
        return r.caseno;
    if (field == QLatin1String("name"))
        return r.name;
    if (field == QLatin1String("result"))
        return r.result;
    return {};
}

} // namespace output
