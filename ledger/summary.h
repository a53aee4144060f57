#pragma once

#include "ledger/serializer.h"

#include <QDate>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <string>

namespace ledger {

class Connection;

// A summary of a date range computed by the server over every row of the range (no fetch limit).
struct Summary {
    std::string text;       // JSON array text, UTF-8: one object per group, then one object of range totals
    int groups = 0;         // objects before the totals
    qint64 rowsInRange = 0; // ledger entries (or stock lines) the summary covers
    // The same as values: the groups (texts as written, counts, sums in the hundredths written), and
    // the range's totals in a table of one row.
    base::ValueTable values;
    base::ValueTable totals;
};

// Texts follow the serializer's text rule, sums its number rule (appendFixed2 with seps.decimal), counts
// are plain integers. An empty range gives the totals object alone, with zero counts and sums. One
// statement in a read-only transaction, so the groups and the totals come from the same rows.

// Per account: {"id","account_type","account_name","entries","debit_total","credit_total"}; then
// {"range_entries","range_debit_total","range_credit_total"}. Throws ledger::Error.
[[nodiscard]] Summary summarizeLedger(Connection& connection, QDate from, QDate to, const Separators& seps);
// Per category and transaction type: {"categoryname","transaction_type","lines","qty_total","total"};
// then {"range_lines","range_qty_total","range_total"}. Throws ledger::Error.
[[nodiscard]] Summary summarizeStock(Connection& connection, QDate from, QDate to, const Separators& seps);
// How many rows the statement gives over the range, counted by the server: count(*) over the
// statement as a derived table. Used only when the first fetch block was full. Throws ledger::Error.
[[nodiscard]] qint64 countRows(Connection& connection, const QString& statement, QDate from, QDate to);

// The grouped statements the summaries run, with the named parameters :fromdate and :todate; exposed so
// that tests and benchmarks can hand the same text to isql-fb.
[[nodiscard]] QString ledgerSummaryStatement();
[[nodiscard]] QString stockSummaryStatement();
[[nodiscard]] QString countStatement(QStringView statement);

} // namespace ledger
