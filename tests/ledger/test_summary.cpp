// The server's summary of a date range against the database's own sums, read by Firebird's own client
// (isql-fb) over a demo database of a million ledger rows.
#include "demo/demo.h"
#include "ledger/connection.h"
#include "ledger/query.h"
#include "ledger/serializer.h"
#include "ledger/summary.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <string>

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

private:
    [[nodiscard]] ConnectionParams params() const {
        return ConnectionParams{path_, QStringLiteral("SYSDBA"), QStringLiteral("unused-embedded"),
                                QStringLiteral("WIN1256")};
    }
    // Lines of isql-fb's output for one select, without headings.
    [[nodiscard]] QStringList isql(const QString& select) const;

    QTemporaryDir dir_;
    QString path_;
};

void TestSummary::initTestCase() {
    QVERIFY(dir_.isValid());
    path_ = dir_.filePath(QStringLiteral("million.fdb"));
    demo::Options options;
    options.ledgerRows = 1'000'000;
    demo::createDatabase(path_, options);
}

QStringList TestSummary::isql(const QString& select) const {
    const QString script = dir_.filePath(QStringLiteral("summary.sql"));
    QFile f(script);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write("set heading off;\n" + select.toUtf8() + ";\n");
    f.close();
    QProcess p;
    p.start(QStringLiteral("isql-fb"),
            {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), QStringLiteral("-ch"),
             QStringLiteral("UTF8"), QStringLiteral("-i"), script, path_});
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
    const auto sumText = [&text](const QString& key, int index) {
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
    };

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

QTEST_GUILESS_MAIN(TestSummary)
#include "test_summary.moc"
