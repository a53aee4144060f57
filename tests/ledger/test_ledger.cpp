// The ledger layer against real Firebird databases made here: embedded for most cases, one over TCP
// against the server that scripts/start-firebird.sh starts.

#include "demo/demo.h"
#include "ledger/codepage.h"
#include "ledger/connection.h"
#include "ledger/error.h"
#include "ledger/query.h"
#include "ledger/serializer.h"
#include "ledger/writer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace ledger;

namespace {

// Records what the serializer reports, as the window would show it.
class RecordingSink : public RowSetSink {
public:
    QStringList lines;
    QList<QByteArray> images;
    void appendLine(const QString& line) override { lines.append(line); }
    void showImage(const QByteArray& jpeg) override { images.append(jpeg); }
};

QByteArray jpegOfSize(int size) {
    QByteArray b(size, '\0');
    const char header[] = "\xFF\xD8\xFF\xE0\x00\x10JFIF";
    for (int i = 0; i < size; ++i)
        b[i] = i < 10 ? header[i] : static_cast<char>(i * 7);
    return b;
}

QString u(const char* s) {
    return QString::fromUtf8(s);
}

// The row set text keeps backslashes and line breaks raw, so it is JSON only once those are escaped;
// double quotes inside values never survive the text rule, so every quote left is structural.
QJsonArray parseRowSet(const std::string& text) {
    QByteArray json = QByteArray::fromStdString(text);
    json.replace("\\", "\\\\").replace("\r", "\\r").replace("\n", "\\n");
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray())
        qWarning("Not a JSON array: %s", qPrintable(err.errorString()));
    return doc.array();
}

} // namespace

