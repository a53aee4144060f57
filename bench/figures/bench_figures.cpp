// Checking a 20 KB answer against the facts of 100,000 rows: building the facts from the rows' values
// as the serializer holds them, then reading and matching the answer's figures; for the ledger
// statement's rows and for the stock statement's. Run it from a Release build:
//   bench_figures [rows, default 100000] [answer bytes, default 20480] [repetitions, default 5]

#include "figures/facts.h"
#include "figures/figure_check.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Kind = base::ValueTable::Kind;

// "P-12": a text and a number (formatted here, as GCC 12 warns wrongly on operator+ with to_string).
std::string numbered(const char* text, long long n) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s%lld", text, n);
    return buf;
}

// The ledger statement's rows: 400 accounts in 7 types, 28 days, three transaction types, amounts that
// change from row to row.
base::ValueTable ledgerRows(int rows) {
    const char* const names[] = {"صندوق النقد الرئيسي",     "Main Cash Box",    "Accounts Receivable - Trade",
                                 "مصروفات الكهرباء والماء", "Salaries & Wages", "Rent Expense - Head Office"};
    const char* const types[] = {"Journal", "Receipt", "Payment"};
    base::ValueTable t;
    t.addColumn("id", Kind::Text);
    t.addColumn("account_type", Kind::Text);
    t.addColumn("account_name", Kind::Text);
    t.addColumn("debit", Kind::Number, 2);
    t.addColumn("credit", Kind::Number, 2);
    t.addColumn("transaction_date", Kind::Date);
    t.addColumn("enname", Kind::Text);
    char buf[64];
    for (int i = 0; i < rows; ++i) {
        const int account = 1000 + (i * 7919) % 400;
        const long long cents = (static_cast<long long>(i) * 104729) % 50000000;
        const bool debit = i % 2 == 0;
        t.addText(0, numbered("", account));
        t.addText(1, numbered("Type ", account % 7));
        t.addText(2, numbered((std::string(names[account % 6]) + ' ').c_str(), account));
        t.addNumber(3, debit ? cents : 0);
        t.addNumber(4, debit ? 0 : cents);
        std::snprintf(buf, sizeof buf, "2026-01-%02d", 1 + i % 28);
        t.addText(5, buf);
        t.addText(6, types[i % 3]);
        t.endRow();
    }
    t.finish();
    return t;
}

// The stock statement's rows: 2,000 products in 40 categories, 12 warehouses, two transaction types.
base::ValueTable stockRows(int rows) {
    base::ValueTable t;
    for (const char* text : {"product_code", "product_name", "categoryname", "subcat1name", "departname",
                             "jobname", "contactname"})
        t.addColumn(text, Kind::Text);
    t.addColumn("qty", Kind::Number, 2);
    t.addColumn("transaction_type", Kind::Text);
    t.addColumn("total", Kind::Number, 2);
    t.addColumn("warehouse_id", Kind::Text);
    for (int i = 0; i < rows; ++i) {
        const int product = (i * 7919) % 2000;
        const bool sale = i % 3 != 0;
        t.addText(0, numbered("P-", product));
        t.addText(1, numbered("Product ", product));
        t.addText(2, numbered("Category ", product % 40));
        t.addText(3, numbered("Sub ", product % 90));
        t.addText(4, numbered("Department ", product % 5));
        t.addText(5, " ");
        t.addText(6, numbered("Contact ", i % 300));
        const long long qty = 100 + (static_cast<long long>(i) * 31) % 5000;
        t.addNumber(7, sale ? -qty : qty);
        t.addText(8, sale ? "Sale" : "Purchase");
        const long long total = (static_cast<long long>(i) * 104729) % 50000000;
        t.addNumber(9, sale ? -total : total);
        t.addText(10, numbered("W", i % 12));
        t.endRow();
    }
    t.finish();
    return t;
}

std::size_t bytesOf(const base::ValueTable& t) {
    std::size_t bytes = 0;
    for (std::size_t c = 0; c < t.columnCount(); ++c) {
        const auto& column = t.column(c);
        bytes += column.numbers.capacity() * sizeof(base::Int128) +
                 column.codes.capacity() * sizeof(std::uint32_t);
        for (const std::string& v : column.values)
            bytes += sizeof v + (v.size() > 15 ? v.capacity() : 0);
    }
    return bytes;
}

// An answer of about `bytes` UTF-8 bytes: sentences in English and Arabic, each with amounts (some
// from the rows, some not), a percentage, a date and a code.
QString answerText(int bytes) {
    const QLocale english(QLocale::English);
    QString text;
    for (int i = 0; text.toUtf8().size() < bytes; ++i) {
        const double amount = static_cast<double>((static_cast<long long>(i) * 104729) % 50000000) / 100.0;
        text += QStringLiteral("%1. Account %2 shows %3 in debits and %4 in credits, %5% of the total, on "
                               "2026-01-%6. ")
                    .arg(i + 1)
                    .arg(1000 + i % 400)
                    .arg(english.toString(amount, 'f', 2))
                    .arg(english.toString(amount * 1.37 + 11, 'f', 2))
                    .arg(english.toString(static_cast<double>(i % 100) / 7.0, 'f', 1))
                    .arg(1 + i % 28, 2, 10, QLatin1Char('0'));
        text += QStringLiteral("بلغ رصيد الحساب ١٢٬٤٠٠٫٥٠ وتغير بنسبة ١٨٫٤٪.\n");
    }
    return text;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void run(const char* what, const base::ValueTable& rows, const QString& answer, int repetitions) {
    std::vector<double> build, check;
    std::size_t factCount = 0;
    figures::FigureCheck result;
    for (int r = 0; r < repetitions; ++r) {
        QElapsedTimer timer;
        timer.start();
        const figures::Facts facts = figures::Facts::fromRows(rows);
        build.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        factCount = facts.size();
        timer.restart();
        result = figures::checkFigures(answer, facts);
        check.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("%s: %zu rows, their values %.1f MB; %zu facts; answer %lld bytes, %d figures, %d found\n",
                what, rows.rows(), static_cast<double>(bytesOf(rows)) / 1e6, factCount,
                static_cast<long long>(answer.toUtf8().size()), result.total(), result.found());
    std::printf("  facts from the rows: %.1f ms; reading and matching the answer: %.2f ms; together %.1f ms "
                "(median of %d)\n",
                median(build), median(check), median(build) + median(check), repetitions);
}

} // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int bytes = argc > 2 ? std::atoi(argv[2]) : 20480;
    const int repetitions = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    const QString answer = answerText(bytes);
    run("ledger", ledgerRows(rows), answer, repetitions);
    run("stock", stockRows(rows), answer, repetitions);
    return 0;
}
