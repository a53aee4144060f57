#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <utility>
#include <vector>

namespace output {

// What the report engine reads rows from. A run visits rows 0 .. rowCount() - 1 of the range.
// The program that owns the report supplies its sources; the engine knows none of its own.
class ReportDataSource {
public:
    virtual ~ReportDataSource() = default;
    [[nodiscard]] virtual QString userName() const = 0;
    [[nodiscard]] virtual QStringList fieldNames() const = 0;
    // Number of rows in the range a report run prints.
    [[nodiscard]] virtual int rowCount() const = 0;
    // Value of `field` in the range's row `row`; a null QVariant for a null field.
    [[nodiscard]] virtual QVariant value(int row, const QString& field) const = 0;
};

// Named texts the owner of a report gives it, reached in a template as [Name] like [Date]; listed in
// the designer with the fields. In the order the designer lists them.
using ReportVariables = std::vector<std::pair<QString, QString>>;

} // namespace output