class TestLedger : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString fixturePath_;
    QString demoPath_;

    ConnectionParams params(const QString& path) const {
        return ConnectionParams{path, QStringLiteral("SYSDBA"), QStringLiteral("unused-embedded"),
                                QStringLiteral("WIN1256")};
    }

    // Serializes sql (no parameters) over the fixture database.
    std::string serialize(const QString& sql, const Separators& seps, RecordingSink& sink) {
        Connection conn(params(fixturePath_));
        Query q(conn, sql);
        return serializeRows(q, seps, sink);
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        fixturePath_ = dir_.filePath(QStringLiteral("fixture.fdb"));
        createDatabase(params(fixturePath_), 8192, ForcedWrites::Off);
        Writer w(params(fixturePath_));
        w.executeScript(u"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY,"
                        u" NAME VARCHAR(50), UNAME VARCHAR(50) CHARACTER SET UTF8, CNAME CHAR(10),"
                        u" AMOUNT DOUBLE PRECISION, PRICE NUMERIC(9,2), DOC_DATE DATE, UPDATEAT DATE,"
                        u" PIC BLOB SUB_TYPE 0, MEMO BLOB SUB_TYPE 1);");
        auto ins =
            w.prepare(u"INSERT INTO T (ID, NAME, UNAME, CNAME, AMOUNT, PRICE, DOC_DATE, UPDATEAT, PIC, MEMO)"
                      u" VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        const QDateTime stamp(QDate(2025, 3, 4), QTime(13, 5, 42), Qt::UTC);
        ins.execute({qint64(1), u("الصندوق الرئيسي"), u("الأصول"), QStringLiteral("ab"), 2.5,
                     QStringLiteral("150.25"), QDate(2025, 3, 4), stamp, jpegOfSize(57),
                     QStringLiteral("plain memo text")});
        ins.execute({qint64(2), QStringLiteral("say \"hi\" C:\\dir\r\nnext"), QStringLiteral("   "),
                     QStringLiteral(" "), -3.0, Value(), Value(), Value(), jpegOfSize(58), Value()});
        ins.execute({qint64(3), Value(), Value(), Value(), Value(), Value(), Value(), Value(), QByteArray(),
                     Value()});
        ins.execute({qint64(4), QStringLiteral("not a picture"), Value(), Value(), 1.0, Value(), Value(),
                     Value(), QByteArray("\x89PNG\r\n\x1a\n", 8), Value()});
        w.executeScript(u"CREATE TABLE W (ID INTEGER);");
        w.commit();

        demoPath_ = dir_.filePath(QStringLiteral("demo.fdb"));
        demo::ensureDatabase(demoPath_);
        QVERIFY(QFile::exists(demoPath_));
        QVERIFY(!QFile::exists(demoPath_ + QStringLiteral(".part")));
    }

    void namedParameters_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("rewritten");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("mixed case") << "a between :fromdate and :ToDate"
                                    << "a between ? and ?" << QStringList{"FROMDATE", "TODATE"};
        QTest::newRow("procedure") << "PROCUBE(:FROMDATE,:TODATE)"
                                   << "PROCUBE(?,?)" << QStringList{"FROMDATE", "TODATE"};
        QTest::newRow("repeated") << "x=:d or y=:D"
                                  << "x=? or y=?" << QStringList{"D", "D"};
        QTest::newRow("string") << "x=':no' and y=:yes"
                                << "x=':no' and y=?" << QStringList{"YES"};
        QTest::newRow("doubled quote") << "x='it''s :no' and :y1"
                                       << "x='it''s :no' and ?" << QStringList{"Y1"};
        QTest::newRow("identifier") << "select \"a:b\" from t where :p"
                                    << "select \"a:b\" from t where ?" << QStringList{"P"};
        QTest::newRow("line comment") << "-- :no\nwhere :p"
                                      << "-- :no\nwhere ?" << QStringList{"P"};
        QTest::newRow("block comment") << "/* :no */ :p"
                                       << "/* :no */ ?" << QStringList{"P"};
        QTest::newRow("no name") << "x = : y"
                                 << "x = : y" << QStringList{};
    }
    void namedParameters() {
        QFETCH(QString, sql);
        QFETCH(QString, rewritten);
        QFETCH(QStringList, names);
        const ParsedStatement p = rewriteNamedParameters(sql);
        QCOMPARE(p.sql, rewritten);
        QCOMPARE(p.parameters, names);
    }

    void base64_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<int>>("lineLengths");
        QTest::addColumn<bool>("endsWithCrLf");
        QTest::newRow("empty") << 0 << QList<int>{} << false;
        QTest::newRow("1 byte") << 1 << QList<int>{4} << false;
        QTest::newRow("56 bytes") << 56 << QList<int>{76} << false;
        QTest::newRow("57 bytes") << 57 << QList<int>{76} << true;
        QTest::newRow("58 bytes") << 58 << QList<int>{76, 4} << false;
        QTest::newRow("114 bytes") << 114 << QList<int>{76, 76} << true;
    }
    void base64() {
        QFETCH(int, size);
        QFETCH(QList<int>, lineLengths);
        QFETCH(bool, endsWithCrLf);
        const QByteArray bytes = jpegOfSize(size);
        const QByteArray text = StreamToBase64(bytes);
        QCOMPARE(text.endsWith("\r\n"), endsWithCrLf);
        QList<QByteArray> lines = text.split('\n');
        if (lines.last().isEmpty())
            lines.removeLast();
        QList<int> lengths;
        for (const QByteArray& l : lines)
            lengths.append(static_cast<int>(l.endsWith('\r') ? l.size() - 1 : l.size()));
        QCOMPARE(lengths, lineLengths);
        QCOMPARE(QByteArray::fromBase64(QByteArray(text).replace("\r\n", "")), bytes);
        if (size == 58)
            QVERIFY(text.endsWith("=="));
    }

    void fixed2_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QChar>("decimal");
        QTest::addColumn<QString>("expected");
        QTest::newRow("2.5") << 2.5 << QChar('.') << "2.50";
        QTest::newRow("-3") << -3.0 << QChar('.') << "-3.00";
        QTest::newRow("zero") << 0.0 << QChar('.') << "0.00";
        QTest::newRow("comma") << 150.0 << QChar(',') << "150,00";
        QTest::newRow("half up on decimal digits") << 2.675 << QChar('.') << "2.68";
        QTest::newRow("1.005") << 1.005 << QChar('.') << "1.01";
        QTest::newRow("carry") << 99.995 << QChar('.') << "100.00";
        QTest::newRow("small rounds up") << 0.005 << QChar('.') << "0.01";
        QTest::newRow("tiny negative is zero") << -0.001 << QChar('.') << "0.00";
        QTest::newRow("negative fraction") << -0.25 << QChar('.') << "-0.25";
        QTest::newRow("no grouping") << 1234567.891 << QChar('.') << "1234567.89";
        QTest::newRow("sum noise") << 67039364.34000023 << QChar('.') << "67039364.34";
        QTest::newRow("large") << 1e15 << QChar('.') << "1000000000000000.00";
        QTest::newRow("arabic separator") << 1.5 << QChar(0x066B) << u("1٫50");
    }
    void fixed2() {
        QFETCH(double, value);
        QFETCH(QChar, decimal);
        QFETCH(QString, expected);
        std::string out;
        appendFixed2(out, value, decimal);
        QCOMPARE(QString::fromStdString(out), expected);
    }

    // One select per rule of the field table, over the fixture rows.
    void fieldRules_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        QTest::newRow("rule 4: numbers and null")
            << "select amount, price from t where id in (1,2,3) order by id"
            << "[{\"amount\":2.50,\"price\":150.25},{\"amount\":-3.00,\"price\":0.00},{\"amount\":0.00,"
               "\"price\":0.00}]";
        QTest::newRow("rule 4: integer") << "select id from t where id = 1"
                                         << "[{\"id\":1.00}]";
        QTest::newRow("rule 5: code page and utf8 text")
            << "select name, uname from t where id = 1"
            << u("[{\"name\":\"الصندوق الرئيسي\",\"uname\":\"الأصول\"}]");
        QTest::newRow("rule 5: quotes, backslash, line break, blanks")
            << "select name, uname, cname from t where id = 2"
            << "[{\"name\":\"say  hi  C:\\dir\r\nnext\",\"uname\":\" \",\"cname\":\" \"}]";
        QTest::newRow("rule 5: null text and char padding")
            << "select name, cname from t where id in (1,3) order by id"
            << "[{\"name\":\"الصندوق الرئيسي\",\"cname\":\"ab\"},{\"name\":\" \",\"cname\":\" \"}]";
        QTest::newRow("rule 5: TOTIME label keeps a number as text")
            << "select id as TOTIME from t where id = 1"
            << "[{\"totime\":\"1\"}]";
        QTest::newRow("rule 2: date and null date")
            << "select doc_date from t where id in (1,2) order by id"
            << "[{\"doc_date\":\"2025-03-04\"},{\"doc_date\":\"1899-12-30\"}]";
        QTest::newRow("rule 2: text that is a date")
            << "select cast('2025-12-31' as varchar(10)) as mydate from rdb$database"
            << "[{\"mydate\":\"2025-12-31\"}]";
        QTest::newRow("rule 2: text that is no date drops the row")
            << "select id, name as bad_date from t where id in (1,3) order by id"
            << "[{\"id\":3.00,\"bad_date\":\"1899-12-30\"}]";
        QTest::newRow("rule 1: updateat")
            << "select updateat from t where id in (1,2) order by id"
            << "[{\"updateat\":\"2025-03-04 13:05\"},{\"updateat\":\"1899-12-30 00:00\"}]";
        QTest::newRow("rule 3: empty, null and memo") << "select id, pic, memo from t where id = 3"
                                                      << "[{\"id\":3.00,\"pic\":\" \",\"memo\":\" \"}]";
        QTest::newRow("rule 3: memo text is left out") << "select id, memo from t where id = 1"
                                                       << "[{\"id\":1.00}]";
        QTest::newRow("rule 3: not a JPEG is left out") << "select id, pic from t where id = 4"
                                                        << "[{\"id\":4.00}]";
        QTest::newRow("keys lowercased, no rows") << "select ID as MixedCase from t where id < 0"
                                                  << "[]";
    }
    void fieldRules() {
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        RecordingSink sink;
        const std::string out = serialize(sql, Separators{}, sink);
        QCOMPARE(QString::fromStdString(out), expected);
        QCOMPARE(sink.lines.size(), 1);
        QVERIFY(sink.lines.front().startsWith(QLatin1String("Count: ")));
    }

    void declaredNumberOverText() {
        // A field declared as a number over a text column: text that is no number drops its row,
        // null counts as zero.
        Connection conn(params(fixturePath_));
        Query q(
            conn, QStringLiteral("select id, name as amount from t order by id"),
            {{QStringLiteral("ID"), FieldKind::Text, 20}, {QStringLiteral("AMOUNT"), FieldKind::Float, 0}});
        RecordingSink sink;
        QCOMPARE(QString::fromStdString(serializeRows(q, Separators{}, sink)),
                 QStringLiteral("[{\"id\":\"3\",\"amount\":0.00}]"));
        QCOMPARE(sink.lines, QStringList{"Count: 4"});
    }

    void pictures() {
        RecordingSink sink;
        const std::string out =
            serialize(QStringLiteral("select pic from t where id in (1,2) order by id"), Separators{}, sink);
        const QByteArray b57 = StreamToBase64(jpegOfSize(57));
        const QByteArray b58 = StreamToBase64(jpegOfSize(58));
        QCOMPARE(QByteArray::fromStdString(out), "[{\"pic\":\"" + b57 + "\"},{\"pic\":\"" + b58 + "\"}]");
        QVERIFY(b57.endsWith("\r\n"));
        QCOMPARE(sink.images, (QList<QByteArray>{jpegOfSize(57), jpegOfSize(58)}));
    }

    void commaLocale() {
        RecordingSink sink;
        const Separators seps{QLatin1Char(','), QLatin1Char('.')};
        const std::string out =
            serialize(QStringLiteral("select amount, updateat from t where id = 1"), seps, sink);
        QCOMPARE(QString::fromStdString(out),
                 QStringLiteral("[{\"amount\":2,50,\"updateat\":\"2025-03-04 13.05\"}]"));
        const Separators german = Separators::fromLocale(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(german.decimal, QLatin1Char(','));
        QCOMPARE(german.time, QLatin1Char(':'));
        QCOMPARE(Separators::fromLocale(QLocale(QLocale::Finnish, QLocale::Finland)).time, QLatin1Char('.'));
    }

    void codePages_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("WIN1256 Arabic") << "WIN1256"
                                        << QByteArray("\xC7\xE1\xD5\xE4\xCF\xE6\xE1"
                                                      "9")
                                        << u("الصندول9");
        QTest::newRow("WIN1256 ASCII") << "win1256" << QByteArray("Cash 1") << "Cash 1";
        QTest::newRow("WIN1252") << "WIN1252" << QByteArray("\xC7\x80") << u("Ç€");
        QTest::newRow("ISO8859_6") << "ISO8859_6" << QByteArray("\xC7") << u("ا");
        QTest::newRow("UTF8") << "UTF8" << QByteArray("\xD8\xA7") << u("ا");
    }
    void codePages() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        const CodePage& page = CodePage::byName(name);
        QCOMPARE(page.decode(bytes), text);
        QCOMPARE(page.encode(text), bytes);
    }

    void codePageSetting() {
        // The same stored bytes read under another code page setting: NONE columns follow the
        // setting, UTF8 columns do not.
        ConnectionParams p = params(fixturePath_);
        p.codePage = QStringLiteral("WIN1252");
        Connection conn(p);
        Query q(conn, QStringLiteral("select name, uname from t where id = 1"));
        q.open();
        const QString expected =
            CodePage::byName(QStringLiteral("WIN1252"))
                .decode(CodePage::byName(QStringLiteral("WIN1256")).encode(u("الصندوق الرئيسي")));
        QCOMPARE(q.field(0).asString(), expected);
        QCOMPARE(q.field(1).asString(), u("الأصول"));
        QVERIFY_THROWS_EXCEPTION(Error, (void)CodePage::byName(QStringLiteral("NO_SUCH_PAGE")));
        QVERIFY_THROWS_EXCEPTION(Error, (void)CodePage::byName(QStringLiteral("WIN1256")).encode(u("中")));
    }

    void countLineAndClose() {
        Connection conn(params(fixturePath_));
        Query q(conn, QStringLiteral("select id from t where id > 100"));
        RecordingSink sink;
        QCOMPARE(serializeRows(q, Separators{}, sink), std::string("[]"));
        QCOMPARE(sink.lines, QStringList{"Count: 0"});
        QVERIFY(!q.isOpen());
        QVERIFY(conn.isOpen()); // connected on first use and left connected
    }

    void rowCap() {
        Connection conn(params(fixturePath_));
        // More rows than one fetch block, made by the engine without a table.
        Query q(conn,
                QStringLiteral("execute block returns (n integer, amount double precision) as begin n = 0; "
                               "while (n < 100007) do begin n = n + 1; amount = n / 4.0; suspend; end end"));
        RecordingSink sink;
        const std::string out = serializeRows(q, Separators{}, sink);
        QCOMPARE(sink.lines, QStringList{"Count: 100000"});
        const QJsonArray rows = parseRowSet(out);
        QCOMPARE(rows.size(), 100000);
        QCOMPARE(rows.last().toObject().value("n").toDouble(), 100000.0);
    }

    void ledgerStatementOnDemo() {
        Connection conn(params(demoPath_));
        Query q = makeLedgerQuery(conn);
        q.setDate(u"FromDate", QDate(2025, 1, 1));
        q.setDate(u"todate", QDate(2026, 12, 31));
        QStringList names;
        for (int i = 0; i < q.fieldCount(); ++i)
            names << q.field(i).name();
        QCOMPARE(names, (QStringList{"ID", "ACCOUNT_TYPE", "ACCOUNT_NAME", "DEBIT", "CREDIT"}));
        QCOMPARE(q.field(1).size(), 50);
        QCOMPARE(q.field(3).kind(), FieldKind::Float);
        QCOMPARE(q.findField(u"account_name")->name(), QStringLiteral("ACCOUNT_NAME"));
        QVERIFY(!q.findField(u"transaction_date"));

        RecordingSink sink;
        const std::string out = serializeRows(q, Separators{}, sink);
        QCOMPARE(sink.lines, QStringList{"Count: 20000"});
        const QString text = QString::fromStdString(out);
        QVERIFY(QRegularExpression(
                    QStringLiteral("^\\[\\{\"id\":\"\\d+\",\"account_type\":\"[^\"]+\",\"account_name\":\"[^"
                                   "\"]+\",\"debit\":-?\\d+\\.\\d\\d,\"credit\":-?\\d+\\.\\d\\d\\},"))
                    .match(text)
                    .hasMatch());
        QVERIFY(!text.contains(QLatin1String("transaction_date")));
        QVERIFY(!text.contains(QLatin1String("enname")));
        // The awkward names of the demo chart as the serializer must pass them.
        QVERIFY(text.contains(u("\"account_name\":\"المورد  النور  للتجارة\"")));
        QVERIFY(text.contains(u("\"account_name\":\"C:\\Petty\\Cash عهدة نقدية\"")));
        QVERIFY(text.contains(u("\"account_name\":\"إيرادات أخرى\r\nOther income\"")));
        QVERIFY(text.contains(QLatin1String("\"account_name\":\" \"")));
        QVERIFY(text.contains(u("\"account_type\":\"الإيرادات\"")));

        // The vouchers balance, so the rows do too.
        const QJsonArray rows = parseRowSet(out);
        double debit = 0;
        double credit = 0;
        for (const QJsonValue& v : rows) {
            debit += v.toObject().value("debit").toDouble();
            credit += v.toObject().value("credit").toDouble();
        }
        QCOMPARE(rows.size(), 20000);
        QVERIFY(debit > 0);
        QCOMPARE(std::llround(debit * 100), std::llround(credit * 100));
    }

    void stockStatementOnDemo() {
        Connection conn(params(demoPath_));
        Query q = makeStockQuery(conn);
        q.setDate(u"fromdate", QDate(2025, 1, 1));
        q.setDate(u"TODATE", QDate(2025, 6, 30));
        RecordingSink sink;
        const std::string out = serializeRows(q, Separators{}, sink);
        const QJsonArray rows = parseRowSet(out);
        QVERIFY(rows.size() > 100);
        QCOMPARE(sink.lines, QStringList{QStringLiteral("Count: %1").arg(rows.size())});
        const QStringList keys{"product_code",     "product_name", "categoryname", "subcat1name",
                               "departname",       "jobname",      "contactname",  "qty",
                               "transaction_type", "total",        "warehouse_id"};
        QVERIFY(QString::fromStdString(out).startsWith(QLatin1String("[{\"product_code\":")));
        QSet<QString> sites;
        QSet<QString> types;
        for (const QJsonValue& v : rows) {
            const QJsonObject o = v.toObject();
            QCOMPARE(o.keys().size(), keys.size());
            QVERIFY(o.value("qty").isDouble());
            QVERIFY(o.value("total").isDouble());
            sites << o.value("warehouse_id").toString();
            types << o.value("transaction_type").toString();
        }
        QCOMPARE(sites, (QSet<QString>{"01", "02", "03"}));
        QCOMPARE(types, (QSet<QString>{"Receipt", "Issue", "Sale", "Return"}));
        QVERIFY(QString::fromStdString(out).contains(u("أرز بسمتي")));

        // The same groups the statement makes, counted by the server.
        Query count(conn, QStringLiteral("select count(*) from (") + stockStatement() + QStringLiteral(")"));
        count.setDate(u"fromdate", QDate(2025, 1, 1));
        count.setDate(u"todate", QDate(2025, 6, 30));
        count.open();
        QCOMPARE(count.field(0).asDouble(), static_cast<double>(rows.size()));
    }

    void demoReadableByAnyUser() {
        // The program logs in as whoever its settings name; on the embedded engine that is often
        // not the owner of the demo database.
        Connection conn(
            ConnectionParams{demoPath_, QStringLiteral("REPORTER"), QString(), QStringLiteral("WIN1256")});
        for (Query (*make)(Connection&) : {&makeLedgerQuery, &makeStockQuery}) {
            Query q = make(conn);
            q.setDate(u"fromdate", QDate(2025, 1, 1));
            q.setDate(u"todate", QDate(2025, 1, 31));
            q.open();
            QVERIFY(q.rowCount() > 0);
        }
    }

    void reopenTakesNewParameters() {
        Connection conn(params(demoPath_));
        Query q = makeLedgerQuery(conn);
        q.setDate(u"fromdate", QDate(2025, 1, 1));
        q.setDate(u"todate", QDate(2025, 1, 31));
        q.open();
        const int january = q.rowCount();
        q.open(); // already open: nothing happens
        QCOMPARE(q.rowCount(), january);
        q.close();
        QCOMPARE(q.rowCount(), 0);
        q.setDate(u"todate", QDate(2025, 2, 28));
        q.open();
        QVERIFY(january > 0);
        QVERIFY(q.rowCount() > january);
        // Dates are bound at 00:00: a one-day range holds exactly that day's lines.
        q.close();
        q.setDate(u"fromdate", QDate(2025, 1, 2));
        q.setDate(u"todate", QDate(2025, 1, 2));
        q.open();
        Query day(conn, QStringLiteral("select count(*) from saccount where adate = '2025-01-02'"));
        day.open();
        QCOMPARE(static_cast<double>(q.rowCount()), day.field(0).asDouble());
        QVERIFY_THROWS_EXCEPTION(Error, q.setDate(u"nosuch", QDate(2025, 1, 1)));
    }

    void connectionLifecycle() {
        Connection conn(params(fixturePath_));
        QVERIFY(!conn.isOpen());
        Query q(conn, QStringLiteral("select count(*) from t"));
        q.open();
        QVERIFY(conn.isOpen());
        QCOMPARE(q.field(0).asDouble(), 4.0);
        // A new database string takes effect once the connection was closed first.
        conn.setDatabase(demoPath_);
        QCOMPARE(conn.database(), demoPath_);
        conn.close();
        QVERIFY(!conn.isOpen());
        QVERIFY(!q.isOpen()); // closing the connection closed its query
        Query demoQuery(conn, QStringLiteral("select count(*) from tconvert"));
        demoQuery.open();
        QCOMPARE(demoQuery.field(0).asDouble(), 5.0);
    }

    void embeddedOrTcp_data() {
        QTest::addColumn<QString>("database");
        QTest::addColumn<bool>("embedded");
        QTest::newRow("absolute path") << "/var/lib/zelmora/demo.fdb" << true;
        QTest::newRow("relative path") << "demo.fdb" << true;
        QTest::newRow("colon inside a path") << "/data/a:b.fdb" << true;
        QTest::newRow("host") << "localhost:/data/ledger.fdb" << false;
        QTest::newRow("host and port") << "10.0.0.5/3051:/data/ledger.fdb" << false;
        QTest::newRow("host with windows path") << "server:C:\\data\\ledger.fdb" << false;
    }
    void embeddedOrTcp() {
        QFETCH(QString, database);
        QFETCH(bool, embedded);
        QCOMPARE(Connection(params(database)).isEmbedded(), embedded);
    }

    void queryFollowsMovedConnection() {
        Connection first(params(fixturePath_));
        Query q(first, QStringLiteral("select count(*) from t"));
        Connection moved = std::move(first);
        q.open();
        QVERIFY(moved.isOpen());
        QCOMPARE(q.field(0).asDouble(), 4.0);
        moved.close();
        QVERIFY(!q.isOpen());
    }

    void writesAreRefused_data() {
        QTest::addColumn<QString>("sql");
        QTest::newRow("insert") << "insert into w (id) values (1)";
        QTest::newRow("update") << "update t set amount = 0";
        QTest::newRow("delete") << "delete from t";
        QTest::newRow("ddl") << "create table x (id integer)";
    }
    void writesAreRefused() {
        QFETCH(QString, sql);
        Connection conn(params(fixturePath_));
        Query q(conn, sql);
        try {
            q.open();
            QFAIL("the write went through");
        } catch (const Error& e) {
            QVERIFY2(e.message().contains(QLatin1String("read-only")), qPrintable(e.message()));
            QVERIFY(e.code() != 0);
        }
        Query check(conn, QStringLiteral("select count(*), sum(amount) from t"));
        check.open();
        QCOMPARE(check.field(0).asDouble(), 4.0);
        QCOMPARE(check.field(1).asDouble(), 0.5);
    }

    void failures_data() {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong path") << "/nonexistent/zelmora/none.fdb"
                                    << "select 1 from rdb$database"
                                    << "/nonexistent/zelmora/none.fdb";
        QTest::newRow("host not found") << "no-such-host.invalid:/data/x.fdb"
                                        << "select 1 from rdb$database"
                                        << "no-such-host.invalid";
        QTest::newRow("unknown table") << ""
                                       << "select * from nosuchtable"
                                       << "NOSUCHTABLE";
        QTest::newRow("syntax") << ""
                                << "selec 1"
                                << "Token unknown";
        QTest::newRow("missing declared field") << ""
                                                << "select id as ident from t"
                                                << "ACCOUNT_NAME";
    }
    void failures() {
        QFETCH(QString, database);
        QFETCH(QString, sql);
        QFETCH(QString, message);
        Connection conn(params(database.isEmpty() ? fixturePath_ : database));
        Query q = QTest::currentDataTag() == QLatin1String("missing declared field")
                      ? Query(conn, sql, {{QStringLiteral("ACCOUNT_NAME"), FieldKind::Text, 50}})
                      : Query(conn, sql);
        RecordingSink sink;
        try {
            (void)serializeRows(q, Separators{}, sink);
            QFAIL("no error raised");
        } catch (const Error& e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
            QVERIFY(!e.message().contains(QLatin1String("unused-embedded")));
        }
        QVERIFY(sink.lines.isEmpty()); // nothing reaches the answer box before the error
    }

    void overTcp() {
        const QByteArray host = qgetenv("ZELMORA_TEST_FB_HOST");
        const QByteArray port = qgetenv("ZELMORA_TEST_FB_PORT");
        const QByteArray user = qgetenv("ZELMORA_TEST_FB_USER");
        const QByteArray password = qgetenv("ZELMORA_TEST_FB_PASSWORD");
        if (host.isEmpty() || password.isEmpty())
            QSKIP("No Firebird server: source scripts/start-firebird.sh to set ZELMORA_TEST_FB_*");
        const QString dirOnServer = qEnvironmentVariable("ZELMORA_TEST_FB_DIR", QStringLiteral("/tmp"));
        const QString file =
            QStringLiteral("%1/tcp-%2.fdb").arg(dirOnServer).arg(QCoreApplication::applicationPid());
        const QString database =
            QStringLiteral("%1/%2:%3")
                .arg(QString::fromUtf8(host), QString::fromUtf8(port.isEmpty() ? "3050" : port), file);
        const ConnectionParams p{database, QString::fromUtf8(user), QString::fromUtf8(password),
                                 QStringLiteral("WIN1256")};
        createDatabase(p);
        struct Dropper {
            ConnectionParams p;
            ~Dropper() {
                try {
                    dropDatabase(p);
                } catch (const Error&) {
                }
            }
        } dropper{p};
        {
            Writer w(p);
            w.executeScript(
                u"CREATE TABLE T (ID INTEGER, NAME VARCHAR(30), ADATE DATE, AMOUNT DOUBLE PRECISION);");
            auto ins = w.prepare(u"INSERT INTO T VALUES (?, ?, ?, ?)");
            ins.execute({qint64(1), u("الخزينة"), QDate(2025, 5, 1), 10.0});
            ins.execute({qint64(2), QStringLiteral("Bank"), QDate(2025, 6, 1), 20.0});
            w.commit();
        }
        Connection conn(p);
        Query q(conn, QStringLiteral("select name, amount from t where adate between :fromdate and :todate"));
        q.setDate(u"FROMDATE", QDate(2025, 5, 1));
        q.setDate(u"TODATE", QDate(2025, 5, 31));
        RecordingSink sink;
        QCOMPARE(QString::fromStdString(serializeRows(q, Separators{}, sink)),
                 u("[{\"name\":\"الخزينة\",\"amount\":10.00}]"));
        Query write(conn, QStringLiteral("delete from t"));
        QVERIFY_THROWS_EXCEPTION(Error, write.open());
        conn.close();

        ConnectionParams wrong = p;
        wrong.password = QStringLiteral("not-the-password");
        Connection refused(wrong);
        try {
            refused.open();
            QFAIL("wrong password accepted");
        } catch (const Error& e) {
            QVERIFY2(e.message().contains(QLatin1String("password")), qPrintable(e.message()));
            QVERIFY(!e.message().contains(QLatin1String("not-the-password")));
        }
    }
};

QTEST_GUILESS_MAIN(TestLedger)
#include "test_ledger.moc"
