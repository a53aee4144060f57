/*
 * Tests the figure checker. readFigures finds amounts, percentages and codes in English or Arabic
 * text. Facts holds what a table of rows or a server summary can give, and checkFigures matches
 * each figure read against those facts. The anonymous namespace builds ValueTable fixtures whose
 * totals are worked out in their comments, and factsFor picks one by name. The tests compare which
 * figures are found, the label of the fact each one matched, the rows behind it, the summary lines
 * and the marked text.
 */
#include "figures/facts.h"
#include "figures/figure_check.h"
#include "figures/figure_reader.h"

#include <QTest>

#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using Kind = base::ValueTable::Kind;

// A table of values as the serializer holds them: the columns, then each row's values as text
// (numbers with a period and at most two decimals).
base::ValueTable table(const std::vector<std::pair<std::string, Kind>>& columns,
                       const std::vector<std::vector<std::string>>& rows) {
    // Number columns are declared with two decimals and parsed at that precision; text that does
    // not parse becomes kNoNumber rather than failing. Each row is read by position, so it must
    // list at least as many values as there are columns, in column order; endRow closes it.
    base::ValueTable t;
    for (const auto& [name, kind] : columns)
        t.addColumn(name, kind, kind == Kind::Number ? 2 : 0);
    for (const auto& row : rows) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (t.column(c).numeric())
                t.addNumber(c, base::parseDecimal(row[c], t.column(c).decimals).value_or(base::kNoNumber));
            else
                t.addText(c, row[c]);
        }
        t.endRow();
    }
    return t;
}

// Shared by the ledger, large and backslash fixtures. debit and credit are the only Number
// columns, and transaction_date gives the days that per-day facts are labelled with.
const std::vector<std::pair<std::string, Kind>> kLedgerColumns{
    {"id", Kind::Text},      {"account_type", Kind::Text}, {"account_name", Kind::Text},
    {"debit", Kind::Number}, {"credit", Kind::Number},     {"transaction_date", Kind::Date},
    {"enname", Kind::Text}};

// Five ledger rows. Debit total 1,288,061.25, credit total 1,282,400.00, difference 5,661.25; Cash's
// balance 1,272,160.75; Suppliers hold 19.49% of the credits, Sales 79.54%; five rows, four accounts.
base::ValueTable ledgerRows() {
    // Debits 1,284,560.75 + 3,500.50 = 1,288,061.25; credits 12,400 + 250,000 + 1,020,000 =
    // 1,282,400; Cash 1,284,560.75 − 12,400 = 1,272,160.75; Suppliers 250,000 / 1,282,400 ≈
    // 0.19495, shown as 19.49%. The five dates are all different, so days equal rows.
    return table(kLedgerColumns,
                 {{"1101", "Assets", "Cash", "1284560.75", "0.00", "2026-01-05", "Journal"},
                  {"1101", "Assets", "Cash", "0.00", "12400.00", "2026-01-09", "Journal"},
                  {"2101", "Liabilities", "Suppliers", "0.00", "250000.00", "2026-01-12", "Journal"},
                  {"4101", "Revenue", "Sales", "0.00", "1020000.00", "2026-01-20", "Journal"},
                  {"5101", "Expenses", "Rent A7", "3500.50", "0.00", "2026-01-31", "Journal"}});
}

// Large amounts, names with digits and a name ending in a backslash. Debit total 12,345,682,901.23,
// credit total 987,654,321,354,265.43. By day: the 5th debits 12,345,678,901.23 and credits 1,250.00,
// the 6th credits 987,654,321,348,765.43, the 7th debits 4,000.00 and credits 4,250.00. By type:
// Journal credits 987,654,321,348,765.43, Payment debits 4,000.00 and credits 1,250.00, Sales credits
// 4,250.00 (also Revenue's).
base::ValueTable largeRows() {
    // The 5th nets 12,345,678,901.23 − 1,250.00 = 12,345,677,651.23 for Cash. The 6th adds
    // Capital's 250,000.00 to the Loans credit, giving 987,654,321,348,765.43. The 7th balances to
    // 4,000.00 − 4,250.00 = −250.00.
    return table(kLedgerColumns,
                 {{"1101", "Assets", "Cash", "12345678901.23", "0.00", "2026-01-05", "Journal"},
                  {"1101", "Assets", "Cash", "0.00", "1250.00", "2026-01-05", "Payment"},
                  {"2101", "Liabilities", "Loans", "0.00", "987654321098765.43", "2026-01-06", "Journal"},
                  {"3101", "Equity", "Capital", "0.00", "250000.00", "2026-01-06", "Journal"},
                  {"4101", "Revenue", "Group 18", "0.00", "1250.00", "2026-01-07", "Sales"},
                  {"4102", "Revenue", "مستودع 27", "0.00", "3000.00", "2026-01-07", "Sales"},
                  {"5101", "Expenses", "Rent\\", "4000.00", "0.00", "2026-01-07", "Payment"}});
}

// A balanced range: debits and credits both 500.00, no cell or group of that value.
base::ValueTable balancedRows() {
    // 300 + 200 and 100 + 400 both give 500, so the difference is zero and 500.00 can only match
    // the two totals.
    return table(kLedgerColumns,
                 {{"1101", "Assets", "Cash", "300.00", "0.00", "2026-01-05", "Journal"},
                  {"1102", "Banks", "Bank", "200.00", "0.00", "2026-01-06", "Journal"},
                  {"4101", "Revenue", "Sales", "0.00", "100.00", "2026-01-07", "Journal"},
                  {"4201", "Other income", "Fees", "0.00", "400.00", "2026-01-08", "Journal"}});
}

