#include "ledger/summary.h"

#include "ledger/query.h"

#include <QStringList>

#include <array>
#include <cmath>
#include <string_view>
#include <vector>

namespace ledger {
namespace {

// One grouped statement gives the groups and, on each of their rows, the range totals as window sums
// over the groups: one scan of the range, and groups and totals from the same rows.
QString grouped(const QString& statement, QStringView groupColumns, QStringView aggregates,
                QStringView rangeAggregates) {
    return QStringList{
        QStringLiteral("select %1,%2,%3 from (").arg(groupColumns, aggregates, rangeAggregates),
        statement,
        QStringLiteral(") r group by %1 order by %1").arg(groupColumns),
    }
        .join(QLatin1Char('\n'));
}

struct Layout {
    std::array<std::string_view, 3> groupKeys; // key names; fewer used when empty
    std::array<std::string_view, 3> sumKeys;   // the count, then two sums
    std::array<std::string_view, 3> rangeKeys; // the same over the whole range
};

constexpr Layout kLedgerLayout{{"id", "account_type", "account_name"},
                               {"entries", "debit_total", "credit_total"},
                               {"range_entries", "range_debit_total", "range_credit_total"}};
constexpr Layout kStockLayout{{"categoryname", "transaction_type", {}},
                              {"lines", "qty_total", "total"},
                              {"range_lines", "range_qty_total", "range_total"}};

void appendKey(std::string& out, std::string_view key) {
    out.push_back('"');
    out.append(key);
    out.append("\":");
}

qint64 appendCount(std::string& out, double value) {
    const auto count = static_cast<qint64>(std::llround(value));
    out += std::to_string(count);
    return count;
}

// The columns of one object's members, in the order they are written.
std::array<std::size_t, 3> addColumns(base::ValueTable& table, const std::array<std::string_view, 3>& keys) {
    using Kind = base::ValueTable::Kind;
    std::array<std::size_t, 3> columns{};
    for (std::size_t k = 0; k < 3; ++k)
        columns[k] =
            table.addColumn(std::string(keys[k]), k == 0 ? Kind::Count : Kind::Number, k == 0 ? 0 : 2);
    return columns;
}

Summary summarize(Connection& connection, const QString& statement, const Layout& layout, QDate from,
                  QDate to, const Separators& seps) {
    Query query(connection, statement);
    query.setDate(u"fromdate", from);
    query.setDate(u"todate", to);
    query.open();
    struct Closer {
        Query& q;
        ~Closer() { q.close(); }
    } closer{query};

    int groupColumns = 0;
    while (groupColumns < 3 && !layout.groupKeys[static_cast<std::size_t>(groupColumns)].empty())
        ++groupColumns;

    Summary summary;
    std::vector<std::size_t> textColumns;
    for (int i = 0; i < groupColumns; ++i)
        textColumns.push_back(summary.values.addColumn(
            std::string(layout.groupKeys[static_cast<std::size_t>(i)]), base::ValueTable::Kind::Text));
    const std::array<std::size_t, 3> sumColumns = addColumns(summary.values, layout.sumKeys);
    const std::array<std::size_t, 3> rangeColumns = addColumns(summary.totals, layout.rangeKeys);
    std::string& out = summary.text;
    out.push_back('[');
    std::array<double, 3> range{};
    for (bool more = query.first(); more; more = query.next()) {
        out.push_back('{');
        for (int i = 0; i < groupColumns; ++i) {
            appendKey(out, layout.groupKeys[static_cast<std::size_t>(i)]);
            out.push_back('"');
            const std::size_t from = out.size();
            appendText(out, query.field(i).asString());
            summary.values.addText(textColumns[static_cast<std::size_t>(i)],
                                   std::string_view(out).substr(from, out.size() - from));
            out.append("\",");
        }
        appendKey(out, layout.sumKeys[0]);
        summary.values.addNumber(sumColumns[0], appendCount(out, query.field(groupColumns).asDouble()));
        for (std::size_t k = 1; k < 3; ++k) {
            out.push_back(',');
            appendKey(out, layout.sumKeys[k]);
            summary.values.addNumber(
                sumColumns[k],
                appendFixed2(out, query.field(groupColumns + static_cast<int>(k)).asDouble(), seps.decimal));
        }
        out.append("},");
        summary.values.endRow();
        for (std::size_t k = 0; k < 3; ++k)
            range[k] = query.field(groupColumns + 3 + static_cast<int>(k)).asDouble();
        ++summary.groups;
    }
    out.push_back('{');
    appendKey(out, layout.rangeKeys[0]);
    summary.totals.addNumber(rangeColumns[0], appendCount(out, range[0]));
    for (std::size_t k = 1; k < 3; ++k) {
        out.push_back(',');
        appendKey(out, layout.rangeKeys[k]);
        summary.totals.addNumber(rangeColumns[k], appendFixed2(out, range[k], seps.decimal));
    }
    summary.totals.endRow();
    summary.values.finish();
    out.append("}]");
    summary.rowsInRange = static_cast<qint64>(std::llround(range[0]));
    return summary;
}

} // namespace

// The sums are the server's SUM over the stored doubles, written by appendFixed2, which reads a total
// past 1e12 from its exact value. No exact type would do better: the accounting system keeps amounts as
// DOUBLE PRECISION in a dialect 1 database, where NUMERIC(18,2) is a double too, Firebird 3 has no
// DECFLOAT, and a stock amount is a quotient per row; summing rows first rounded to the cent would
// give another figure than the database's own SUM.
QString ledgerSummaryStatement() {
    return grouped(ledgerStatement(), u"id,account_type,account_name",
                   u"count(*) as entries,sum(debit) as debit_total,sum(credit) as credit_total",
                   u"sum(count(*)) over () as range_entries,sum(sum(debit)) over () as range_debit_total,"
                   u"sum(sum(credit)) over () as range_credit_total");
}

QString stockSummaryStatement() {
    return grouped(stockStatement(), u"categoryname,transaction_type",
                   u"count(*) as lines,sum(qty) as qty_total,sum(total) as total_sum",
                   u"sum(count(*)) over () as range_lines,sum(sum(qty)) over () as range_qty_total,"
                   u"sum(sum(total)) over () as range_total");
}

QString countStatement(QStringView statement) {
    return QStringList{QStringLiteral("select count(*) from ("), statement.toString(), QStringLiteral(") r")}
        .join(QLatin1Char('\n'));
}

Summary summarizeLedger(Connection& connection, QDate from, QDate to, const Separators& seps) {
    return summarize(connection, ledgerSummaryStatement(), kLedgerLayout, from, to, seps);
}

Summary summarizeStock(Connection& connection, QDate from, QDate to, const Separators& seps) {
    return summarize(connection, stockSummaryStatement(), kStockLayout, from, to, seps);
}

qint64 countRows(Connection& connection, const QString& statement, QDate from, QDate to) {
    Query query(connection, countStatement(statement));
    query.setDate(u"fromdate", from);
    query.setDate(u"todate", to);
    query.open();
    const qint64 count = query.first() ? static_cast<qint64>(std::llround(query.field(0).asDouble())) : 0;
    query.close();
    return count;
}

} // namespace ledger
