// The server's summary of a date range against the database's own sums, read by Firebird's own client
// (isql-fb) over a demo database of a million ledger rows.
#include "demo/demo.h"
#include "ledger/connection.h"
#include "ledger/query.h"
#include "ledger/serializer.h"
#include "ledger/summary.h"
#include "ledger/writer.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <string>
#include <vector>

using namespace ledger;

namespace {

// One group as both sides give it: the count and two sums, the sums as the serializer writes them.
struct Group {
    qint64 count = 0;
    QString first;
    QString second;
    bool operator==(const Group&) const = default;
};

QString fixed2(double value) {
    std::string out;
    appendFixed2(out, value, QLatin1Char('.'));
    return QString::fromStdString(out);
}

QString withDates(QString statement, QDate from, QDate to) {
    statement.replace(QStringLiteral(":fromdate"), QStringLiteral("'%1'").arg(from.toString(Qt::ISODate)),
                      Qt::CaseInsensitive);
    statement.replace(QStringLiteral(":todate"), QStringLiteral("'%1'").arg(to.toString(Qt::ISODate)),
                      Qt::CaseInsensitive);
    return statement.trimmed();
}

// The text of the index-th member named key in JSON text, as written (the digits, not the double).
QString memberText(const QByteArray& text, const QString& key, int index) {
    const QByteArray member = '"' + key.toUtf8() + "\":";
    qsizetype at = -1;
    for (int i = 0; i <= index; ++i)
        at = text.indexOf(member, at + 1);
    if (at < 0)
        return QString();
    const qsizetype start = at + member.size();
    qsizetype end = start;
    while (end < text.size() && text[end] != ',' && text[end] != '}')
        ++end;
    return QString::fromUtf8(text.mid(start, end - start));
}

// isql-fb's number text ("-1000999999999990.", "0.1250000000000000", "1.220703125000000E-04") without
// its sign, in fixed notation with at least three decimals.
QString plainDecimal(QString text) {
    text = text.trimmed();
    if (text.startsWith(QLatin1Char('-')))
        text.remove(0, 1);
    int exponent = 0;
    if (const qsizetype e = text.indexOf(QLatin1Char('E'), 0, Qt::CaseInsensitive); e >= 0) {
        exponent = text.mid(e + 1).toInt();
        text.truncate(e);
    }
    qsizetype point = text.indexOf(QLatin1Char('.'));
    if (point < 0)
        point = text.size();
    QString digits = text;
    digits.remove(QLatin1Char('.'));
    point += exponent;
    if (point <= 0) {
        digits.prepend(QString(1 - point, QLatin1Char('0')));
        point = 1;
    }
    if (digits.size() < point + 3)
        digits.append(QString(point + 3 - digits.size(), QLatin1Char('0')));
    return digits.left(point) + QLatin1Char('.') + digits.mid(point);
}

// A sum isql-fb printed, to the cent, half away from zero, worked on its decimal digits. isql-fb shows
// a double with sixteen significant digits: below 1e12 they reach past the cent and the sum's own
// text is read; from there up its whole part and its fraction, each exact in sixteen digits from 2^39
// up, give every digit of the double's exact value.
QString isqlCents(const QString& sum, const QString& whole, const QString& fraction) {
    QString wholeDigits = plainDecimal(whole).section(QLatin1Char('.'), 0, 0);
    while (wholeDigits.startsWith(QLatin1Char('0')))
        wholeDigits.remove(0, 1);
    const QString value = wholeDigits.size() > 12 ? wholeDigits + QLatin1Char('.') +
                                                        plainDecimal(fraction).section(QLatin1Char('.'), 1)
                                                  : plainDecimal(sum);
    const qsizetype point = value.indexOf(QLatin1Char('.'));
    QString cents = value.left(point) + value.mid(point + 1, 2);
    if (value[point + 3] >= QLatin1Char('5')) {
        qsizetype i = cents.size() - 1;
        for (; i >= 0 && cents[i] == QLatin1Char('9'); --i)
            cents[i] = QLatin1Char('0');
        if (i < 0)
            cents.prepend(QLatin1Char('1'));
        else
            cents[i] = QChar(cents[i].unicode() + 1);
    }
    while (cents.size() > 3 && cents.startsWith(QLatin1Char('0')))
        cents.remove(0, 1);
    const bool negative = sum.trimmed().startsWith(QLatin1Char('-')) && cents != QLatin1String("000");
    return (negative ? QStringLiteral("-") : QString()) + cents.left(cents.size() - 2) + QLatin1Char('.') +
           cents.right(2);
}

// isql-fb select terms for a double expression x: its text, its whole part and its fraction.
QString sumParts(const QString& x) {
    return QStringLiteral("%1||'|'||floor(abs(%1))||'|'||(abs(%1)-floor(abs(%1)))").arg(x);
}

// Rows of one group in a case of large sums: `times` rows with the two amounts (debit and credit, or
// quantity and total), in an account (ledger) or a transaction type (stock).
struct Lines {
    const char* group;
    double first;
    double second;
    int times;
};
struct LargeCase {
    const char* name;
    bool ledgerKind;
    std::vector<Lines> lines; // at most two groups, so the range total adds two group sums, in any order
};

const QDate kLargeFirstDay(2027, 1, 1); // a case's rows are on this day plus the case's index

const std::vector<LargeCase>& largeCases() {
    // 999999999999.99 repeated lands the sums past 1e13 and near 1e15 with cents; the .0625 and .1875
    // halves sum to exact half cents (1e12 + .125, 1e15 + .375), which round away from zero.
    static const std::vector<LargeCase> cases{
        {"ledger past 1e13",
         true,
         {{"1101", 999999999999.99, 0.01, 11}, {"1101", 0.01, 0, 7}, {"1102", 0.37, 999999999999.99, 12}}},
        {"ledger near 1e15",
         true,
         {{"1101", 999999999999.99, 0.01, 1001}, {"1102", 0.01, 999999999999.99, 1000}}},
        {"ledger negative", true, {{"1101", -999999999999.99, -0.01, 1001}, {"1102", -0.01, 5, 3}}},
        {"ledger half cents near 1e15",
         true,
         {{"1101", 500000000000000.0625, -500000000000000.0625, 2}, {"1102", 500000000000000.1875, 0, 2}}},
        {"ledger half cents past 1e12",
         true,
         {{"1101", 500000000000.0625, 500000000000.1875, 2}, {"1102", -500000000000.3125, 0.01, 2}}},
        {"ledger ordinary amounts", true, {{"1101", 1.0025, -1.0025, 2}, {"1102", 0.005, 0.1, 3}}},
        {"stock near 1e15 and negative",
         false,
         {{"Receipt", 1, 999999999999.99, 1001}, {"Sale", -1, -999999999999.99, 11}}},
        {"stock half cents", false, {{"Return", 2, 500000000000000.0625, 2}, {"Sale", -3, -1.0025, 2}}},
    };
    return cases;
}

} // namespace

