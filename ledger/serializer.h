#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QChar>
#include <QLocale>
#include <QString>

#include <string>

namespace ledger {

class Query;

// Separators of the user's locale, passed in explicitly so the serializer stays testable.
struct Separators {
    QChar decimal = QLatin1Char('.');
    QChar time = QLatin1Char(':');
    [[nodiscard]] static Separators fromLocale(const QLocale& locale);
};

// Where the serializer reports besides its return value; the window implements it.
class RowSetSink {
public:
    virtual ~RowSetSink();
    // One line for the answer box (the "Count: n" line).
    virtual void appendLine(const QString& line) = 0;
    // A picture found in a large-object field (may be empty); bytes as stored.
    virtual void showImage(const QByteArray& jpeg) = 0;
};

// Opens the query, writes "Count: n" to the sink, turns each row into a JSON object by the field
// rules and closes the query again. A row whose conversion fails is left out. Returns the row set
// text in UTF-8. Throws ledger::Error only when the query cannot be opened (before the count line).
[[nodiscard]] std::string serializeRows(Query& query, const Separators& seps, RowSetSink& sink);

// Standard Base64 in lines of 76 characters (57 bytes), each full line followed by CR LF, so content
// whose length is a multiple of 57 bytes ends with CR LF; empty input gives empty text.
[[nodiscard]] QByteArray StreamToBase64(QByteArrayView bytes);

// The number as the pattern "0.00" writes it: two decimals, rounded half away from zero on its
// 15 significant digits, a leading minus, no group separators.
void appendFixed2(std::string& out, double value, QChar decimal);

} // namespace ledger
