#include "figures/facts.h"
#include "figures/figure_check.h"
#include "figures/figure_reader.h"

#include <QTest>

#include <string>

using namespace Qt::StringLiterals;

namespace {

// Five ledger rows as the serializer writes them, amounts with `decimal`. Debit total 1,288,061.25,
// credit total 1,282,400.00, difference 5,661.25; Cash's balance 1,272,160.75; Suppliers hold 19.49%
// of the credits, Sales 79.54%; five rows, four accounts.
std::string ledgerRows(const std::string& decimal) {
    struct Row {
        const char* id;
        const char* type;
        const char* name;
        const char* debit;
        const char* credit;
        const char* date;
    };
    const Row rows[] = {
        {"1101", "Assets", "Cash", "1284560.75", "0.00", "2026-01-05"},
        {"1101", "Assets", "Cash", "0.00", "12400.00", "2026-01-09"},
        {"2101", "Liabilities", "Suppliers", "0.00", "250000.00", "2026-01-12"},
        {"4101", "Revenue", "Sales", "0.00", "1020000.00", "2026-01-20"},
        {"5101", "Expenses", "Rent A7", "3500.50", "0.00", "2026-01-31"},
    };
    const auto local = [&](std::string n) { return n.replace(n.find('.'), 1, decimal); };
    std::string text = "[";
    for (const Row& r : rows) {
        if (text.size() > 1)
            text += ',';
        text += std::string(R"({"id":")") + r.id + R"(","account_type":")" + r.type +
                R"(","account_name":")" + r.name + R"(","debit":)" + local(r.debit) + R"(,"credit":)" +
                local(r.credit) + R"(,"transaction_date":")" + r.date + R"(","enname":"Journal"})";
    }
    return text + "]";
}

// The same range as the server's per-account summary writes it.
const std::string kLedgerSummary =
    R"([{"id":"1101","account_type":"Assets","account_name":"Cash","entries":2,"debit_total":1284560.75,"credit_total":12400.00},)"
    R"({"id":"2101","account_type":"Liabilities","account_name":"Suppliers","entries":1,"debit_total":0.00,"credit_total":250000.00},)"
    R"({"id":"4101","account_type":"Revenue","account_name":"Sales","entries":1,"debit_total":0.00,"credit_total":1020000.00},)"
    R"({"id":"5101","account_type":"Expenses","account_name":"Rent A7","entries":1,"debit_total":3500.50,"credit_total":0.00},)"
    R"({"range_entries":5,"range_debit_total":1288061.25,"range_credit_total":1282400.00}])";

QStringList foundTexts(const figures::FigureCheck& check) {
    QStringList out;
    for (const auto& f : check.figures)
        if (f.found)
            out << f.figure.text;
    return out;
}

} // namespace

class TestFigures : public QObject {
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void matchNamesTheFact_data();
    void matchNamesTheFact();
    void summaryGivesTheDerivedFacts();
    void stockRowsGroupByProductAndType();
    void lines();
    void marksSurvivePrinting();
    void readerPositions();
};