class TestSummary : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void matchesTheDatabase_data();
    void matchesTheDatabase();
    void emptyRange();
    void localeDecimal();
    void countsTheWholeRange();
    void largeSums_data();
    void largeSums();

private:
    [[nodiscard]] ConnectionParams params() const {
        return ConnectionParams{path_, QStringLiteral("SYSDBA"), QStringLiteral("unused-embedded"),
                                QStringLiteral("WIN1256")};
    }
    // Lines of isql-fb's output for one select over a database (the million rows' by default),
    // without headings.
    [[nodiscard]] QStringList isql(const QString& select, const QString& database = {}) const;

    QTemporaryDir dir_;
    QString path_;
    QString largePath_; // a small database whose sums reach 1e15
};

void TestSummary::initTestCase() {
    QVERIFY(dir_.isValid());
    path_ = dir_.filePath(QStringLiteral("million.fdb"));
    demo::Options options;
    options.ledgerRows = 1'000'000;
    demo::createDatabase(path_, options);

    largePath_ = dir_.filePath(QStringLiteral("large.fdb"));
    demo::Options chartOnly;
    chartOnly.ledgerRows = 0;
    chartOnly.stockRows = 0;
    chartOnly.customers = 0;
    chartOnly.items = 1;
    demo::createDatabase(largePath_, chartOnly);
    ConnectionParams large = params();
    large.database = largePath_;
    Writer w(large);
    auto ledgerRow = w.prepare(u"INSERT INTO SACCOUNT (ID, VOUCHER, SID, ADATE, ATYPE, DEBIT2, CREDIT2) "
                               u"VALUES (?, ?, ?, ?, 1, ?, ?)");
    auto stockRow =
        w.prepare(u"INSERT INTO STOCKTRANS (ID, TDATE, FTYPE, ITEM, SITE, DEPARTMENT_ID, JOB_ID, "
                  u"CONTACT_ID, QTY, TOTAL, CURRVALLC) VALUES (?, ?, ?, 'P00001', '01', 1, 1, 1, ?, ?, 1)");
    qint64 id = 0;
    for (std::size_t c = 0; c < largeCases().size(); ++c) {
        const LargeCase& lc = largeCases()[c];
        const QDate day = kLargeFirstDay.addDays(static_cast<qint64>(c));
        for (const Lines& l : lc.lines)
            for (int i = 0; i < l.times; ++i) {
                ++id;
                if (lc.ledgerKind)
                    ledgerRow.execute({Value(id), Value(id), Value(QString::fromLatin1(l.group)), Value(day),
                                       Value(l.first), Value(l.second)});
                else
                    stockRow.execute({Value(id), Value(day), Value(QString::fromLatin1(l.group)),
                                      Value(l.first), Value(l.second)});
            }
    }
    w.commit();
}

