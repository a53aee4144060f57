#pragma once

#include "base/value_table.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QChar>
#include <QLocale>
#include <QString>

#include <optional>
#include <string>

namespace ledger {

class Query;

// Separators of the user's locale, passed in explicitly so the serializer stays testable.
struct Separators {
    QChar decimal = QLatin1Char('.');
    QChar time = QLatin1Char(':');
    [[nodiscard]] static Separators fromLocale(const QLocale& locale);
};

// What serializing one query gave: the rows as JSON array text and what the window shows beside it.
struct RowSet {
    int count = 0;    // rows fetched (the "Count: n" line's n)
    std::string text; // the JSON array text, UTF-8
    // The same rows as values, a column for each member but the pictures: numbers as the hundredths
    // the text shows, texts and dates as written. A row the text leaves out is left out here too.
    base::ValueTable values;
    // The bytes of the last large-object field met (possibly empty), for the picture box; none when
    // the statement has no such field or no rows.
    std::optional<QByteArray> lastPicture;
};
// Sees the rows text while it is written, on the thread that writes it, and must not throw.
// `written` follows each batch of rows: what the text holds stays as it is, later batches only add to
// it, and the closing bracket comes last, after the final call. `restarted` says that the statement
// is read again from its start (after a lost connection) and the text begins anew.
class TextSink {
public:
    virtual ~TextSink() = default;
    virtual void restarted() noexcept = 0;
    virtual void written(const std::string& text) noexcept = 0;
};

// Opens the query, turns each row into a JSON object by the field rules, closes the query again.
// Throws ledger::Error only when the query cannot be opened.
[[nodiscard]] RowSet serializeRows(Query& query, const Separators& seps, TextSink* sink = nullptr);

// Standard Base64 in lines of 76 characters (57 bytes), each full line followed by CR LF, so content
// whose length is a multiple of 57 bytes ends with CR LF; empty input gives empty text.
[[nodiscard]] QByteArray StreamToBase64(QByteArrayView bytes);

// The number as the pattern "0.00" writes it: two decimals, rounded half away from zero on its
// 15 significant digits below 1e12 and on its exact value from there up (where 15 digits no longer
// reach the cent), a leading minus, no group separators. Returns the hundredths written, or
// kNoNumber for NAN, INF and more than 38 digits.
base::Int128 appendFixed2(std::string& out, double value, QChar decimal);
// A text value as the text rule writes it, without its quotes: a blank for blank text, else the text
// with each double quote made a blank, in UTF-8.
void appendText(std::string& out, const QString& text);

} // namespace ledger