// Stock rows as the stock statement gives them. By transaction type: purchases 190 units for
// 2,150.00, sales -75 for -1,500.75. By category: Food 85 units, 589.25; Cleaning 30 units, 60.00. By
// product: Flour 15 units, 74.25; Sugar 70, 515.00. Food's sales -55 units, -1,410.75; warehouse W1
// 155 units, 1,384.50.
base::ValueTable stockRows() {
    // Blank text columns hold a single space. Food bought 1,200 + 800 = 2,000.00, and its quantity
    // is 40 − 15 − 10 + 100 − 30 = 85. The W1 rows give 40 − 15 + 100 + 50 − 20 = 155 units and
    // 1,200 − 675.50 + 800 + 150 − 90 = 1,384.50.
    return table({{"product_code", Kind::Text},
                  {"product_name", Kind::Text},
                  {"categoryname", Kind::Text},
                  {"subcat1name", Kind::Text},
                  {"departname", Kind::Text},
                  {"jobname", Kind::Text},
                  {"contactname", Kind::Text},
                  {"qty", Kind::Number},
                  {"transaction_type", Kind::Text},
                  {"total", Kind::Number},
                  {"warehouse_id", Kind::Text}},
                 {{"P-100", "Flour", "Food", " ", " ", " ", " ", "40.00", "Purchase", "1200.00", "W1"},
                  {"P-100", "Flour", "Food", " ", " ", " ", " ", "-15.00", "Sale", "-675.50", "W1"},
                  {"P-100", "Flour", "Food", " ", " ", " ", " ", "-10.00", "Sale", "-450.25", "W2"},
                  {"P-200", "Sugar", "Food", " ", " ", " ", " ", "100.00", "Purchase", "800.00", "W1"},
                  {"P-200", "Sugar", "Food", " ", " ", " ", " ", "-30.00", "Sale", "-285.00", "W2"},
                  {"P-300", "Soap", "Cleaning", " ", " ", " ", " ", "50.00", "Purchase", "150.00", "W1"},
                  {"P-300", "Soap", "Cleaning", " ", " ", " ", " ", "-20.00", "Sale", "-90.00", "W1"}});
}

// Stock rows with a day of their own: on the 2nd 60.00 bought, on the 3rd 25.50 sold and 40.00 bought.
base::ValueTable datedStockRows() {
    // P-1 and P-2 have identical purchases, so several facts share one value. The sales on the 3rd
    // are −10.50 − 15.00 = −25.50.
    return table({{"product_code", Kind::Text},
                  {"categoryname", Kind::Text},
                  {"qty", Kind::Number},
                  {"transaction_type", Kind::Text},
                  {"total", Kind::Number},
                  {"movement_date", Kind::Date}},
                 {{"P-1", "Food", "3.00", "Purchase", "30.00", "2026-02-02"},
                  {"P-2", "Food", "3.00", "Purchase", "30.00", "2026-02-02"},
                  {"P-1", "Food", "-1.00", "Sale", "-10.50", "2026-02-03"},
                  {"P-2", "Food", "-1.00", "Sale", "-15.00", "2026-02-03"},
                  {"P-3", "Tools", "1.00", "Purchase", "40.00", "2026-02-03"}});
}

// A name ending in a backslash among the rows: the rows after it count as the rows before it do.
base::ValueTable backslashRows() {
    // In the source, the second name ends in one backslash and the third holds double quotes.
    // Expenses total 100 + 200 + 400 = 700.00, while 300.00, the first two rows together, is no
    // fact.
    return table(kLedgerColumns,
                 {{"6101", "Expenses", "Stationery", "100.00", "0.00", "2026-01-05", "Journal"},
                  {"6102", "Expenses", "Petty cash\\", "200.00", "0.00", "2026-01-06", "Journal"},
                  {"6103", "Expenses", "Postage \"air\"", "400.00", "0.00", "2026-01-07", "Journal"}});
}

// Any name not listed, "ledger" included, falls back to the ledger fixture; each call builds its
// table and facts anew.
figures::Facts factsFor(const QString& fixture) {
    if (fixture == u"large")
        return figures::Facts::fromRows(largeRows());
    if (fixture == u"balanced")
        return figures::Facts::fromRows(balancedRows());
    if (fixture == u"stock")
        return figures::Facts::fromRows(stockRows());
    if (fixture == u"dated stock")
        return figures::Facts::fromRows(datedStockRows());
    if (fixture == u"backslash")
        return figures::Facts::fromRows(backslashRows());
    return figures::Facts::fromRows(ledgerRows());
}

// The same range as the server's per-account summary gives it.
std::pair<base::ValueTable, base::ValueTable> ledgerSummary() {
    // The entry counts add to 2 + 1 + 1 + 1 + 6 = 11, the range_entries total. Rent B9 is not
    // among the ledger rows, so this summary's debits are 1,288,061.25 + 1,000.00 = 1,289,061.25.
    base::ValueTable groups = table({{"id", Kind::Text},
                                     {"account_type", Kind::Text},
                                     {"account_name", Kind::Text},
                                     {"entries", Kind::Count},
                                     {"debit_total", Kind::Number},
                                     {"credit_total", Kind::Number}},
                                    {{"1101", "Assets", "Cash", "2", "1284560.75", "12400.00"},
                                     {"2101", "Liabilities", "Suppliers", "1", "0.00", "250000.00"},
                                     {"4101", "Revenue", "Sales", "1", "0.00", "1020000.00"},
                                     {"5101", "Expenses", "Rent A7", "1", "3500.50", "0.00"},
                                     {"5102", "Expenses", "Rent B9", "6", "1000.00", "0.00"}});
    // The single totals row; its debit and credit totals agree with the sums of the group rows.
    base::ValueTable totals = table({{"range_entries", Kind::Count},
                                     {"range_debit_total", Kind::Number},
                                     {"range_credit_total", Kind::Number}},
                                    {{"11", "1289061.25", "1282400.00"}});
    return {std::move(groups), std::move(totals)};
}