void TestFigures::answers_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("found");
    QTest::addColumn<QStringList>("notFound");

    QTest::newRow("english totals and difference")
        << u"Total debits were 1,288,061.25 against credits of 1,282,400.00, a difference of 5,661.25."_s
        << QStringList{u"1,288,061.25"_s, u"1,282,400.00"_s, u"5,661.25"_s} << QStringList{};
    QTest::newRow("fact rounded to the shown decimals")
        << u"Cash took in about 1,284,561 and the debits came to 1.29 million; rent 3,500.5, sales 1,020k."_s
        << QStringList{u"1,284,561"_s, u"1.29 million"_s, u"3,500.5"_s, u"1,020k"_s} << QStringList{};
    QTest::newRow("a figure the data cannot give")
        << u"Debits of 1,288,061.25 are 12,400 above last month and 18.4% over the budget of 900,000."_s
        << QStringList{u"1,288,061.25"_s, u"12,400"_s} << QStringList{u"18.4%"_s, u"900,000"_s};
    QTest::newRow("percentages are shares of a column")
        << u"Suppliers hold 19.5% of the credits and Sales 79.54 %; Cash 99.73% of the debits."_s
        << QStringList{u"19.5%"_s, u"79.54 %"_s, u"99.73%"_s} << QStringList{};
    QTest::newRow("arabic with arabic-indic digits")
        << u"بلغ إجمالي المدين ١٬٢٨٨٬٠٦١٫٢٥ والدائن ١٬٢٨٢٬٤٠٠٫٠٠، والفرق ٥٬٦٦١٫٢٥ بينما الموازنة ٩٠٠٬٠٠٠."_s
        << QStringList{u"١٬٢٨٨٬٠٦١٫٢٥"_s, u"١٬٢٨٢٬٤٠٠٫٠٠"_s, u"٥٬٦٦١٫٢٥"_s} << QStringList{u"٩٠٠٬٠٠٠"_s};
    QTest::newRow("eastern arabic-indic digits and the arabic percent sign")
        << u"الإيجار ۳۵۰۰٫۵۰ وحصة الموردين ١٩٫٥٪ ونمو ٪١٢"_s << QStringList{u"۳۵۰۰٫۵۰"_s, u"١٩٫٥٪"_s}
        << QStringList{u"٪١٢"_s};
    QTest::newRow("mixed english and arabic")
        << u"Cash النقدية 1,284,560.75 والمبيعات ١٬٠٢٠٬٠٠٠ total 1,288,061.25"_s
        << QStringList{u"1,284,560.75"_s, u"١٬٠٢٠٬٠٠٠"_s, u"1,288,061.25"_s} << QStringList{};
    QTest::newRow("bulleted list")
        << u"1. Cash: 1,284,560.75\n2. Suppliers: 250,000\n3) Budget: 300,000\n- Rent 3,500.50\n• Sales 1,020,000"_s
        << QStringList{u"1,284,560.75"_s, u"250,000"_s, u"3,500.50"_s, u"1,020,000"_s}
        << QStringList{u"300,000"_s};
    QTest::newRow("parentheses and minus are negatives")
        << u"Sales shows (1,020,000.00), Suppliers -250,000 and −12,400; the difference reads (5,661.25)."_s
        << QStringList{u"(1,020,000.00)"_s, u"-250,000"_s} << QStringList{u"−12,400"_s, u"(5,661.25)"_s};
    QTest::newRow("parentheses around a percentage are no sign")
        << u"Suppliers 250,000 (19.49%)"_s << QStringList{u"250,000"_s, u"(19.49%)"_s.mid(1, 6)}
        << QStringList{};
    QTest::newRow("codes found, other codes and words left out")
        << u"Account 4101, Cash (1101) and Rent A7 posted; code X-99, Q1 and 1101-77 are not in it."_s
        << QStringList{u"4101"_s, u"(1101)"_s, u"A7"_s} << QStringList{};
    QTest::newRow("dates, years and list numbers are no figures")
        << u"On 2026-01-05, 05/01/2026, 31.01.2026, 31 January 2026, March 3 and ٣١ ديسمبر, in 2026 at 10:30, 3 accounts posted 3,500.50."_s
        << QStringList{u"3,500.50"_s} << QStringList{};
    QTest::newRow("counts of rows and accounts")
        << u"The range holds 5 rows over 4 accounts; 12 entries in all."_s << QStringList{}
        << QStringList{u"12"_s};
    QTest::newRow("comma decimals and period groups")
        << u"Debits 1.288.061,25 and rent 3500,50; credits 1 282 400,00 and 1\u00A0282\u00A0400,00."_s
        << QStringList{u"1.288.061,25"_s, u"3500,50"_s, u"1 282 400,00"_s, u"1\u00A0282\u00A0400,00"_s}
        << QStringList{};
    QTest::newRow("one separator before three digits read both ways")
        << u"Cash paid out 12,400 and 12.400; suppliers 250.000."_s
        << QStringList{u"12,400"_s, u"12.400"_s, u"250.000"_s} << QStringList{};
    QTest::newRow("version-like and glued numbers are left out")
        << u"See section 1.2.3 and model v2; 12abc."_s << QStringList{} << QStringList{};
    QTest::newRow("currency signs") << u"Rent $3,500.50, debits SAR 1,288,061.25 and -$250,000."_s
                                    << QStringList{u"3,500.50"_s, u"1,288,061.25"_s, u"-$250,000"_s}
                                    << QStringList{};
    QTest::newRow("empty answer") << QString() << QStringList{} << QStringList{};
}

