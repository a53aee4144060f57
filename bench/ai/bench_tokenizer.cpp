// Token counting of a month's request body, 100,000 ledger rows (about 13 MB), beside the reference
// tiktoken (the service's Rust implementation built to WebAssembly) under node counting the same
// bytes. Both sides time the counting alone (loading the ranks is printed apart). Needs `npm ci` in
// tests/ai/reference; run it from a Release build:
//   bench_tokenizer [rows, default 100000] [repetitions, default 5]

#include "ai/tokenizer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace Qt::StringLiterals;

// Rows as the serializer writes the ledger statement's, with Arabic and English account names,
// ids and amounts that change from row to row as a real month's do.
std::string ledgerRowText(int rows) {
    // Sixteen account names mixing Arabic and English, some with an ampersand, an apostrophe, a
    // colon or double quotes; each row takes one by next() % 16 and appends it to the text as it
    // stands.
    const char* const names[] = {
        "صندوق النقد الرئيسي",
        "Main Cash Box",
        "البنك الأهلي - الحساب الجاري",
        "Accounts Receivable - Trade",
        "مصروفات الكهرباء والماء",
        "Al Noor Trading Co. LLC",
        "ذمم العملاء - شركة الفجر",
        "Salaries & Wages",
        "مخزون المواد الخام",
        "Rent Expense - Head Office",
        "ضريبة القيمة المضافة",
        "O'Brien & Sons Ltd.",
        "إيرادات المبيعات",
        "Fixed Assets: Vehicles",
        "أوراق القبض",
        "Bank Charges \"Visa\" fees",
    };
    // Seven account types, English and Arabic; each row takes one by next() % 7.
    const char* const kinds[] = {"Asset", "أصول", "Liability", "خصوم", "Expense", "مصروفات", "Revenue"};
    std::string text = "[";
    // Only a size hint of about 136 bytes a row; a longer text still grows by reallocating.
    text.reserve(static_cast<std::size_t>(rows) * 136);
    // A fixed seed makes every run build the same text, so the token count can be compared from
    // run to run and with the reference.
    std::uint32_t seed = 20261130;
    // Each call advances the seed and returns it; the unsigned 32-bit arithmetic wraps, so the
    // sequence is taken modulo 2^32.
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    char amount[64];
    for (int i = 0; i < rows; ++i) {
        if (i)
            text += ',';
        // Ids run from 10000 to 99999.
        text += R"({"ID":")" + std::to_string(10000 + next() % 90000) + R"(","ACCOUNT_TYPE":")";
        text += kinds[next() % std::size(kinds)];
        text += R"(","ACCOUNT_NAME":")";
        text += names[next() % std::size(names)];
        // Chooses which of the two amounts is nonzero; only the branch taken calls next(), so each
        // row uses one number for its amount, from 0.00 to 99999.99.
        const bool debit = next() % 2;
        // Writes the end of the name's string, both amounts with two decimals and the row's
        // closing brace; the longest result is well under the 64 bytes of the buffer.
        std::snprintf(amount, sizeof amount, R"(","DEBIT":%.2f,"CREDIT":%.2f})",
                      debit ? (next() % 10000000) / 100.0 : 0.0, debit ? 0.0 : (next() % 10000000) / 100.0);
        text += amount;
    }
    return text + ']';
}

// Returns the middle of the sorted times: with 5 runs the third fastest, with an even count the
// upper of the two middle ones. It needs at least one repetition, which main ensures.
template <typename F> double medianMs(int repetitions, F&& run) {
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) {
        QElapsedTimer t;
        t.start();
        run();
        times.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is not a number, and std::max then makes it 1.
    const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    const std::string text = ledgerRowText(rows);
    const double mb = static_cast<double>(text.size()) / (1024.0 * 1024.0);
    std::printf("%d ledger rows, %.1f MB of row set text, median of %d runs\n", rows, mb, reps);

    // The first call loads the ranks, so it is timed here and kept out of the counting figures
    // below.
    QElapsedTimer load;
    load.start();
    const ai::Tokenizer& tokenizer = ai::Tokenizer::o200kBase();
    std::printf("loading the ranks           %8.1f ms (once per process)\n",
                static_cast<double>(load.nsecsElapsed()) / 1e6);

    std::size_t ours = 0;
    // Each repetition counts the whole text; ours keeps the last count, which the reference's must
    // equal.
    const double oursMs = medianMs(reps, [&] { ours = tokenizer.count(text); });
    std::printf("ai::Tokenizer::count        %8.1f ms  %7.1f MB/s  %zu tokens\n", oursMs,
                mb / (oursMs / 1000), ours);

    const QString node = QStandardPaths::findExecutable(u"node"_s);
    const QDir referenceDir(QStringLiteral(TOKEN_REFERENCE_DIR));
    QTemporaryFile file;
    // The reference needs node on the path, tiktoken installed under the directory the
    // TOKEN_REFERENCE_DIR macro names, and the text written in full to the temporary file.
    if (node.isEmpty() || !referenceDir.exists(u"node_modules/tiktoken"_s) || !file.open() ||
        file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
        !file.flush()) {
        std::fprintf(stderr, "no reference: node and npm ci in %s are needed\n",
                     qPrintable(referenceDir.path()));
        return 1;
    }
    QProcess reference;
    // The script is given the file and the repetition count, and its output is read below.
    reference.start(
        node, {referenceDir.filePath(u"tokens.mjs"_s), u"--time"_s, file.fileName(), QString::number(reps)});
    // -1 waits with no time limit.
    if (!reference.waitForFinished(-1) || reference.exitCode() != 0) {
        std::fprintf(stderr, "the reference failed: %s\n", reference.readAllStandardError().constData());
        return 1;
    }
    // The reply is two fields split by a space, the count then the milliseconds; a missing field
    // reads as an empty array, giving 0.
    const QList<QByteArray> answer = reference.readAllStandardOutput().trimmed().split(' ');
    const std::size_t theirs = answer.value(0).toULongLong();
    const double theirMs = answer.value(1).toDouble();
    std::printf("tiktoken (WebAssembly, node)%8.1f ms  %7.1f MB/s  %zu tokens%s\n", theirMs,
                mb / (theirMs / 1000), theirs, theirs == ours ? "" : "  [COUNTS DIFFER]");
    std::printf("ratio ours / reference      %8.3f\n", oursMs / theirMs);
    // The exit status is 0 only when both sides count the same number of tokens.
    return theirs == ours ? 0 : 1;
}