// Texts of the found figures in reading order; a figure found twice appears twice.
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
    void matchSaysWhichRows();
    void summaryGivesTheDerivedFacts();
    void stockRowsGroupByProductAndType();
    void readerSignsAndGluedLetters_data();
    void readerSignsAndGluedLetters();
    void lines();
    void marksSurvivePrinting();
    void readerPositions();
};

// Each row names a fixture, an answer and two lists in reading order: the texts checkFigures finds
// among the facts, and those it reads but cannot match. Text in neither list, such as dates,
// years, list numbers or small bare counts, must not become a checked figure at all.
void TestFigures::answers_data() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("found");
    QTest::addColumn<QStringList>("notFound");

    const QString ledger = u"ledger"_s;
    QTest::newRow("english totals and difference")
        << ledger
        << u"Total debits were 1,288,061.25 against credits of 1,282,400.00, a difference of 5,661.25."_s
        << QStringList{u"1,288,061.25"_s, u"1,282,400.00"_s, u"5,661.25"_s} << QStringList{};
    // A figure matches a fact rounded to the figure's own precision: 1,284,561 is Cash's
    // 1,284,560.75 to units, and 1.29 million is the debit total to hundredths of a million.
    QTest::newRow("fact rounded to the shown decimals")
        << ledger
        << u"Cash took in about 1,284,561 and the debits came to 1.29 million; rent 3,500.5, sales 1,020k."_s
        << QStringList{u"1,284,561"_s, u"1.29 million"_s, u"3,500.5"_s, u"1,020k"_s} << QStringList{};
    // 12,400 is found as row 2's credit cell; only the value is checked, not what the sentence
    // says about it.
    QTest::newRow("a figure the data cannot give")
        << ledger
        << u"Debits of 1,288,061.25 are 12,400 above last month and 18.4% over the budget of 900,000."_s
        << QStringList{u"1,288,061.25"_s, u"12,400"_s} << QStringList{u"18.4%"_s, u"900,000"_s};
    // 19.5% is the 19.49% share at one decimal; shares are of a column's total, e.g. 1,284,560.75
    // / 1,288,061.25 ≈ 99.73%.
    QTest::newRow("percentages are shares of a column")
        << ledger << u"Suppliers hold 19.5% of the credits and Sales 79.54 %; Cash 99.73% of the debits."_s
        << QStringList{u"19.5%"_s, u"79.54 %"_s, u"99.73%"_s} << QStringList{};
    // Arabic-Indic digits with Arabic separators are read like ASCII ones; the last figure,
    // 900,000, matches no fact.
    QTest::newRow("arabic with arabic-indic digits")
        << ledger
        << u"بلغ إجمالي المدين ١٬٢٨٨٬٠٦١٫٢٥ والدائن ١٬٢٨٢٬٤٠٠٫٠٠، والفرق ٥٬٦٦١٫٢٥ بينما الموازنة ٩٠٠٬٠٠٠."_s
        << QStringList{u"١٬٢٨٨٬٠٦١٫٢٥"_s, u"١٬٢٨٢٬٤٠٠٫٠٠"_s, u"٥٬٦٦١٫٢٥"_s} << QStringList{u"٩٠٠٬٠٠٠"_s};
    // Extended Arabic-Indic digits and the Arabic percent sign are accepted; the last figure, with
    // its sign in front, is read but not found.
    QTest::newRow("eastern arabic-indic digits and the arabic percent sign")
        << ledger << u"الإيجار ۳۵۰۰٫۵۰ وحصة الموردين ١٩٫٥٪ ونمو ٪١٢"_s
        << QStringList{u"۳۵۰۰٫۵۰"_s, u"١٩٫٥٪"_s} << QStringList{u"٪١٢"_s};
    QTest::newRow("mixed english and arabic")
        << ledger << u"Cash النقدية 1,284,560.75 والمبيعات ١٬٠٢٠٬٠٠٠ total 1,288,061.25"_s
        << QStringList{u"1,284,560.75"_s, u"١٬٠٢٠٬٠٠٠"_s, u"1,288,061.25"_s} << QStringList{};
    // List markers such as "1." and "3)" are not figures; 300,000 is read and not found.
    QTest::newRow("bulleted list")
        << ledger
        << u"1. Cash: 1,284,560.75\n2. Suppliers: 250,000\n3) Budget: 300,000\n- Rent 3,500.50\n• Sales 1,020,000"_s
        << QStringList{u"1,284,560.75"_s, u"250,000"_s, u"3,500.50"_s, u"1,020,000"_s}
        << QStringList{u"300,000"_s};
    // Account balances are debit less credit, so Sales' is −1,020,000 and Suppliers' −250,000.
    // Rent's balance and the difference are positive, so their negative forms find nothing.
    QTest::newRow("parentheses and minus are negatives")
        << ledger
        << u"Sales shows (1,020,000.00), Suppliers -250,000 and −3,500.50; the difference reads (5,661.25)."_s
        << QStringList{u"(1,020,000.00)"_s, u"-250,000"_s} << QStringList{u"−3,500.50"_s, u"(5,661.25)"_s};
    // Parentheses around a percentage do not make it negative, so 19.49% still matches the
    // Suppliers share.
    QTest::newRow("parentheses around a percentage are no sign")
        << ledger << u"Suppliers 250,000 (19.49%)"_s << QStringList{u"250,000"_s, u"19.49%"_s}
        << QStringList{};
    // A code counts only when the data holds it: 4101, 1101 in parentheses and the A7 of "Rent A7"
    // are found. The unknown codes, A7 on its own and 1101-77 go into neither list.
    QTest::newRow("codes found, other codes and words left out")
        << ledger
        << u"Account 4101, Cash (1101) and Rent A7 posted; code X-99, Q1, A7 alone and 1101-77 are not in it."_s
        << QStringList{u"4101"_s, u"(1101)"_s, u"A7"_s} << QStringList{};
    QTest::newRow("dates, years and list numbers are no figures")
        << ledger
        << u"On 2026-01-05, 05/01/2026, 31.01.2026, 31 January 2026, March 3 and ٣١ ديسمبر, in 2026 at 10:30, 3 accounts posted 3,500.50."_s
        << QStringList{u"3,500.50"_s} << QStringList{};
    // A bare count under ten is not checked; 12 is, and fails, because the range holds 5 rows.
    QTest::newRow("counts of rows and accounts")
        << ledger << u"The range holds 5 rows over 4 accounts; 12 entries in all."_s << QStringList{}
        << QStringList{u"12"_s};
    // Comma decimals with period, space or no-break space groups read as the same amounts as their
    // English forms.
    QTest::newRow("comma decimals and period groups")
        << ledger
        << u"Debits 1.288.061,25 and rent 3500,50; credits 1 282 400,00 and 1\u00A0282\u00A0400,00."_s
        << QStringList{u"1.288.061,25"_s, u"3500,50"_s, u"1 282 400,00"_s, u"1\u00A0282\u00A0400,00"_s}
        << QStringList{};
    // One separator before exactly three digits could be a group or a decimal point; either
    // reading may match, so 12.400 finds the 12,400 credit and 250.000 the 250,000 one.
    QTest::newRow("one separator before three digits read both ways")
        << ledger << u"Cash paid out 12,400 and 12.400; suppliers 250.000."_s
        << QStringList{u"12,400"_s, u"12.400"_s, u"250.000"_s} << QStringList{};
    // Nothing is read: not 1.2.3, not the digit in v2, not 12abc.
    QTest::newRow("version-like and glued numbers are left out")
        << ledger << u"See section 1.2.3 and model v2; 12abc."_s << QStringList{} << QStringList{};
    // Currency words and signs stay outside the figure, but a minus in front of the sign is kept:
    // -$250,000 matches Suppliers' negative balance.
    QTest::newRow("currency signs") << ledger << u"Rent $3,500.50, debits SAR 1,288,061.25 and -$250,000."_s
                                    << QStringList{u"3,500.50"_s, u"1,288,061.25"_s, u"-$250,000"_s}
                                    << QStringList{};
    QTest::newRow("empty answer") << ledger << QString() << QStringList{} << QStringList{};

    // Large amounts: a near miss in the last digits is not the amount.
    const QString large = u"large"_s;
    // At this size a figure must match to its last shown digit: a cent or a ten off is not found.
    // 12.35 billion is the Cash debit rounded to the stated precision; 12.34 billion is not.
    QTest::newRow("billions to the last cent")
        << large
        << u"Cash took in 12,345,678,901.23, not 12,345,678,901.24 nor 12,345,678,911.23; about 12.35 billion, not 12.34 billion."_s
        << QStringList{u"12,345,678,901.23"_s, u"12.35 billion"_s}
        << QStringList{u"12,345,678,901.24"_s, u"12,345,678,911.23"_s, u"12.34 billion"_s};
    // 987,654,321,098,765 matches the Loans credit at whole units; one unit or one cent away
    // matches nothing.
    QTest::newRow("hundreds of trillions to the last cent")
        << large
        << u"Loans 987,654,321,098,765.43 or 987,654,321,098,765 or 987.65 trillion; not 987,654,321,098,765.42, 987,654,321,098,766."_s
        << QStringList{u"987,654,321,098,765.43"_s, u"987,654,321,098,765"_s, u"987.65 trillion"_s}
        << QStringList{u"987,654,321,098,765.42"_s, u"987,654,321,098,766"_s};
    QTest::newRow("arabic billions to the last cent")
        << large << u"بلغ رصيد الصندوق ١٢٬٣٤٥٬٦٧٨٬٩٠١٫٢٣ وليس ١٢٬٣٤٥٬٦٧٨٬٩٠١٫٢٤، أي نحو ١٢٫٣٥ مليار."_s
        << QStringList{u"١٢٬٣٤٥٬٦٧٨٬٩٠١٫٢٣"_s, u"١٢٫٣٥ مليار"_s} << QStringList{u"١٢٬٣٤٥٬٦٧٨٬٩٠١٫٢٤"_s};

    // Letters written against a figure are no part of it, and a figure is read whole.
    QTest::newRow("currency codes against the digits")
        << large << u"Capital SAR250,000.00, fees SAR1,250,000.00, rent USD4000.00 and 4,000.00SAR."_s
        << QStringList{u"250,000.00"_s, u"4000.00"_s, u"4,000.00"_s} << QStringList{u"1,250,000.00"_s};
    // Letters joined in front of the digits are dropped and the digits read alone. 1,250,000.00 is
    // read whole rather than cut down to a matching 250,000.00, so it is not found.
    QTest::newRow("arabic joining letters")
        << large << u"دفع الصندوق ب1,250.00 وبلغ رأس المال و250,000.00 ول1,250,000.00 وبـ١٬٢٥٠٫٠٠ وو٤٬٠٠٠"_s
        << QStringList{u"1,250.00"_s, u"250,000.00"_s, u"١٬٢٥٠٫٠٠"_s, u"٤٬٠٠٠"_s}
        << QStringList{u"1,250,000.00"_s};
    // The digits after 1101- stay part of that code, so nothing is read from them; from X9 the
    // figure 9,250,000.00 is read and matches nothing.
    QTest::newRow("digits after a code are not cut at a separator")
        << large << u"Code 1101-77,250,000.00 and X9,250,000.00 posted."_s << QStringList{}
        << QStringList{u"9,250,000.00"_s};

    // Every way of writing a minus needs a negative fact.
    QTest::newRow("dashes and a trailing minus are negatives")
        << large
        << u"Cash －12,345,678,901.23, –12,345,678,901.23, −12,345,678,901.23, 12,345,678,901.23- and ‐12,345,678,901.23; Capital –250,000.00 and 250,000.00-; 2026–2027 and 10–12 are no signs."_s
        << QStringList{u"–250,000.00"_s, u"250,000.00-"_s}
        << QStringList{u"－12,345,678,901.23"_s,
                       u"–12,345,678,901.23"_s,
                       u"−12,345,678,901.23"_s,
                       u"12,345,678,901.23-"_s,
                       u"‐12,345,678,901.23"_s,
                       u"10"_s,
                       u"12"_s};
    // A minus after Arabic digits is a sign, so the Cash debit written that way is not found;
    // Capital's dashed credit matches its −250,000 balance.
    QTest::newRow("arabic trailing minus and dash")
        << large << u"رصيد الصندوق ١٢٬٣٤٥٬٦٧٨٬٩٠١٫٢٣- ورأس المال –٢٥٠٬٠٠٠"_s << QStringList{u"–٢٥٠٬٠٠٠"_s}
        << QStringList{u"١٢٬٣٤٥٬٦٧٨٬٩٠١٫٢٣-"_s};

    // Too many digits for any amount: no figure, never a zero.
    QTest::newRow("hundreds of digits are no figure")
        << ledger
        << u"Credits of %1 and %2.00 and 0.00"_s.arg(QString(400, u'9'), u"1"_s + QString(300, u'0'))
        << QStringList{u"0.00"_s} << QStringList{};

    // Numbers inside names of the data count only with the name around them.
    QTest::newRow("a number inside a name")
        << large << u"Group 18 took 1,250.00 from 18 customers; group 18 again; Group 19 and 27 clients."_s
        << QStringList{u"18"_s, u"1,250.00"_s, u"18"_s} << QStringList{u"18"_s, u"19"_s, u"27"_s};
    // The number inside the account name is found only with the name; the bare number later in the
    // sentence is not.
    QTest::newRow("a number inside an arabic name")
        << large << u"باع مستودع ٢٧ بمبلغ ٣٬٠٠٠٫٠٠ إلى ٢٧ عميلا"_s << QStringList{u"٢٧"_s, u"٣٬٠٠٠٫٠٠"_s}
        << QStringList{u"٢٧"_s};

    // Whatever a name holds, every row counts.
    QTest::newRow("a name ending in a backslash blinds nothing")
        << u"backslash"_s << u"Expenses came to 700.00, not 300.00; Postage 400.00."_s
        << QStringList{u"700.00"_s, u"400.00"_s} << QStringList{u"300.00"_s};

    // What the rows plainly give: per day, per transaction type, per account type.
    QTest::newRow("ledger per day, transaction type and account type")
        << large
        << u"On 2026-01-06 credits were 987,654,321,348,765.43 and on the 7th 4,250.00 against 4,000.00 of debits; payments 1,250.00 and 4,000.00; Revenue 4,250.00; Cash on the 5th 12,345,677,651.23 net."_s
        << QStringList{u"987,654,321,348,765.43"_s,
                       u"4,250.00"_s,
                       u"4,000.00"_s,
                       u"1,250.00"_s,
                       u"4,000.00"_s,
                       u"4,250.00"_s,
                       u"12,345,677,651.23"_s}
        << QStringList{};
    // (250.00) is the 7th's balance, 4,000.00 − 4,250.00, written as a negative in parentheses.
    QTest::newRow("arabic ledger per day")
        << large << u"في ٢٠٢٦-٠١-٠٧ بلغ الدائن ٤٬٢٥٠٫٠٠ والمدين ٤٬٠٠٠٫٠٠ وصافي اليوم (٢٥٠٫٠٠)"_s
        << QStringList{u"٤٬٢٥٠٫٠٠"_s, u"٤٬٠٠٠٫٠٠"_s, u"(٢٥٠٫٠٠)"_s} << QStringList{};
    // Unsigned 1,500.75 and 75 match the negative Sale totals by size; W1 is found as a code, and
    // the single-digit count of purchases is not checked.
    QTest::newRow("stock per transaction type, category, product and warehouse")
        << u"stock"_s
        << u"Purchases came to 2,150.00 for 190 units, sales 1,500.75 for 75 units; Food 589.25 (85 units), Cleaning 60.00; Food sold 55 units for 1,410.75; Sugar 515.00; W1 holds 1,384.50 in 155 units; 2,000.00 of Food was bought; 3 purchases."_s
        << QStringList{u"2,150.00"_s, u"190"_s,      u"1,500.75"_s, u"75"_s,       u"589.25"_s,
                       u"85"_s,       u"60.00"_s,    u"55"_s,       u"1,410.75"_s, u"515.00"_s,
                       u"W1"_s,       u"1,384.50"_s, u"155"_s,      u"2,000.00"_s}
        << QStringList{};
    // The last figure is a cent off Food's sales total of 1,410.75 and is not found.
    QTest::newRow("arabic stock per transaction type and category")
        << u"stock"_s << u"بلغت المشتريات ٢٬١٥٠٫٠٠ والمبيعات ١٬٥٠٠٫٧٥ ومبيعات الغذاء ١٬٤١٠٫٧٥ وليس ١٬٤١٠٫٧٦"_s
        << QStringList{u"٢٬١٥٠٫٠٠"_s, u"١٬٥٠٠٫٧٥"_s, u"١٬٤١٠٫٧٥"_s} << QStringList{u"١٬٤١٠٫٧٦"_s};
    // -25.50 is the Sale total, all of it from the 3rd; 60.00 is the 2nd's purchases, 30 + 30.
    QTest::newRow("stock per day")
        << u"dated stock"_s
        << u"On 2026-02-03 sales came to 25.50 and purchases to 40.00; bought on the 2nd 60.00; Food on the 3rd -25.50."_s
        << QStringList{u"25.50"_s, u"40.00"_s, u"60.00"_s, u"-25.50"_s} << QStringList{};
}