QStringList TestSummary::isql(const QString& select, const QString& database) const {
    const QString script = dir_.filePath(QStringLiteral("summary.sql"));
    QFile f(script);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write("set heading off;\n" + select.toUtf8() + ";\n");
    f.close();
    QProcess p;
    p.start(QStringLiteral("isql-fb"),
            {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), QStringLiteral("-ch"),
             QStringLiteral("UTF8"), QStringLiteral("-i"), script, database.isEmpty() ? path_ : database});
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        qWarning("isql-fb: %s", p.readAllStandardError().constData());
        return {};
    }
    QStringList lines;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    return lines;
}

// Every group and the range totals equal isql-fb's count and sums over the same statement's rows, to
// the cent, whichever of the two statements and however wide the range.
void TestSummary::matchesTheDatabase_data() {
    QTest::addColumn<bool>("ledgerKind");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::newRow("ledger, every row") << true << QDate(2025, 1, 1) << QDate(2026, 12, 31);
    QTest::newRow("ledger, a month") << true << QDate(2025, 3, 1) << QDate(2025, 3, 31);
    QTest::newRow("stock, a year") << false << QDate(2025, 1, 1) << QDate(2025, 12, 31);
}

void TestSummary::matchesTheDatabase() {
    QFETCH(bool, ledgerKind);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    Summary summary;
    {
        // The embedded engine holds the file while attached; isql-fb reads it after.
        Connection connection(params());
        summary =
            ledgerKind ? summarizeLedger(connection, from, to, {}) : summarizeStock(connection, from, to, {});
    }
    QJsonParseError error;
    const QJsonArray objects =
        QJsonDocument::fromJson(QByteArray::fromStdString(summary.text), &error).array();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(objects.size(), summary.groups + 1);

    // The sums as the serializer writes them: the two decimals of the JSON text, not the double.
    const QByteArray text = QByteArray::fromStdString(summary.text);
    const auto sumText = [&text](const QString& key, int index) { return memberText(text, key, index); };

    const QString statement = withDates(ledgerKind ? ledgerStatement() : stockStatement(), from, to);
    // Groups are matched by the account id, stock groups by their place in the order both sides sort by
    // (category names are in the database's 8-bit code page, which isql-fb's UTF8 output refuses).
    const QString groupBy =
        ledgerKind ? QStringLiteral("id") : QStringLiteral("categoryname,transaction_type");
    const QString shown = ledgerKind ? QStringLiteral("id") : QStringLiteral("coalesce(transaction_type,'')");
    const QString first = ledgerKind ? QStringLiteral("debit") : QStringLiteral("qty");
    const QString second = ledgerKind ? QStringLiteral("credit") : QStringLiteral("total");
    const QStringList lines = isql(QStringLiteral("select %1||'|'||count(*)||'|'||coalesce(sum(%2),0)||'|'||"
                                                  "coalesce(sum(%3),0) from (%4) r group by %5 order by %5")
                                       .arg(shown, first, second, statement, groupBy));
    QVERIFY(!lines.isEmpty());
    QHash<QString, Group> expected;
    for (const QString& line : lines) {
        QStringList parts = line.split(QLatin1Char('|'));
        for (QString& part : parts)
            part = part.trimmed(); // CHAR columns keep their pad in a concatenation
        QCOMPARE(parts.size(), 4);
        const QString key =
            ledgerKind ? parts[0] : QStringLiteral("%1|%2").arg(expected.size()).arg(parts[0]);
        expected.insert(
            key, Group{parts[1].toLongLong(), fixed2(parts[2].toDouble()), fixed2(parts[3].toDouble())});
    }
    const QString countKey = ledgerKind ? QStringLiteral("entries") : QStringLiteral("lines");
    const QString firstKey = ledgerKind ? QStringLiteral("debit_total") : QStringLiteral("qty_total");
    const QString secondKey = ledgerKind ? QStringLiteral("credit_total") : QStringLiteral("total");
    QHash<QString, Group> ours;
    for (int i = 0; i < summary.groups; ++i) {
        const QJsonObject o = objects.at(i).toObject();
        const QString key =
            ledgerKind ? o["id"].toString().trimmed()
                       : QStringLiteral("%1|%2").arg(i).arg(o["transaction_type"].toString().trimmed());
        ours.insert(key, Group{o[countKey].toInteger(), sumText(firstKey, i), sumText(secondKey, i)});
    }
    QCOMPARE(ours.size(), expected.size());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        QVERIFY2(ours.contains(it.key()), qPrintable(it.key()));
        const Group& g = ours[it.key()];
        QVERIFY2(g == it.value(), qPrintable(QStringLiteral("%1: ours %2 %3 %4, isql-fb %5 %6 %7")
                                                 .arg(it.key())
                                                 .arg(g.count)
                                                 .arg(g.first, g.second)
                                                 .arg(it.value().count)
                                                 .arg(it.value().first, it.value().second)));
    }

    const QStringList totals =
        isql(QStringLiteral("select count(*)||'|'||coalesce(sum(%1),0)||'|'||coalesce(sum(%2),0) from (%3) r")
                 .arg(first, second, statement));
    QCOMPARE(totals.size(), 1);
    const QStringList t = totals.first().split(QLatin1Char('|'));
    const QJsonObject range = objects.last().toObject();
    const QString prefix = QStringLiteral("range_");
    QCOMPARE(range[prefix + countKey].toInteger(), t[0].toLongLong());
    QCOMPARE(summary.rowsInRange, t[0].toLongLong());
    QCOMPARE(sumText(prefix + firstKey, 0), fixed2(t[1].toDouble()));
    QCOMPARE(sumText(prefix + (ledgerKind ? secondKey : QStringLiteral("total")), 0),
             fixed2(t[2].toDouble()));
    if (ledgerKind)
        QVERIFY(summary.rowsInRange > 0);
}