void TestFigures::answers() {
    QFETCH(QString, answer);
    QFETCH(QStringList, found);
    QFETCH(QStringList, notFound);
    // The rows as a period locale and as a comma locale write them give the same facts.
    for (const auto& [decimal, qtDecimal] : {std::pair{".", u"."_s}, std::pair{",", u","_s}}) {
        const figures::Facts facts = figures::Facts::fromRequestText(ledgerRows(decimal), qtDecimal);
        const figures::FigureCheck check = figures::checkFigures(answer, facts);
        QCOMPARE(foundTexts(check), found);
        QCOMPARE(check.notFound(), notFound);
    }
}

void TestFigures::matchNamesTheFact_data() {
    QTest::addColumn<QString>("figure");
    QTest::addColumn<QString>("match");
    QTest::newRow("cell") << u"3,500.50"_s << u"row 5, account 5101 Rent A7 · debit"_s;
    QTest::newRow("account total") << u"1,272,160.75"_s << u"account 1101 Cash · balance"_s;
    QTest::newRow("range total") << u"1,282,400"_s << u"whole range · credit total"_s;
    QTest::newRow("difference") << u"5,661.25"_s << u"whole range · debit total less credit total"_s;
    QTest::newRow("share") << u"19.49%"_s << u"account 2101 Suppliers · share of the credit total"_s;
    QTest::newRow("count") << u"5 rows and 4 accounts, 4101"_s << u"code 4101"_s;
    QTest::newRow("account type") << u"1,020,000.00"_s << u"row 4, account 4101 Sales · credit"_s;
}

void TestFigures::matchNamesTheFact() {
    QFETCH(QString, figure);
    QFETCH(QString, match);
    const figures::Facts facts = figures::Facts::fromRequestText(ledgerRows("."), u".");
    const figures::FigureCheck check = figures::checkFigures(figure, facts);
    QCOMPARE(check.total(), 1);
    QVERIFY(check.figures[0].found);
    QCOMPARE(check.figures[0].match, match);
}

void TestFigures::summaryGivesTheDerivedFacts() {
    const figures::Facts facts = figures::Facts::fromRequestText(kLedgerSummary, u".");
    const QString answer = u"Debits 1,288,061.25, credits 1,282,400.00, difference 5,661.25; Cash balance "
                           u"1,272,160.75 over 2 entries; Suppliers 19.49% of credits; 4 accounts, 5 rows. "
                           u"Rent 3,500.50 ; not in it: 3,500.75"_s;
    const figures::FigureCheck check = figures::checkFigures(answer, facts);
    QCOMPARE(foundTexts(check), (QStringList{u"1,288,061.25"_s, u"1,282,400.00"_s, u"5,661.25"_s,
                                             u"1,272,160.75"_s, u"19.49%"_s, u"3,500.50"_s}));
    QCOMPARE(check.notFound(), QStringList{u"3,500.75"_s});
    // Counts of ten and more are checked too.
    const figures::FigureCheck counts = figures::checkFigures(u"entries: 12, accounts: 4.00"_s, facts);
    QCOMPARE(counts.notFound(), QStringList{u"12"_s});
    QCOMPARE(counts.figures.back().match, u"whole range · accounts"_s);
}