// Facts are built anew for each row; found and notFound both keep reading order.
void TestFigures::answers() {
    QFETCH(QString, fixture);
    QFETCH(QString, answer);
    QFETCH(QStringList, found);
    QFETCH(QStringList, notFound);
    const figures::FigureCheck check = figures::checkFigures(answer, factsFor(fixture));
    QCOMPARE(foundTexts(check), found);
    QCOMPARE(check.notFound(), notFound);
}

// Each text must yield exactly one figure, and it must be found. match is the label of that fact,
// written as what · which value; when other facts share the value, it adds how many.
void TestFigures::matchNamesTheFact_data() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("figure");
    QTest::addColumn<QString>("match");
    const QString ledger = u"ledger"_s;
    QTest::newRow("cell") << ledger << u"3,500.50"_s << u"row 5, account 5101 Rent A7 · debit"_s;
    QTest::newRow("account balance") << ledger << u"1,272,160.75"_s << u"account 1101 Cash · balance"_s;
    QTest::newRow("credit cell") << ledger << u"12,400"_s << u"row 2, account 1101 Cash · credit"_s;
    QTest::newRow("range debit total") << ledger << u"1,288,061.25"_s << u"whole range · debit total"_s;
    QTest::newRow("range credit total") << ledger << u"1,282,400"_s << u"whole range · credit total"_s;
    QTest::newRow("difference") << ledger << u"5,661.25"_s
                                << u"whole range · debit total less credit total"_s;
    QTest::newRow("share") << ledger << u"19.49%"_s
                           << u"account 2101 Suppliers · share of the credit total"_s;
    // The single-digit counts are skipped, so only 4101 is checked and total() is 1.
    QTest::newRow("code") << ledger << u"5 rows and 4 accounts, 4101"_s << u"code 4101"_s;
    // Five rows on five different dates give one value, and one label names both counts.
    QTest::newRow("rows and days alike") << ledger << u"5.00"_s << u"whole range · rows = days"_s;
    // 1,020,000.00 is also Sales' and Revenue's one-row total, but the cell is the fact named.
    QTest::newRow("cell before its one-row groups")
        << ledger << u"1,020,000.00"_s << u"row 4, account 4101 Sales · credit"_s;
    QTest::newRow("balanced range") << u"balanced"_s << u"500.00"_s
                                    << u"whole range · debit total = credit total"_s;
    // The 7th: 4,000.00 of debits less 4,250.00 of credits is −250.00, read from the parentheses.
    QTest::newRow("day") << u"large"_s << u"(250.00)"_s << u"day 2026-01-07 · balance"_s;
    // Three facts share this value; the label names one of them and counts the other two.
    QTest::newRow("transaction type")
        << u"large"_s << u"987,654,321,348,765.43"_s
        << u"transaction type Journal · credit total (and 2 more of the same value)"_s;
    // A name from the data is matched whole, digits included.
    QTest::newRow("a name") << u"large"_s << u"Group 18"_s << u"account name Group 18"_s;
    QTest::newRow("stock type") << u"stock"_s << u"190"_s << u"transaction type Purchase · qty total"_s;
    QTest::newRow("stock category") << u"stock"_s << u"589.25"_s << u"category Food · total"_s;
    QTest::newRow("stock category and type")
        << u"stock"_s << u"1,410.75"_s << u"category Food, Sale · total"_s;
    // Unsigned 25 matches Flour's Sale quantity, −15 − 10 = −25.
    QTest::newRow("stock product and type")
        << u"stock"_s << u"25"_s << u"product P-100 Flour, Sale · qty total"_s;
    QTest::newRow("stock warehouse") << u"stock"_s << u"1,384.50"_s << u"warehouse W1 · total"_s;
    // 3.00 is the count of different products, and three other facts have that same value.
    QTest::newRow("stock products") << u"stock"_s << u"3.00"_s
                                    << u"whole range · products (and 3 more of the same value)"_s;
    // 60.00 is the 2nd's total, 30 + 30, and one other fact shares it.
    QTest::newRow("stock day") << u"dated stock"_s << u"60.00"_s
                               << u"day 2026-02-02 · total (and 1 more of the same value)"_s;
    QTest::newRow("stock day and type") << u"dated stock"_s << u"-25.50"_s
                                        << u"transaction type Sale · total (and 1 more of the same value)"_s;
}