void TestSummary::emptyRange() {
    Connection connection(params());
    for (const bool ledgerKind : {true, false}) {
        const Summary s = ledgerKind ? summarizeLedger(connection, QDate(2030, 1, 1), QDate(2030, 1, 31), {})
                                     : summarizeStock(connection, QDate(2030, 1, 1), QDate(2030, 1, 31), {});
        QCOMPARE(s.groups, 0);
        QCOMPARE(s.rowsInRange, 0);
        QCOMPARE(QString::fromStdString(s.text),
                 ledgerKind
                     ? QStringLiteral(
                           R"([{"range_entries":0,"range_debit_total":0.00,"range_credit_total":0.00}])")
                     : QStringLiteral(R"([{"range_lines":0,"range_qty_total":0.00,"range_total":0.00}])"));
    }
}

// The summary's sums are written as the rows' amounts are: with the locale's decimal separator.
void TestSummary::localeDecimal() {
    Connection connection(params());
    Separators comma;
    comma.decimal = QLatin1Char(',');
    const Summary s = summarizeLedger(connection, QDate(2025, 3, 1), QDate(2025, 3, 1), comma);
    QVERIFY(s.groups > 0);
    QVERIFY2(QRegularExpression(R"("debit_total":-?\d+,\d\d,"credit_total":-?\d+,\d\d\})")
                 .match(QString::fromStdString(s.text))
                 .hasMatch(),
             s.text.c_str());
}

// The count past the fetch limit is the server's count of the same statement's rows.
void TestSummary::countsTheWholeRange() {
    Connection connection(params());
    const QDate from(2025, 1, 1);
    const QDate to(2025, 12, 31);
    const QStringList isqlCount =
        isql(QStringLiteral("select count(*) from (%1) r").arg(withDates(ledgerStatement(), from, to)));
    QCOMPARE(isqlCount.size(), 1);
    const qint64 count = countRows(connection, ledgerStatement(), from, to);
    QCOMPARE(count, isqlCount.first().toLongLong());
    QVERIFY(count > Query::kFetchBlock);
}