void TestFigures::stockRowsGroupByProductAndType() {
    const std::string rows =
        R"([{"product_code":"P-100","product_name":"Flour","categoryname":"Food","subcat1name":"","departname":"","jobname":"","contactname":"","qty":40,00,"transaction_type":"Purchase","total":1200,00,"warehouse_id":"W1"},)"
        R"({"product_code":"P-100","product_name":"Flour","categoryname":"Food","subcat1name":"","departname":"","jobname":"","contactname":"","qty":-15,00,"transaction_type":"Sale","total":-675,50,"warehouse_id":"W1"},)"
        R"({"product_code":"P-100","product_name":"Flour","categoryname":"Food","subcat1name":"","departname":"","jobname":"","contactname":"","qty":-10,00,"transaction_type":"Sale","total":-450,25,"warehouse_id":"W2"}])";
    const figures::Facts facts = figures::Facts::fromRequestText(rows, u",");
    const figures::FigureCheck check = figures::checkFigures(
        u"Flour (P-100): sold 25 units for 1,125.75; net quantity 15, value 74.25; 3 lines, sold 2,000."_s,
        facts);
    QCOMPARE(check.notFound(), QStringList{u"2,000"_s});
    QCOMPARE(check.figures[0].match, u"code P-100"_s);
    QCOMPARE(check.figures[1].match, u"product P-100 Flour, Sale · qty total"_s);
    QCOMPARE(check.figures[2].match, u"product P-100 Flour, Sale · total"_s);
}

void TestFigures::lines() {
    const figures::Facts facts = figures::Facts::fromRequestText(ledgerRows("."), u".");
    const figures::FigureCheck some =
        figures::checkFigures(u"Debits 1,288,061.25; growth 18.4%, budget 12,500"_s, facts);
    QCOMPARE(some.line(), u"Figures: 1 of 3 found in the data"_s);
    QCOMPARE(some.lineWithNotFound(), u"Figures: 1 of 3 found in the data; not found: 18.4%, 12,500"_s);
    const figures::FigureCheck all = figures::checkFigures(u"Debits 1,288,061.25"_s, facts);
    QCOMPARE(all.lineWithNotFound(), u"Figures: 1 of 1 found in the data"_s);
}

void TestFigures::marksSurvivePrinting() {
    const figures::Facts facts = figures::Facts::fromRequestText(ledgerRows("."), u".");
    const QString answer = u"Debits 1,288,061.25; growth 18.4%, budget (12,500)."_s;
    QCOMPARE(
        figures::markNotFound(answer, figures::checkFigures(answer, facts)),
        u"Debits 1,288,061.25; growth 18.4%†, budget (12,500)†.\n\n† not found in the data sent: 18.4%, (12,500)"_s);
    QCOMPARE(figures::markNotFound(u"Debits 1,288,061.25"_s,
                                   figures::checkFigures(u"Debits 1,288,061.25"_s, facts)),
             u"Debits 1,288,061.25"_s);
}

void TestFigures::readerPositions() {
    const QString text = u"صافي (١٬٢٠٠) و -3.5% و 2 million, 250k."_s;
    const auto read = figures::readFigures(text);
    QCOMPARE(read.size(), std::size_t{4});
    for (const auto& f : read)
        QCOMPARE(text.mid(f.start, f.length), f.text);
    QCOMPARE(read[0].text, u"(١٬٢٠٠)"_s);
    QVERIFY(read[0].negative);
    QCOMPARE(read[0].reading.value, 1200.0);
    QVERIFY(read[1].negative && read[1].percent);
    QCOMPARE(read[1].reading.decimals, 1);
    QCOMPARE(read[2].reading.value, 2e6);
    QCOMPARE(read[2].reading.unit, 1e6);
    QCOMPARE(read[3].reading.value, 250e3);
}

QTEST_GUILESS_MAIN(TestFigures)
#include "test_figures.moc"