// Reads the single figure, requires it to be found and compares its label.
void TestFigures::matchNamesTheFact() {
    QFETCH(QString, fixture);
    QFETCH(QString, figure);
    QFETCH(QString, match);
    const figures::FigureCheck check = figures::checkFigures(figure, factsFor(fixture));
    QCOMPARE(check.total(), 1);
    QVERIFY(check.figures[0].found);
    QCOMPARE(check.figures[0].match, match);
}

// rowsOf lists the indices of the rows behind a fact: Cash's balance comes from rows 0 and 1, the
// rent cell from row 4, the debit total from all five. A code match carries no fact, so its fact
// is empty.
void TestFigures::matchSaysWhichRows() {
    const base::ValueTable rows = ledgerRows();
    const figures::Facts facts = figures::Facts::fromRows(rows);
    const figures::FigureCheck check = figures::checkFigures(
        u"Cash's balance 1,272,160.75, rent 3,500.50, debits 1,288,061.25, code 1101"_s, facts);
    QCOMPARE(check.total(), 4);
    using By = figures::CheckedFigure::By;
    QCOMPARE(check.figures[0].by, By::Fact);
    QCOMPARE(facts.rowsOf(*check.figures[0].fact, rows), (std::vector<std::size_t>{0, 1}));
    QCOMPARE(facts.rowsOf(*check.figures[1].fact, rows), std::vector<std::size_t>{4});
    QCOMPARE(facts.rowsOf(*check.figures[2].fact, rows), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    QCOMPARE(check.figures[3].by, By::Code);
    QVERIFY(!check.figures[3].fact);

    // In the large fixture, Cash's net on the 5th comes from rows 0 and 1, and Group 18 matches as
    // a name.
    const base::ValueTable large = largeRows();
    const figures::Facts largeFacts = figures::Facts::fromRows(large);
    const figures::FigureCheck day = figures::checkFigures(u"12,345,677,651.23 and Group 18"_s, largeFacts);
    QCOMPARE(largeFacts.rowsOf(*day.figures[0].fact, large), (std::vector<std::size_t>{0, 1}));
    QCOMPARE(day.figures[1].by, By::Name);
}

// Facts come from the summary's groups and totals: the difference is 1,289,061.25 − 1,282,400.00 =
// 6,661.25, and the Expenses groups add to 3,500.50 + 1,000.00 = 4,500.50 over 1 + 6 = 7 entries.
// The bare 2 and 5 are skipped, which leaves nine checked figures; 3,500.75 is the one not found.
void TestFigures::summaryGivesTheDerivedFacts() {
    const auto [groups, totals] = ledgerSummary();
    const figures::Facts facts = figures::Facts::fromSummary(groups, totals);
    const QString answer = u"Debits 1,289,061.25, credits 1,282,400.00, difference 6,661.25; Cash balance "
                           u"1,272,160.75 over 2 entries; Suppliers 19.49% of credits; 5 accounts, 11 rows. "
                           u"Rent 3,500.50 ; expenses 4,500.50 over 7 entries; not in it: 3,500.75"_s;
    const figures::FigureCheck check = figures::checkFigures(answer, facts);
    QCOMPARE(foundTexts(check),
             (QStringList{u"1,289,061.25"_s, u"1,282,400.00"_s, u"6,661.25"_s, u"1,272,160.75"_s, u"19.49%"_s,
                          u"11"_s, u"3,500.50"_s, u"4,500.50"_s}));
    QCOMPARE(check.notFound(), QStringList{u"3,500.75"_s});
    QCOMPARE(check.figures[0].match, u"whole range · debit total"_s);
    QCOMPARE(check.figures[1].match, u"whole range · credit total"_s);
    QCOMPARE(check.total(), 9);
    QCOMPARE(check.figures[7].match, u"account type Expenses · debit total"_s);
    // Counts of ten and more are checked too, and the summary's own counts name what they count.
    const figures::FigureCheck counts =
        figures::checkFigures(u"entries: 12, accounts: 5.00, rows 11.0, Expenses 7.00 entries"_s, facts);
    // 12 matches nothing, since the range has 11 entries; 5.00 has decimals, so unlike a bare 5 it
    // is checked and names the accounts count.
    QCOMPARE(counts.notFound(), QStringList{u"12"_s});
    QCOMPARE(counts.figures[1].match, u"whole range · accounts"_s);
    QCOMPARE(counts.figures[2].match, u"whole range · rows"_s);
    QCOMPARE(counts.figures[3].match, u"account type Expenses · entries"_s);
}

// Flour's sales are −15 − 10 = −25 units for −675.50 − 450.25 = −1,125.75. Its net is 40 − 25 = 15
// units worth 1,200 − 1,125.75 = 74.25. Sold 2,500 is not found, and the bare 3 is not checked.
void TestFigures::stockRowsGroupByProductAndType() {
    const figures::Facts facts = figures::Facts::fromRows(stockRows());
    const figures::FigureCheck check = figures::checkFigures(
        u"Flour (P-100): sold 25 units for 1,125.75; net quantity 15, value 74.25; 3 lines, sold 2,500."_s,
        facts);
    QCOMPARE(check.notFound(), QStringList{u"2,500"_s});
    QCOMPARE(check.figures[0].match, u"code P-100"_s);
    QCOMPARE(check.figures[1].match, u"product P-100 Flour, Sale · qty total"_s);
    QCOMPARE(check.figures[2].match, u"product P-100 Flour, Sale · total"_s);
    QCOMPARE(check.figures[3].match, u"product P-100 Flour · qty total"_s);
    QCOMPARE(check.figures[4].match, u"product P-100 Flour · total"_s);
}

// Rows list each figure's text as readFigures returns it, with any sign it took, in text order,
// and whether it is negative.
void TestFigures::readerSignsAndGluedLetters_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("figures");  // as read
    QTest::addColumn<QList<bool>>("negative"); // of each
    QTest::newRow("full-width minus")
        << u"x －250,000.00"_s << QStringList{u"－250,000.00"_s} << QList<bool>{true};
    QTest::newRow("en dash, minus sign, hyphen")
        << u"–250 −250 ‐250"_s << QStringList{u"–250"_s, u"−250"_s, u"‐250"_s}
        << QList<bool>{true, true, true};
    QTest::newRow("trailing minus") << u"250,000.00- and ٢٥٠٫٥٠-."_s
                                    << QStringList{u"250,000.00-"_s, u"٢٥٠٫٥٠-"_s} << QList<bool>{true, true};
    // The en dash between 10 and 12 splits them into two unsigned figures, while 250-300 with a
    // hyphen is read as one figure; none is negative.
    QTest::newRow("a dash between figures is no sign")
        << u"10–12 and 250-300"_s << QStringList{u"10"_s, u"12"_s, u"250-300"_s}
        << QList<bool>{false, false, false};
    // A currency code joined in front is dropped, but a minus between it and the digits stays; a
    // code joined behind is dropped too.
    QTest::newRow("currency code against the digits")
        << u"SAR1,250.00 and SAR-1,250.00, USD500 and 1,250SAR"_s
        << QStringList{u"1,250.00"_s, u"-1,250.00"_s, u"500"_s, u"1,250"_s}
        << QList<bool>{false, true, false, false};
    QTest::newRow("arabic joining letters")
        << u"و1,250 بـ١٬٢٥٠ ول٣٠٠"_s << QStringList{u"1,250"_s, u"١٬٢٥٠"_s, u"٣٠٠"_s}
        << QList<bool>{false, false, false};
    // Letter-digit codes stay whole, and 1101-A7 ends before ",250", which is then not read.
    QTest::newRow("codes stay whole")
        << u"A7, Q1 and X-99 and 1101-A7,250"_s << QStringList{u"A7"_s, u"Q1"_s, u"X-99"_s, u"1101-A7"_s}
        << QList<bool>{false, false, false, false};
    // Thirty ASCII digits are still read but 31 are not; the second figure has 28 + 3 = 31 digits
    // before its decimal point.
    QTest::newRow("too many digits") << u"x %1 and %2,000.5"_s.arg(QString(31, u'1'), QString(28, u'2'))
                                     << QStringList{} << QList<bool>{};
    QTest::newRow("thirty digits") << QString(30, u'1') << QStringList{QString(30, u'1')}
                                   << QList<bool>{false};
}

