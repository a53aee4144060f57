// Checking a 20 KB answer against the facts of 100,000 ledger rows: reading the rows' text into facts,
// then reading and matching the answer's figures. Run it from a Release build:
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

// Rows as the serializer writes the ledger statement's with a comma locale: 400 accounts, amounts that
// change from row to row.
std::string ledgerRows(int rows) {
    const char* const names[] = {"صندوق النقد الرئيسي",     "Main Cash Box",    "Accounts Receivable - Trade",
                                 "مصروفات الكهرباء والماء", "Salaries & Wages", "Rent Expense - Head Office"};
    std::string text = "[";
    char buf[512];
    for (int i = 0; i < rows; ++i) {
        const int account = 1000 + (i * 7919) % 400;
        const long long cents = (static_cast<long long>(i) * 104729) % 50000000;
        const bool debit = i % 2 == 0;
        std::snprintf(buf, sizeof buf,
                      R"(%s{"id":"%d","account_type":"Type %d","account_name":"%s","debit":%lld,%02lld,)"
                      R"("credit":%lld,%02lld,"transaction_date":"2026-01-%02d","enname":"Journal"})",
                      i ? "," : "", account, account % 7, names[account % 6], debit ? cents / 100 : 0,
                      debit ? cents % 100 : 0, debit ? 0 : cents / 100, debit ? 0 : cents % 100, 1 + i % 28);
        text += buf;
    }
    return text + "]";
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

} // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int bytes = argc > 2 ? std::atoi(argv[2]) : 20480;
    const int repetitions = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;

    const std::string text = ledgerRows(rows);
    const QString answer = answerText(bytes);
    std::vector<double> build, check;
    std::size_t factCount = 0;
    figures::FigureCheck result;
    for (int r = 0; r < repetitions; ++r) {
        QElapsedTimer timer;
        timer.start();
        const figures::Facts facts = figures::Facts::fromRequestText(text, u",");
        build.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        factCount = facts.size();
        timer.restart();
        result = figures::checkFigures(answer, facts);
        check.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("rows %d (%.1f MB of row text), %zu facts; answer %lld bytes, %d figures, %d found\n", rows,
                static_cast<double>(text.size()) / 1e6, factCount,
                static_cast<long long>(answer.toUtf8().size()), result.total(), result.found());
    std::printf("facts from the rows: %.1f ms; reading and matching the answer: %.2f ms; together %.1f ms "
                "(median of %d)\n",
                median(build), median(check), median(build) + median(check), repetitions);
    return 0;
}