// Sums near 1e15 are written to the cent as the server gives them: each group's sums and the range's
// (the server's sum of the group sums) equal isql-fb's, read from every digit of the double, with half
// cents away from zero and negative totals.
void TestSummary::largeSums_data() {
    QTest::addColumn<int>("index");
    for (std::size_t c = 0; c < largeCases().size(); ++c)
        QTest::newRow(largeCases()[c].name) << static_cast<int>(c);
}

void TestSummary::largeSums() {
    QFETCH(int, index);
    const LargeCase& lc = largeCases()[static_cast<std::size_t>(index)];
    const QDate day = kLargeFirstDay.addDays(index);
    Summary summary;
    {
        ConnectionParams large = params();
        large.database = largePath_;
        Connection connection(large);
        summary = lc.ledgerKind ? summarizeLedger(connection, day, day, {})
                                : summarizeStock(connection, day, day, {});
    }
    QJsonParseError error;
    const QJsonArray objects =
        QJsonDocument::fromJson(QByteArray::fromStdString(summary.text), &error).array();
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QByteArray text = QByteArray::fromStdString(summary.text);

    const QString statement = withDates(lc.ledgerKind ? ledgerStatement() : stockStatement(), day, day);
    // Groups in the summary's order, each shown by its account or its transaction type (category names
    // are in the database's 8-bit code page, which isql-fb's UTF8 output refuses).
    const QString groups =
        lc.ledgerKind ? QStringLiteral("select id as c,id as k,count(*) as n,coalesce(sum(debit),0) as a,"
                                       "coalesce(sum(credit),0) as b from (%1) r group by id")
                            .arg(statement)
                      : QStringLiteral("select categoryname as c,transaction_type as k,count(*) as n,"
                                       "coalesce(sum(qty),0) as a,coalesce(sum(total),0) as b from (%1) r "
                                       "group by categoryname,transaction_type")
                            .arg(statement);
    const QStringList groupLines =
        isql(QStringLiteral("select k||'|'||n||'|'||%1||'|'||%2 from (%3) g order by c,k")
                 .arg(sumParts(QStringLiteral("a")), sumParts(QStringLiteral("b")), groups),
             largePath_);
    const QStringList rangeLines = isql(
        QStringLiteral(
            "select n||'|'||%1||'|'||%2 from (select cast(sum(n) as integer) as n,sum(a) as a,sum(b) as b "
            "from (%3) g) t")
            .arg(sumParts(QStringLiteral("a")), sumParts(QStringLiteral("b")), groups),
        largePath_);
    QCOMPARE(rangeLines.size(), 1);
    QCOMPARE(summary.groups, groupLines.size());
    QCOMPARE(objects.size(), summary.groups + 1);

    const QString countKey = lc.ledgerKind ? QStringLiteral("entries") : QStringLiteral("lines");
    const QString firstKey = lc.ledgerKind ? QStringLiteral("debit_total") : QStringLiteral("qty_total");
    const QString secondKey = lc.ledgerKind ? QStringLiteral("credit_total") : QStringLiteral("total");
    // One object against a line of isql-fb: a count, then the text, whole part and fraction of each sum.
    const auto compare = [&](const QStringList& parts, const QString& prefix, int index) {
        QCOMPARE(parts.size(), 7);
        const QJsonObject o = objects.at(prefix.isEmpty() ? index : summary.groups).toObject();
        QCOMPARE(o[prefix + countKey].toInteger(), parts[0].toLongLong());
        QCOMPARE(memberText(text, prefix + firstKey, index), isqlCents(parts[1], parts[2], parts[3]));
        QCOMPARE(memberText(text, prefix + secondKey, index), isqlCents(parts[4], parts[5], parts[6]));
    };
    const QString groupKey = lc.ledgerKind ? QStringLiteral("id") : QStringLiteral("transaction_type");
    for (int g = 0; g < groupLines.size(); ++g) {
        QStringList parts = groupLines[g].split(QLatin1Char('|'));
        QCOMPARE(objects.at(g).toObject()[groupKey].toString().trimmed(), parts.takeFirst().trimmed());
        compare(parts, QString(), g);
        if (QTest::currentTestFailed())
            return;
    }
    compare(rangeLines.first().split(QLatin1Char('|')), QStringLiteral("range_"), 0);
}

QTEST_GUILESS_MAIN(TestSummary)
#include "test_summary.moc"