// Also requires start and length to point back at exactly each figure's text.
void TestFigures::readerSignsAndGluedLetters() {
    QFETCH(QString, text);
    QFETCH(QStringList, figures);
    QFETCH(QList<bool>, negative);
    QStringList read;
    QList<bool> signs;
    for (const figures::Figure& f : figures::readFigures(text)) {
        QCOMPARE(text.mid(f.start, f.length), f.text);
        read << f.text;
        signs << f.negative;
    }
    QCOMPARE(read, figures);
    QCOMPARE(signs, negative);
}

// line() gives found out of total; lineWithNotFound() adds the texts not found, in order and
// comma-separated, and adds nothing when every figure is found.
void TestFigures::lines() {
    const figures::Facts facts = figures::Facts::fromRows(ledgerRows());
    const figures::FigureCheck some =
        figures::checkFigures(u"Debits 1,288,061.25; growth 18.4%, budget 12,500"_s, facts);
    QCOMPARE(some.line(), u"Figures: 1 of 3 found in the data"_s);
    QCOMPARE(some.lineWithNotFound(), u"Figures: 1 of 3 found in the data; not found: 18.4%, 12,500"_s);
    const figures::FigureCheck all = figures::checkFigures(u"Debits 1,288,061.25"_s, facts);
    QCOMPARE(all.lineWithNotFound(), u"Figures: 1 of 1 found in the data"_s);
}

// markNotFound puts a dagger right after each figure not found, before the punctuation that
// follows, and ends with a footnote listing them. When everything is found, the text comes back
// unchanged.
void TestFigures::marksSurvivePrinting() {
    const figures::Facts facts = figures::Facts::fromRows(ledgerRows());
    const QString answer = u"Debits 1,288,061.25; growth 18.4%, budget (12,500)."_s;
    QCOMPARE(
        figures::markNotFound(answer, figures::checkFigures(answer, facts)),
        u"Debits 1,288,061.25; growth 18.4%†, budget (12,500)†.\n\n† not found in the data sent: 18.4%, (12,500)"_s);
    QCOMPARE(figures::markNotFound(u"Debits 1,288,061.25"_s,
                                   figures::checkFigures(u"Debits 1,288,061.25"_s, facts)),
             u"Debits 1,288,061.25"_s);
}

// (١٬٢٠٠) is negative with value 1200. -3.5% is negative, a percent, with one decimal and digits
// 35 at exponent −1 (35 × 10⁻¹ = 3.5). 2 million has value 2e6, unit 1e6 and digits 2 at exponent
// 6; 250k is 250e3.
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
    // The exact digits and the place of the last one shown.
    QVERIFY(read[1].reading.digits == 35 && read[1].reading.exponent == -1);
    QVERIFY(read[2].reading.digits == 2 && read[2].reading.exponent == 6);
}

// Creates a QCoreApplication with no GUI before the slots run.
QTEST_GUILESS_MAIN(TestFigures)
#include "test_figures.moc"
