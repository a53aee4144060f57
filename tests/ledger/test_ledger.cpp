// The ledger layer against real Firebird databases made here: embedded for most cases, and over TCP
// against the server that scripts/start-firebird.sh starts.

#include "demo/demo.h"
#include "ledger/codepage.h"
#include "ledger/connection.h"
#include "ledger/engine_signals.h"
#include "ledger/error.h"
#include "ledger/named_parameters.h"
#include "ledger/query.h"
#include "ledger/serializer.h"
#include "ledger/server_probe.h"
#include "ledger/writer.h"
#include "tests/support/fake_database_server.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stop_token>
#include <thread>

using namespace ledger;

namespace {

// Builds two databases on the embedded engine in initTestCase and drives the ledger layer over
// them: a fixture filled with edge-case rows, and the demo database. When the ZELMORA_TEST_FB_*
// variables are set, it also makes throwaway databases on a TCP server. The helpers in the
// anonymous namespaces make blob bytes, rebuild row set text from value tables, and run ledger
// work on threads that are waited on only up to a bound. They also set up servers and proxies that
// stall an attach or a read. The TestLedger slots share the fixture and demo paths that
// initTestCase sets, so every slot relies on it having run first. The cancel, abandon, probe and
// timeout cases run statements on other threads, so a hang fails the case instead of blocking the
// run.
QByteArray jpegOfSize(int size) {
    QByteArray b(size, '\0');
    const char header[] = "\xFF\xD8\xFF\xE0\x00\x10JFIF";
    for (int i = 0; i < size; ++i)
        b[i] = i < 10 ? header[i] : static_cast<char>(i * 7);
    return b;
}

// Used wherever an expected value or a stored row holds non-ASCII text, so comparisons are made
// between decoded characters and not between source bytes.
QString u(const char* s) {
    return QString::fromUtf8(s);
}

// The row set text keeps backslashes and line breaks raw, so it is JSON only once those are escaped;
// double quotes inside values never survive the text rule, so every quote left is structural.
// The row set text written again from its values alone.
std::string textOfValues(const base::ValueTable& t, char decimal) {
    // Rebuilds the serializer's row set text from the value table alone, so a test can check that
    // the values carry everything the text shows.
    std::string out = "[";
    for (std::size_t r = 0; r < t.rows(); ++r) {
        // Rows after the first are preceded by a comma, so an empty table gives "[]".
        out += r ? ",{" : "{";
        for (std::size_t c = 0; c < t.columnCount(); ++c) {
            const auto& column = t.column(c);
            // The key is the column name written verbatim between quotes; the serializer's text
            // already holds lowercased names, and the value table keeps them that way.
            out += (c ? ",\"" : "\"") + column.name + "\":";
            // Numeric columns hold fixed-point units with column.decimals digits after the point.
            // For example, 250 units with 2 decimals become "2.50", and then "2,50" when the
            // comparison is against comma-separated text.
            if (column.numeric()) {
                std::string number = base::decimalText(column.numbers[r], column.decimals);
                std::replace(number.begin(), number.end(), '.', decimal);
                out += number;
            } else {
                // Text is copied without escaping, just as the row set text keeps it, so both
                // strings match byte for byte.
                out += '"' + std::string(column.text(r)) + '"';
            }
        }
        out += '}';
    }
    return out + "]";
}

// Parses row set text that may hold raw backslashes and line breaks, for tests that need the rows
// as JSON objects.
QJsonArray parseRowSet(const std::string& text) {
    QByteArray json = QByteArray::fromStdString(text);
    // Backslashes must be doubled before CR and LF become \r and \n. In the other order, the
    // backslashes just added for the line breaks would be doubled too, and the breaks would not
    // survive parsing.
    json.replace("\\", "\\\\").replace("\r", "\\r").replace("\n", "\\n");
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    // On a parse error this only warns. doc.array() of a document that is no array is empty, so
    // the caller's count comparison fails instead of reading garbage.
    if (err.error != QJsonParseError::NoError || !doc.isArray())
        qWarning("Not a JSON array: %s", qPrintable(err.errorString()));
    return doc.array();
}

// A database made on the server that scripts/start-firebird.sh starts, dropped again at the end;
// no params() without that server.
class ServerDatabase {
public:
    // Without both host and password, params_ stays empty, no database is made, and params() tells
    // the caller to skip.
    explicit ServerDatabase(const QString& name) {
        const QByteArray host = qgetenv("ZELMORA_TEST_FB_HOST");
        const QByteArray password = qgetenv("ZELMORA_TEST_FB_PASSWORD");
        if (host.isEmpty() || password.isEmpty())
            return;
        const QByteArray port = qgetenv("ZELMORA_TEST_FB_PORT");
        const QString dirOnServer = qEnvironmentVariable("ZELMORA_TEST_FB_DIR", QStringLiteral("/tmp"));
        // The process id in the file name keeps two test processes that use the same name on one
        // server from sharing a file.
        const QString file =
            QStringLiteral("%1/%2-%3.fdb").arg(dirOnServer, name).arg(QCoreApplication::applicationPid());
        // The string uses the host/port:file form; the port falls back to 3050 when
        // ZELMORA_TEST_FB_PORT is unset or empty.
        const QString database =
            QStringLiteral("%1/%2:%3")
                .arg(QString::fromUtf8(host), QString::fromUtf8(port.isEmpty() ? "3050" : port), file);
        // The user may be empty when ZELMORA_TEST_FB_USER is unset, because qgetenv then returns
        // an empty array. The code page is the same WIN1256 that the embedded params use.
        params_ = ConnectionParams{database, QString::fromUtf8(qgetenv("ZELMORA_TEST_FB_USER")),
                                   QString::fromUtf8(password), QStringLiteral("WIN1256")};
        // If createDatabase throws, the object is never constructed and the destructor does not
        // run, so nothing tries to drop a database that was never made.
        createDatabase(*params_);
    }
    // Only a database that was made is dropped.
    ~ServerDatabase() {
        if (!params_)
            return;
        // A failed drop is swallowed, since a destructor may run during unwinding and must not
        // throw again.
        try {
            dropDatabase(*params_);
        } catch (const Error&) {
        }
    }
    // Copying is deleted so that each server database is dropped exactly once.
    ServerDatabase(const ServerDatabase&) = delete;
    ServerDatabase& operator=(const ServerDatabase&) = delete;
    [[nodiscard]] const std::optional<ConnectionParams>& params() const { return params_; }

private:
    std::optional<ConnectionParams> params_;
};

// The QSKIP reason for every case that needs the TCP server.
constexpr char kNoServer[] = "No Firebird server: source scripts/start-firebird.sh to set ZELMORA_TEST_FB_*";

// How a statement run on another thread ended; the thread keeps its exceptions to itself.
struct Outcome {
    // Atomic because the main thread polls it while the worker writes. The other fields are
    // written before it is set and read only after it reads true, so they need no lock of their
    // own.
    std::atomic<bool> finished{false};
    bool cancelled = false;
    QString error;
    // Stays -1 when open() threw before a row count was taken.
    int rows = -1;
    // The first column of the first row, read only when there is at least one row.
    double firstValue = 0;
};

// A shared _data body for cases that run once on the engine in this process and once over TCP; the
// tcp row skips itself when no server is configured.
void embeddedAndTcpRows() {
    QTest::addColumn<bool>("tcp");
    QTest::newRow("embedded") << false;
    QTest::newRow("tcp") << true;
}

// Catches only ledger Error, which it records as cancelled-or-not plus its message, so the calling
// thread never sees an exception.
void openAndRecord(Query& q, Outcome& outcome) {
    try {
        q.open();
        outcome.rows = q.rowCount();
        // firstValue is read only when a row exists, so an empty result keeps 0.
        if (q.rowCount() > 0)
            outcome.firstValue = q.field(0).asDouble();
    } catch (const Error& e) {
        outcome.cancelled = e.cancelled();
        outcome.error = e.message();
    }
    // Set last, after every other field, so a reader that sees finished true also sees the final
    // rows, value and error.
    outcome.finished = true;
}

} // namespace

namespace {

// How ledger work run on its own thread ended. Work that has not ended within the bound is left to
// its thread, which owns what it uses: the test has failed by then.
struct Ended {
    bool ended = false;
    QString error; // empty when the work threw nothing
};

// Runs work on its own thread, calls meanwhile on this one, and waits at most `bound` for the work.
Ended runBounded(std::function<void()> work, std::chrono::seconds bound,
                 const std::function<void()>& meanwhile = {}) {
    // Shared by pointer with the thread, so the mutex, the flag and the error outlive this call
    // when the bound runs out and the work is still running.
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        bool ended = false;
        QString error;
    };
    const auto state = std::make_shared<State>();
    // The work is moved into a detached thread. A thread that is still running does not hold up
    // the return, and no joinable std::thread is destroyed, which would call std::terminate.
    std::thread([state, work = std::move(work)] {
        QString error;
        try {
            work();
        } catch (const Error& e) {
            error = e.message();
        }
        // The result is written and the notification sent under the lock, so the waiter's
        // predicate cannot miss the change.
        const std::lock_guard lock(state->mutex);
        state->ended = true;
        state->error = error;
        state->done.notify_all();
    }).detach();
    // meanwhile runs before the wait starts, so the time it spends does not count against bound.
    if (meanwhile)
        meanwhile();
    std::unique_lock lock(state->mutex);
    // The predicate form covers spurious wakeups and work that ended before the wait began.
    const bool ended = state->done.wait_for(lock, bound, [&] { return state->ended; });
    // Read under the lock; when the bound ran out, error is still empty and only ended tells the
    // two cases apart.
    return {ended, state->error};
}

// The test server's host and port from scripts/start-firebird.sh; port 0 without that server.
std::pair<QString, quint16> testServerAddress() {
    const QString host = qEnvironmentVariable("ZELMORA_TEST_FB_HOST");
    // The same condition as ServerDatabase, so a nonzero port here means ServerDatabase would also
    // have params.
    if (host.isEmpty() || qEnvironmentVariable("ZELMORA_TEST_FB_PASSWORD").isEmpty())
        return {host, 0};
    // qEnvironmentVariableIntValue gives 0 for an unset or non-numeric value, so anything not
    // above zero falls back to 3050.
    return {host, static_cast<quint16>(qEnvironmentVariableIntValue("ZELMORA_TEST_FB_PORT") > 0
                                           ? qEnvironmentVariableIntValue("ZELMORA_TEST_FB_PORT")
                                           : 3050)};
}

// A server that does not let an attach finish, by the name the tables give: "accepts" (takes the
// connection, never answers), "queue full" (the handshake never completes), "first answer" (the real
// server behind a proxy that stalls after its first answer). Port 0 without a real server. Copies
// share the server, so a thread may keep it alive.
struct StuckServer {
    std::shared_ptr<testsupport::SilentServer> silent;
    std::shared_ptr<testsupport::StallingProxy> proxy;
    quint16 port = 0;

    // Any name other than "first answer" gives a silent server: "queue full" picks QueueFull, and
    // every other name picks Accepts.
    static StuckServer named(const QString& name) {
        StuckServer stuck;
        if (name == QLatin1String("first answer")) {
            const auto [host, serverPort] = testServerAddress();
            // The stalling proxy needs a real server behind it, so port stays 0 and the caller
            // skips.
            if (serverPort == 0)
                return stuck;
            stuck.proxy = std::make_shared<testsupport::StallingProxy>(
                host, serverPort, testsupport::StallingProxy::Stall::AfterFirstAnswer);
            // The proxy's own port on this machine is what the attach is pointed at.
            stuck.port = stuck.proxy->port();
        } else {
            stuck.silent = std::make_shared<testsupport::SilentServer>(
                name == QLatin1String("queue full") ? testsupport::SilentServer::Kind::QueueFull
                                                    : testsupport::SilentServer::Kind::Accepts);
            stuck.port = stuck.silent->port();
        }
        return stuck;
    }
};

// The same database, reached through a proxy on this machine.
QString throughProxy(const QString& database, quint16 proxyPort) {
    return QStringLiteral("127.0.0.1/%1:%2").arg(proxyPort).arg(database.section(QLatin1Char(':'), 1));
}

// Ends every other attachment to the database, and what runs on them.
void endOtherAttachments(const ConnectionParams& params) {
    Writer admin(params);
    // Deleting rows from mon$attachments makes the server end those attachments.
    // current_connection is excluded so the admin writer survives to commit.
    admin.execute(u"delete from mon$attachments where mon$attachment_id <> current_connection");
    // Without the commit, the delete is not carried out.
    admin.commit();
}

// The password in cases that check that no message or result ever holds it; its distinctive text
// keeps contains() from matching by chance.
constexpr char kSecret[] = "pw-MUST-NOT-SHOW-4711";

} // namespace

class TestLedger : public QObject {
    Q_OBJECT

private:
    // Owns the fixture and demo files, which are removed with the directory when the test object
    // is destroyed.
    QTemporaryDir dir_;
    // Set in initTestCase and read by most slots.
    QString fixturePath_;
    QString demoPath_;

    // Embedded connection settings for any path, with the SYSDBA user and WIN1256; the failures
    // case checks that this password never appears in an error message.
    ConnectionParams params(const QString& path) const {
        return ConnectionParams{path, QStringLiteral("SYSDBA"), QStringLiteral("unused-embedded"),
                                QStringLiteral("WIN1256")};
    }

    // The fixture database, or a new one on the test server (none without that server).
    std::optional<ConnectionParams> embeddedOrServer(bool tcp, std::optional<ServerDatabase>& server,
                                                     const QString& name) const {
        // Embedded cases use the shared fixture and create nothing.
        if (!tcp)
            return params(fixturePath_);
        // The server database lives in the caller's optional, so it is dropped when the case's
        // scope ends; the returned optional is empty without a server.
        server.emplace(name);
        return server->params();
    }

    // Serializes sql (no parameters) over the fixture database.
    RowSet serialize(const QString& sql, const Separators& seps = {}) {
        // A fresh connection for each call, so no state carries over between serializations.
        Connection conn(params(fixturePath_));
        Query q(conn, sql);
        return serializeRows(q, seps);
    }

private slots:
    void initTestCase() {
        // Every path below lives in this directory, so a failure here stops the suite before any
        // database is made.
        QVERIFY(dir_.isValid());
        fixturePath_ = dir_.filePath(QStringLiteral("fixture.fdb"));
        // Page size 8192, with forced writes off for the throwaway fixture.
        createDatabase(params(fixturePath_), 8192, ForcedWrites::Off);
        Writer w(params(fixturePath_));
        // The columns of T cover the field rules: code-page text, UTF8 text, CHAR padding, double,
        // scaled numeric, date, the UPDATEAT name, a binary blob and a text blob.
        w.executeScript(u"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY,"
                        u" NAME VARCHAR(50), UNAME VARCHAR(50) CHARACTER SET UTF8, CNAME CHAR(10),"
                        u" AMOUNT DOUBLE PRECISION, PRICE NUMERIC(9,2), DOC_DATE DATE, UPDATEAT DATE,"
                        u" PIC BLOB SUB_TYPE 0, MEMO BLOB SUB_TYPE 1);");
        auto ins =
            w.prepare(u"INSERT INTO T (ID, NAME, UNAME, CNAME, AMOUNT, PRICE, DOC_DATE, UPDATEAT, PIC, MEMO)"
                      u" VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        // A timestamp bound to the UPDATEAT DATE column, which holds a time of day in dialect 1.
        const QDateTime stamp(QDate(2025, 3, 4), QTime(13, 5, 42), Qt::UTC);
        // Row 1 is fully filled: Arabic text in both charsets, a 57-byte picture and a memo.
        ins.execute({qint64(1), u("الصندوق الرئيسي"), u("الأصول"), QStringLiteral("ab"), 2.5,
                     QStringLiteral("150.25"), QDate(2025, 3, 4), stamp, jpegOfSize(57),
                     QStringLiteral("plain memo text")});
        // Row 2 holds double quotes, a backslash, a CRLF, blank-only texts, null numeric and date
        // fields, and a 58-byte picture.
        ins.execute({qint64(2), QStringLiteral("say \"hi\" C:\\dir\r\nnext"), QStringLiteral("   "),
                     QStringLiteral(" "), -3.0, Value(), Value(), Value(), jpegOfSize(58), Value()});
        // Row 3 is all null except an empty picture, which separates the empty case from the null
        // case.
        ins.execute({qint64(3), Value(), Value(), Value(), Value(), Value(), Value(), Value(), QByteArray(),
                     Value()});
        // Row 4's blob does not begin the way jpegOfSize's data does, so the picture rules must
        // skip it.
        ins.execute({qint64(4), QStringLiteral("not a picture"), Value(), Value(), 1.0, Value(), Value(),
                     Value(), QByteArray("\x89PNG\r\n\x1a\n", 8), Value()});
        // W is the target of the refused insert in writesAreRefused.
        w.executeScript(u"CREATE TABLE W (ID INTEGER);");
        // L keeps its ids as text, and its amounts and names are built to stress the value table:
        // large magnitudes and names that end in a backslash.
        w.executeScript(u"CREATE TABLE L (ID VARCHAR(20), ACCOUNT_NAME VARCHAR(50), DEBIT DOUBLE PRECISION,"
                        u" CREDIT DOUBLE PRECISION);");
        auto account = w.prepare(u"INSERT INTO L (ID, ACCOUNT_NAME, DEBIT, CREDIT) VALUES (?, ?, ?, ?)");
        // 12345678901.23 has more significant digits than a small fixed format keeps;
        // valuesHoldEveryRow checks that its hundredths survive exactly.
        account.execute({QStringLiteral("1101"), QStringLiteral("Cash"), 12345678901.23, 0.0});
        account.execute({QStringLiteral("1102"), QStringLiteral("Petty cash\\"), 200.0, 0.0});
        account.execute({QStringLiteral("1103"), QStringLiteral("Group 18"), 0.0, 987654321098765.0});
        account.execute({QStringLiteral("1104"), QStringLiteral("C:\\dir\\"), 0.0, 0.5});
        // One commit covers all the DDL and rows, since the script and inserts share this writer.
        w.commit();

        demoPath_ = dir_.filePath(QStringLiteral("demo.fdb"));
        // Builds the demo database that the ledger and stock cases read.
        demo::ensureDatabase(demoPath_);
        QVERIFY(QFile::exists(demoPath_));
        // No file with the .part suffix may be left beside the finished database.
        QVERIFY(!QFile::exists(demoPath_ + QStringLiteral(".part")));
    }

    // Whether rows were left past the fetch block decides if the rest is counted: a block exactly
    // full is not "more", and the answer stays known after the serializer has closed the query.
    void rowsPastTheBlock_data() {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("more");
        // T has 4 rows. A limit of 3 fetches 3 and leaves one, so there are more rows; a limit of
        // 4 fetches all 4 and leaves none, so there are not.
        QTest::newRow("cut") << 3 << 3 << true;
        QTest::newRow("exactly full") << 4 << 4 << false;
        QTest::newRow("room left") << 5 << 4 << false;
    }
    void rowsPastTheBlock() {
        QFETCH(int, limit);
        QFETCH(int, count);
        QFETCH(bool, more);
        Connection conn(params(fixturePath_));
        Query q(conn, QStringLiteral("select id, name from T order by id"));
        // The limit caps how many rows one open fetches.
        q.setRowLimit(limit);
        const RowSet rows = serializeRows(q, {});
        QCOMPARE(rows.count, count);
        // The serializer closes the query, yet hasMoreRows must still answer afterwards.
        QVERIFY(!q.isOpen());
        QCOMPARE(q.hasMoreRows(), more);
        // Reopening with room for every row must reset the flag.
        q.setRowLimit(100);
        q.open();
        QVERIFY(!q.hasMoreRows());
    }

    // Names come out uppercased and in order of appearance, once for each occurrence. Colons
    // inside strings, quoted identifiers and comments are left alone, and a colon followed by a
    // space is no parameter.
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
        // The rewrite replaces each name with '?' and lists the names for binding in the same
        // order.
        const ParsedStatement p = rewriteNamedParameters(sql);
        QCOMPARE(p.sql, rewritten);
        QCOMPARE(p.parameters, names);
    }

    // Each full line holds 57 bytes as 76 characters and ends with CRLF. So 56 bytes give one line
    // of 76 characters without CRLF, and 58 bytes give 76 characters plus CRLF plus 4 characters
    // for the last byte, padded with "==".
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
        // Splitting on LF leaves an empty last piece when the text ends with CRLF, so that piece
        // is dropped; the CR is removed from each length below.
        QList<QByteArray> lines = text.split('\n');
        if (lines.last().isEmpty())
            lines.removeLast();
        QList<int> lengths;
        for (const QByteArray& l : lines)
            lengths.append(static_cast<int>(l.endsWith('\r') ? l.size() - 1 : l.size()));
        QCOMPARE(lengths, lineLengths);
        // The text decodes back to the same bytes once the line breaks are removed.
        QCOMPARE(QByteArray::fromBase64(QByteArray(text).replace("\r\n", "")), bytes);
        if (size == 58)
            QVERIFY(text.endsWith("=="));
    }

    // appendFixed2 rounds half up on the decimal digits and not on the binary value. For example,
    // 2.675 is stored slightly below the half, yet it gives 2.68.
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
        // A negative value that rounds to zero is written without a minus sign.
        QTest::newRow("tiny negative is zero") << -0.001 << QChar('.') << "0.00";
        QTest::newRow("negative fraction") << -0.25 << QChar('.') << "-0.25";
        QTest::newRow("no grouping") << 1234567.891 << QChar('.') << "1234567.89";
        // Noise from floating-point sums past the cents rounds away.
        QTest::newRow("sum noise") << 67039364.34000023 << QChar('.') << "67039364.34";
        QTest::newRow("large") << 1e15 << QChar('.') << "1000000000000000.00";
        // From 1e12 up 15 digits no longer reach past the cent: the double's exact value is read.
        QTest::newRow("cents past 1e13") << 10000000000000.01 << QChar('.') << "10000000000000.01";
        QTest::newRow("cents near 1e15") << 999999999999999.88 << QChar('.') << "999999999999999.88";
        QTest::newRow("half cent at 1e12") << 1000000000000.125 << QChar('.') << "1000000000000.13";
        QTest::newRow("half cent at 1e15") << 1000000000000000.125 << QChar('.') << "1000000000000000.13";
        QTest::newRow("negative half cent at 1e15")
            << -1000000000000000.375 << QChar('.') << "-1000000000000000.38";
        QTest::newRow("binary neighbour past 1e13")
            << 10000000000000.045 << QChar('.') << "10000000000000.04"; // 10000000000000.044921875
        QTest::newRow("carry at 1e12") << 999999999999.9999 << QChar('.') << "1000000000000.00";
        // 2^53+1 cannot be stored as a double, so the value read is 9007199254740992.
        QTest::newRow("past 2^53") << 9007199254740993.0 << QChar(',') << "9007199254740992,00";
        QTest::newRow("1e20") << 1e20 << QChar('.') << "100000000000000000000.00";
        QTest::newRow("arabic separator") << 1.5 << QChar(0x066B) << u("1٫50");
        QTest::newRow("2^110, 36 digits")
            << std::ldexp(1.0, 110) << QChar('.') << "1298074214633706907132624082305024.00";
        // 39 digits before the point plus 2 after is past the 38 digits a result can hold, so the
        // hundredths come back as kNoNumber while the text is still written.
        QTest::newRow("-2^127, past what a value holds")
            << -std::ldexp(1.0, 127) << QChar(',') << "-170141183460469231731687303715884105728,00";
        // NaN is written as "NAN" with no digits, so it yields no hundredths.
        QTest::newRow("not a number") << std::nan("") << QChar('.') << "NAN";
    }
    // The text, and the hundredths returned for the values: the same digits, or none past 38 of them.
    void fixed2() {
        QFETCH(double, value);
        QFETCH(QChar, decimal);
        QFETCH(QString, expected);
        std::string out;
        const base::Int128 units = appendFixed2(out, value, decimal);
        QCOMPARE(QString::fromStdString(out), expected);
        // The expected text with its separator turned back into '.', the form decimalText
        // produces.
        QString digits = expected;
        digits.replace(decimal, u'.');
        // Only digits count, so signs and separators do not. For example, the 2^110 row has 34 + 2
        // = 36 digits and is held, the -2^127 row has 39 + 2 = 41 and is not, and "NAN" has 0.
        const auto digitCount =
            std::count_if(expected.begin(), expected.end(), [](QChar c) { return c.isDigit(); });
        const bool held = digitCount > 0 && digitCount <= 38;
        // Exactly the rows whose text holds more than 38 digits, or no digit at all, must return
        // kNoNumber.
        QCOMPARE(units == base::kNoNumber, !held);
        if (held)
            QCOMPARE(QString::fromStdString(base::decimalText(units, 2)), digits);
    }

    // One select per rule of the field table, over the fixture rows.
    void fieldRules_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        // Numbers are written unquoted with two decimals, and null becomes 0.00.
        QTest::newRow("rule 4: numbers and null")
            << "select amount, price from t where id in (1,2,3) order by id"
            << "[{\"amount\":2.50,\"price\":150.25},{\"amount\":-3.00,\"price\":0.00},{\"amount\":0.00,"
               "\"price\":0.00}]";
        // Integer columns get two decimals as well.
        QTest::newRow("rule 4: integer") << "select id from t where id = 1"
                                         << "[{\"id\":1.00}]";
        QTest::newRow("rule 5: code page and utf8 text")
            << "select name, uname from t where id = 1"
            << u("[{\"name\":\"الصندوق الرئيسي\",\"uname\":\"الأصول\"}]");
        // Each double quote becomes a space, as "say  hi" shows. The backslash and CRLF stay raw,
        // and text that holds only blanks becomes a single space.
        QTest::newRow("rule 5: quotes, backslash, line break, blanks")
            << "select name, uname, cname from t where id = 2"
            << "[{\"name\":\"say  hi  C:\\dir\r\nnext\",\"uname\":\" \",\"cname\":\" \"}]";
        // Null text becomes a single space, and the CHAR(10) value comes back without its padding.
        QTest::newRow("rule 5: null text and char padding")
            << "select name, cname from t where id in (1,3) order by id"
            << "[{\"name\":\"الصندوق الرئيسي\",\"cname\":\"ab\"},{\"name\":\" \",\"cname\":\" \"}]";
        // A column labelled TOTIME is written as quoted text even when it holds a number.
        QTest::newRow("rule 5: TOTIME label keeps a number as text")
            << "select id as TOTIME from t where id = 1"
            << "[{\"totime\":\"1\"}]";
        // A null date comes out as the fixed day-zero text, not as null.
        QTest::newRow("rule 2: date and null date")
            << "select doc_date from t where id in (1,2) order by id"
            << "[{\"doc_date\":\"2025-03-04\"},{\"doc_date\":\"1899-12-30\"}]";
        QTest::newRow("rule 2: text that is a date")
            << "select cast('2025-12-31' as varchar(10)) as mydate from rdb$database"
            << "[{\"mydate\":\"2025-12-31\"}]";
        // Text under a *_DATE label must parse as a date. Row 1's Arabic name does not, so that
        // row is dropped; row 3's null passes as day zero.
        QTest::newRow("rule 2: text that is no date drops the row")
            << "select id, name as bad_date from t where id in (1,3) order by id"
            << "[{\"id\":3.00,\"bad_date\":\"1899-12-30\"}]";
        // UPDATEAT is written as date plus hours and minutes, with the seconds dropped.
        QTest::newRow("rule 1: updateat")
            << "select updateat from t where id in (1,2) order by id"
            << "[{\"updateat\":\"2025-03-04 13:05\"},{\"updateat\":\"1899-12-30 00:00\"}]";
        // An empty binary blob and a null memo both become a single space.
        QTest::newRow("rule 3: empty, null and memo") << "select id, pic, memo from t where id = 3"
                                                      << "[{\"id\":3.00,\"pic\":\" \",\"memo\":\" \"}]";
        // Text blobs with content are left out entirely, key included.
        QTest::newRow("rule 3: memo text is left out") << "select id, memo from t where id = 1"
                                                       << "[{\"id\":1.00}]";
        // A binary blob that is not a JPEG drops its key as well.
        QTest::newRow("rule 3: not a JPEG is left out") << "select id, pic from t where id = 4"
                                                        << "[{\"id\":4.00}]";
        // Keys are lowercased whatever case the alias had, and no rows gives "[]".
        QTest::newRow("keys lowercased, no rows") << "select ID as MixedCase from t where id < 0"
                                                  << "[]";
    }
    void fieldRules() {
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        const RowSet rows = serialize(sql);
        // The text is compared whole, so order, spacing and separators all count.
        QCOMPARE(QString::fromStdString(rows.text), expected);
        // The values say what the text says; pictures and memos are no values.
        if (!sql.contains(u"pic") && !sql.contains(u"memo"))
            QCOMPARE(QString::fromStdString(textOfValues(rows.values, '.')), expected);
    }

    // Every row the text holds is among the values, whatever its names hold (a backslash that leaves
    // the text no JSON), and amounts are the hundredths the text shows whatever their size and the
    // locale's decimal separator.
    void valuesHoldEveryRow() {
        const QString sql = QStringLiteral("select id, account_name, debit, credit from l order by id");
        const RowSet period = serialize(sql);
        // The first separator is the decimal one and the second the time one, as commaLocale
        // shows.
        const RowSet comma = serialize(sql, Separators{QLatin1Char(','), QLatin1Char(':')});
        QCOMPARE(period.values.rows(), std::size_t{4});
        QCOMPARE(textOfValues(period.values, '.'), period.text);
        QCOMPARE(textOfValues(comma.values, ','), comma.text);
        // The raw backslash before the closing quote makes this text invalid JSON, which is why
        // textOfValues is used instead of parseRowSet.
        QVERIFY(period.text.find(R"("Petty cash\")") != std::string::npos);
        for (std::size_t c = 0; c < period.values.columnCount(); ++c) {
            const auto& a = period.values.column(c);
            const auto& b = comma.values.column(c);
            // The separators change only the text; the numbers, codes and values are identical.
            QVERIFY(a.numbers == b.numbers && a.codes == b.codes && a.values == b.values);
        }
        const auto& debit = period.values.column(2);
        // The stored hundredths give back the exact digits of 12345678901.23.
        QCOMPARE(base::decimalText(debit.numbers[0], 2), std::string("12345678901.23"));
        QCOMPARE(base::decimalText(period.values.column(3).numbers[2], 2), std::string("987654321098765.00"));
        // A name ending in backslashes is kept verbatim in the value table.
        QCOMPARE(std::string(period.values.column(1).text(3)), std::string(R"(C:\dir\)"));
    }

    void declaredNumberOverText() {
        // A field declared as a number over a text column: text that is no number drops its row,
        // null counts as zero.
        Connection conn(params(fixturePath_));
        // The declarations override the columns: ID is read as text of width 20, so 3 is written
        // as "3", and AMOUNT as a float over NAME.
        Query q(
            conn, QStringLiteral("select id, name as amount from t order by id"),
            {{QStringLiteral("ID"), FieldKind::Text, 20}, {QStringLiteral("AMOUNT"), FieldKind::Float, 0}});
        const RowSet rows = serializeRows(q, Separators{});
        // Rows 1, 2 and 4 hold names that are no numbers and are dropped; only row 3's null
        // survives, as 0.00.
        QCOMPARE(QString::fromStdString(rows.text), QStringLiteral("[{\"id\":\"3\",\"amount\":0.00}]"));
        QCOMPARE(rows.count, 4); // rows fetched, dropped ones included
    }

    void pictures() {
        // Binary blobs are written as base64 text, with their CRLF line breaks kept raw in the row
        // set text.
        const RowSet rows = serialize(QStringLiteral("select pic from t where id in (1,2) order by id"));
        const QByteArray b57 = StreamToBase64(jpegOfSize(57));
        const QByteArray b58 = StreamToBase64(jpegOfSize(58));
        QCOMPARE(QByteArray::fromStdString(rows.text),
                 "[{\"pic\":\"" + b57 + "\"},{\"pic\":\"" + b58 + "\"}]");
        // 57 bytes fill exactly one 76-character line, so that text ends with CRLF.
        QVERIFY(b57.endsWith("\r\n"));
    }

    // The picture box shows the last large object met that is a picture or empty.
    void lastPicture_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QByteArray>("picture");
        QTest::newRow("no large-object field") << "select id from t" << false << QByteArray();
        QTest::newRow("no rows") << "select pic from t where id < 0" << false << QByteArray();
        QTest::newRow("last of two rows")
            << "select pic from t where id in (1,2) order by id" << true << jpegOfSize(58);
        QTest::newRow("null after a picture")
            << "select pic from t where id in (1,3) order by id" << true << QByteArray();
        QTest::newRow("not a JPEG is skipped")
            << "select pic from t where id in (1,4) order by id" << true << jpegOfSize(57);
        QTest::newRow("memo text is skipped")
            << "select pic, memo from t where id = 1" << true << jpegOfSize(57);
        QTest::newRow("only not a JPEG") << "select pic from t where id = 4" << false << QByteArray();
        // A row dropped for its bad date still counts when the last picture is chosen.
        QTest::newRow("in a dropped row")
            << "select pic, name as bad_date from t where id = 1" << true << jpegOfSize(57);
    }
    void lastPicture() {
        QFETCH(QString, sql);
        QFETCH(bool, shown);
        QFETCH(QByteArray, picture);
        const RowSet rows = serialize(sql);
        // An empty optional means the picture box shows nothing; a set one may hold an empty
        // array.
        QCOMPARE(rows.lastPicture.has_value(), shown);
        if (shown)
            QCOMPARE(*rows.lastPicture, picture);
    }

    // Field reads every column type as text, number and date; an invalid expected date means the
    // read throws, and so does a NaN number.
    void fieldValues_data() {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("number");
        QTest::addColumn<QDateTime>("dateTime");
        // All times are built in UTC, the form asDateTime is compared against.
        const auto at = [](int y, int m, int d, int h = 0, int min = 0, int sec = 0, int ms = 0) {
            return QDateTime(QDate(y, m, d), QTime(h, min, sec, ms), Qt::UTC);
        };
        const double noNumber = std::nan("");
        // Dialect 1 has no DATE or TIME of its own: its DATE is a timestamp.
        QTest::newRow("timestamp") << "cast('2025-03-04 12:00:00' as timestamp)"
                                   << "2025-03-04 12:00:00" << 45720.5 << at(2025, 3, 4, 12);
        // Whole numbers are read as serial days from day zero, so -3 is three days before it.
        QTest::newRow("integer is a serial day") << "cast(45720 as integer)"
                                                 << "45720" << 45720.0 << at(2025, 3, 4);
        QTest::newRow("smallint before the epoch") << "cast(-3 as smallint)"
                                                   << "-3" << -3.0 << at(1899, 12, 27);
        // The fraction is a share of a day. -1.05 is one day plus 0.05 of a day (72 minutes)
        // before day zero, which gives 22:48 on the calendar day before the day before it.
        QTest::newRow("negative scaled") << "cast(-1.05 as numeric(9,2))"
                                         << "-1.05" << -1.05 << at(1899, 12, 28, 22, 48);
        // 0.05 of a day is 72 minutes, so 01:12 on day zero.
        QTest::newRow("scaled below one") << "cast(0.05 as numeric(9,2))"
                                          << "0.05" << 0.05 << at(1899, 12, 30, 1, 12);
        // 0.0005 of a day is 43.2 seconds, so 23:59:16.800 on the day before day zero.
        QTest::newRow("negative scaled below one")
            << "cast(-0.0005 as numeric(9,4))"
            << "-0.0005" << -0.0005 << at(1899, 12, 29, 23, 59, 16, 800);
        QTest::newRow("double") << "cast(2.5 as double precision)"
                                << "2.5" << 2.5 << at(1900, 1, 1, 12);
        // The float is compared widened from 0.1f, since 0.1 as a float is not the double 0.1.
        QTest::newRow("float") << "cast(0.1 as float)"
                               << "0.1" << static_cast<double>(0.1f) << at(1899, 12, 30, 2, 24);
        // A boolean reads as "True" and 1 and has no date.
        QTest::newRow("boolean") << "true"
                                 << "True" << 1.0 << QDateTime();
        QTest::newRow("text number") << "cast('12.5' as varchar(10))"
                                     << "12.5" << 12.5 << QDateTime();
        // Text that holds a date gives no number, so asDouble throws, but asDateTime parses it.
        QTest::newRow("text date") << "cast('2025-03-04 12:00' as varchar(20))"
                                   << "2025-03-04 12:00" << noNumber << at(2025, 3, 4, 12);
        // A day-first dotted date parses as well.
        QTest::newRow("text day first") << "cast('04.03.2025' as varchar(20))"
                                        << "04.03.2025" << noNumber << at(2025, 3, 4);
        QTest::newRow("text") << "cast('abc' as varchar(10))"
                              << "abc" << noNumber << QDateTime();
        // Null reads as empty text, as 0, and as day zero.
        QTest::newRow("null") << "cast(null as integer)"
                              << "" << 0.0 << at(1899, 12, 30);
    }
    void fieldValues() {
        QFETCH(QString, expression);
        QFETCH(QString, text);
        QFETCH(double, number);
        QFETCH(QDateTime, dateTime);
        Connection conn(params(fixturePath_));
        // rdb$database has a single row, so the expression is read exactly once.
        Query q(conn, QStringLiteral("select %1 as v from rdb$database").arg(expression));
        q.open();
        const Field f = q.field(0);
        QCOMPARE(f.asString(), text);
        // An expected NaN stands for a read that must throw and not return NaN.
        if (std::isnan(number))
            QVERIFY_THROWS_EXCEPTION(Error, (void)f.asDouble());
        else
            QCOMPARE(f.asDouble(), number);
        // An invalid expected date stands for a read that must throw.
        if (dateTime.isValid())
            QCOMPARE(f.asDateTime(), dateTime);
        else
            QVERIFY_THROWS_EXCEPTION(Error, (void)f.asDateTime());
    }

    void commaLocale() {
        const Separators seps{QLatin1Char(','), QLatin1Char('.')};
        // The time separator applies to UPDATEAT's hours and minutes, and the decimal one to the
        // amount.
        const RowSet rows = serialize(QStringLiteral("select amount, updateat from t where id = 1"), seps);
        QCOMPARE(QString::fromStdString(rows.text),
                 QStringLiteral("[{\"amount\":2,50,\"updateat\":\"2025-03-04 13.05\"}]"));
        // Separators are taken from a locale: German uses a comma for decimals and keeps ':' for
        // time, while Finnish uses '.' for time.
        const Separators german = Separators::fromLocale(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(german.decimal, QLatin1Char(','));
        QCOMPARE(german.time, QLatin1Char(':'));
        QCOMPARE(Separators::fromLocale(QLocale(QLocale::Finnish, QLocale::Finland)).time, QLatin1Char('.'));
    }

    // Each row must decode to the text and encode back to the same bytes; the lowercase "win1256"
    // row shows that names match without regard to case.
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
        // Built the way the column is stored: encoded under WIN1256, the fixture's setting, then
        // decoded under WIN1252, the setting of this connection.
        const QString expected =
            CodePage::byName(QStringLiteral("WIN1252"))
                .decode(CodePage::byName(QStringLiteral("WIN1256")).encode(u("الصندوق الرئيسي")));
        QCOMPARE(q.field(0).asString(), expected);
        QCOMPARE(q.field(1).asString(), u("الأصول"));
        // An unknown page name throws instead of falling back to another page.
        QVERIFY_THROWS_EXCEPTION(Error, (void)CodePage::byName(QStringLiteral("NO_SUCH_PAGE")));
        // A character the page cannot hold throws instead of being replaced.
        QVERIFY_THROWS_EXCEPTION(Error, (void)CodePage::byName(QStringLiteral("WIN1256")).encode(u("中")));
    }

    void noRowsAndClose() {
        Connection conn(params(fixturePath_));
        Query q(conn, QStringLiteral("select id from t where id > 100"));
        // No rows still gives a closed query and a valid empty array.
        const RowSet rows = serializeRows(q, Separators{});
        QCOMPARE(rows.text, std::string("[]"));
        QCOMPARE(rows.count, 0);
        QVERIFY(!q.isOpen());
        QVERIFY(conn.isOpen()); // connected on first use and left connected
    }

    void rowCap() {
        // The connection attaches on first use, not when it is constructed.
        Connection conn(params(fixturePath_));
        // More rows than one fetch block, made by the engine without a table.
        Query q(conn,
                QStringLiteral("execute block returns (n integer, amount double precision) as begin n = 0; "
                               "while (n < 100007) do begin n = n + 1; amount = n / 4.0; suspend; end end"));
        const RowSet rowSet = serializeRows(q, Separators{});
        QCOMPARE(rowSet.count, 100000);
        const QJsonArray rows = parseRowSet(rowSet.text);
        QCOMPARE(rows.size(), 100000);
        // The last row kept has n = 100000, so the cap keeps the first rows.
        QCOMPARE(rows.last().toObject().value("n").toDouble(), 100000.0);
    }

    void rowsWiderThanAStoreBlock() {
        // Forty values of 32000 bytes each (8000 four-byte characters): every row takes more room than
        // the row store's 1 MB block.
        const QString face = u("\U0001F600");
        // 8000 copies of a 4-byte character make 32000 bytes; 40 columns take 1,280,000 bytes a
        // row, which is past 1 MB.
        const QString wide = face.repeated(8000);
        QStringList columns;
        for (int i = 0; i < 40; ++i)
            columns << QStringLiteral("cast(rpad('', 8000, '%1') || rdb$relation_id as varchar(8010)) as c%2")
                           .arg(face)
                           .arg(i);
        Connection conn(params(fixturePath_));
        Query q(conn, QStringLiteral("select %1 from rdb$relations where rdb$relation_id < 3 order by "
                                     "rdb$relation_id")
                          .arg(columns.join(QLatin1Char(','))));
        q.open();
        QCOMPARE(q.rowCount(), 3);
        // q.next() runs in the loop header. Rows 0 to 2 carry relation ids 0 to 2, and the first
        // and last columns are checked.
        for (int row = 0; row < 3; ++row, q.next())
            for (const int column : {0, 39})
                QCOMPARE(q.field(column).asString(), wide + QString::number(row));
    }

    void ledgerStatementOnDemo() {
        Connection conn(params(demoPath_));
        Query q = makeLedgerQuery(conn);
        // Parameter names match without regard to case, as the mixed spellings here and below
        // show.
        q.setDate(u"FromDate", QDate(2025, 1, 1));
        q.setDate(u"todate", QDate(2026, 12, 31));
        QStringList names;
        for (int i = 0; i < q.fieldCount(); ++i)
            names << q.field(i).name();
        QCOMPARE(names, (QStringList{"ID", "ACCOUNT_TYPE", "ACCOUNT_NAME", "DEBIT", "CREDIT"}));
        // The field size is the declared width of 50.
        QCOMPARE(q.field(1).size(), 50);
        QCOMPARE(q.field(3).kind(), FieldKind::Float);
        QCOMPARE(q.findField(u"account_name")->name(), QStringLiteral("ACCOUNT_NAME"));
        // findField returns null for a column the statement does not have.
        QVERIFY(!q.findField(u"transaction_date"));

        const RowSet rowSet = serializeRows(q, Separators{});
        QCOMPARE(rowSet.count, 20000);
        const std::string& out = rowSet.text;
        const QString text = QString::fromStdString(out);
        // The first row's shape: the id quoted as text, and both amounts unquoted with two
        // decimals.
        QVERIFY(QRegularExpression(
                    QStringLiteral("^\\[\\{\"id\":\"\\d+\",\"account_type\":\"[^\"]+\",\"account_name\":\"[^"
                                   "\"]+\",\"debit\":-?\\d+\\.\\d\\d,\"credit\":-?\\d+\\.\\d\\d\\},"))
                    .match(text)
                    .hasMatch());
        // Columns the statement does not select never reach the text.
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
        // The sums are compared in whole cents, so floating-point noise from 20000 additions does
        // not fail a balanced set.
        QCOMPARE(std::llround(debit * 100), std::llround(credit * 100));
    }

    void stockStatementOnDemo() {
        Connection conn(params(demoPath_));
        Query q = makeStockQuery(conn);
        q.setDate(u"fromdate", QDate(2025, 1, 1));
        q.setDate(u"TODATE", QDate(2025, 6, 30));
        const RowSet rowSet = serializeRows(q, Separators{});
        const std::string& out = rowSet.text;
        const QJsonArray rows = parseRowSet(out);
        QVERIFY(rows.size() > 100);
        // The count equals the parsed rows, so no row was dropped.
        QCOMPARE(rowSet.count, rows.size());
        const QStringList keys{"product_code",     "product_name", "categoryname", "subcat1name",
                               "departname",       "jobname",      "contactname",  "qty",
                               "transaction_type", "total",        "warehouse_id"};
        QVERIFY(QString::fromStdString(out).startsWith(QLatin1String("[{\"product_code\":")));
        QSet<QString> sites;
        QSet<QString> types;
        for (const QJsonValue& v : rows) {
            const QJsonObject o = v.toObject();
            // Every row carries all 11 keys.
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
        // Both statement builders share the Query (*)(Connection&) signature, so one loop covers
        // both.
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
        // A second open on an open query keeps its rows and does not run the statement again.
        q.open(); // already open: nothing happens
        QCOMPARE(q.rowCount(), january);
        q.close();
        // Closing empties the rows.
        QCOMPARE(q.rowCount(), 0);
        q.setDate(u"todate", QDate(2025, 2, 28));
        // A parameter changed while closed takes effect on the next open; February adds rows.
        q.open();
        QVERIFY(january > 0);
        QVERIFY(q.rowCount() > january);
        // Dates are bound at 00:00: a one-day range holds exactly that day's lines.
        q.close();
        q.setDate(u"fromdate", QDate(2025, 1, 2));
        q.setDate(u"todate", QDate(2025, 1, 2));
        q.open();
        // An independent count of that day's lines.
        Query day(conn, QStringLiteral("select count(*) from saccount where adate = '2025-01-02'"));
        day.open();
        QCOMPARE(static_cast<double>(q.rowCount()), day.field(0).asDouble());
        // Setting a parameter the statement does not have throws.
        QVERIFY_THROWS_EXCEPTION(Error, q.setDate(u"nosuch", QDate(2025, 1, 1)));
    }

    void connectionLifecycle() {
        Connection conn(params(fixturePath_));
        // Constructing a Connection does not attach.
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
        // Closing the connection also closes the queries made on it.
        QVERIFY(!q.isOpen()); // closing the connection closed its query
        Query demoQuery(conn, QStringLiteral("select count(*) from tconvert"));
        demoQuery.open();
        // The next open attaches to the demo database, whose tconvert holds 5 rows.
        QCOMPARE(demoQuery.field(0).asDouble(), 5.0);
    }

    // As the rows expect, a string that starts as a path stays embedded even with a colon later in
    // it. A leading host, with an optional /port, before the first colon means TCP, even when a
    // Windows drive letter follows.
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
        // Deciding this does not attach, so none of these paths needs to exist.
        QCOMPARE(Connection(params(database)).isEmbedded(), embedded);
    }

    // The engine in this process (used since initTestCase) holds SIGINT and SIGTERM; afterwards both
    // end the process again.
    void stopSignalsRestored() {
        // sigaction with a null new action only reads the current handler.
        const auto handler = [](int signal) {
            struct sigaction action {};
            sigaction(signal, nullptr, &action);
            return action.sa_handler;
        };
        Connection conn(params(fixturePath_));
        // Attaching makes sure the engine is loaded in this process.
        conn.open();
        // Without the engine's handlers installed, restoring them would prove nothing, so the case
        // fails early.
        QVERIFY2(handler(SIGINT) != SIG_DFL && handler(SIGTERM) != SIG_DFL,
                 "the engine left the stop signals alone: nothing to restore");
        restoreDefaultStopSignals();
        QVERIFY(handler(SIGINT) == SIG_DFL);
        QVERIFY(handler(SIGTERM) == SIG_DFL);
    }

    void queryFollowsMovedConnection() {
        Connection first(params(fixturePath_));
        Query q(first, QStringLiteral("select count(*) from t"));
        // The query was made on first; after the move it must use moved.
        Connection moved = std::move(first);
        q.open();
        QVERIFY(moved.isOpen());
        QCOMPARE(q.field(0).asDouble(), 4.0);
        moved.close();
        // Closing the moved-to connection still closes the query made before the move.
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
            // The refusal names the read-only rule and carries a nonzero engine code.
            QVERIFY2(e.message().contains(QLatin1String("read-only")), qPrintable(e.message()));
            QVERIFY(e.code() != 0);
        }
        Query check(conn, QStringLiteral("select count(*), sum(amount) from t"));
        check.open();
        QCOMPARE(check.field(0).asDouble(), 4.0);
        // T still holds 4 rows, and 2.5 - 3.0 + 1.0 = 0.5, with row 3's null ignored by sum; any
        // write that got through would change one of these.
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
        // An empty database column means the fixture.
        QTest::newRow("unknown table") << ""
                                       << "select * from nosuchtable"
                                       << "NOSUCHTABLE";
        QTest::newRow("syntax") << ""
                                << "selec 1"
                                << "Token unknown";
        // Declares ACCOUNT_NAME, which the select does not return.
        QTest::newRow("missing declared field") << ""
                                                << "select id as ident from t"
                                                << "ACCOUNT_NAME";
    }
    void failures() {
        QFETCH(QString, database);
        QFETCH(QString, sql);
        QFETCH(QString, message);
        Connection conn(params(database.isEmpty() ? fixturePath_ : database));
        // Only the "missing declared field" row builds its query with a declaration.
        Query q = QTest::currentDataTag() == QLatin1String("missing declared field")
                      ? Query(conn, sql, {{QStringLiteral("ACCOUNT_NAME"), FieldKind::Text, 50}})
                      : Query(conn, sql);
        try {
            (void)serializeRows(q, Separators{});
            QFAIL("no error raised");
        } catch (const Error& e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
            // The password from params() never shows in an error message.
            QVERIFY(!e.message().contains(QLatin1String("unused-embedded")));
            // Ordinary failures are not reported as cancellations.
            QVERIFY(!e.cancelled());
        }
    }

    void overTcp() {
        const ServerDatabase db(QStringLiteral("tcp"));
        if (!db.params())
            QSKIP(kNoServer);
        const ConnectionParams& p = *db.params();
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
        // Only the row dated in May falls inside the range; named parameters work over TCP as
        // well.
        QCOMPARE(QString::fromStdString(serializeRows(q, Separators{}).text),
                 u("[{\"name\":\"الخزينة\",\"amount\":10.00}]"));
        Query write(conn, QStringLiteral("delete from t"));
        // Writes are refused over TCP too.
        QVERIFY_THROWS_EXCEPTION(Error, write.open());
        conn.close();

        ConnectionParams wrong = p;
        wrong.password = QStringLiteral("not-the-password");
        Connection refused(wrong);
        try {
            refused.open();
            QFAIL("wrong password accepted");
        } catch (const Error& e) {
            // A wrong password is named as such, and the password that was tried is never echoed.
            QVERIFY2(e.message().contains(QLatin1String("password")), qPrintable(e.message()));
            QVERIFY(!e.message().contains(QLatin1String("not-the-password")));
        }
    }

    // A statement stopped from another thread ends with the cancelled error, and the attachment runs
    // the next statement: on the engine in this process and over TCP.
    void cancelRunningStatement_data() {
        QTest::addColumn<bool>("tcp");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("rowLimit");
        // Some 170 million rows to count: many seconds spent in one execute.
        const QString counting =
            QStringLiteral("select count(*) from rdb$fields a, rdb$fields b, rdb$fields c, rdb$relations d");
        // Rows that each take the engine a while: the cancel meets a fetch.
        const QString slowRows = QStringLiteral(
            "execute block returns (n integer) as declare i integer; begin n = 0; while (n < 2000000) do "
            "begin n = n + 1; i = 0; while (i < 100) do i = i + 1; suspend; end end");
        // Rows that cost the engine next to nothing: the cancel mostly meets the fetch loop between
        // two fetches, or a fetch that the client answers from rows it holds.
        const QString quickRows = QStringLiteral("execute block returns (n integer) as begin n = 0; "
                                                 "while (n < 5000000) do begin n = n + 1; suspend; end end");
        // Every statement runs on both engines.
        for (const bool tcp : {false, true}) {
            const char* where = tcp ? "tcp" : "embedded";
            // A count returns one row, so one fetch block is limit enough.
            QTest::addRow("%s, counting", where) << tcp << counting << int{Query::kFetchBlock};
            QTest::addRow("%s, slow rows", where) << tcp << slowRows << 2000000;
            QTest::addRow("%s, quick rows", where) << tcp << quickRows << 5000000;
        }
    }
    void cancelRunningStatement() {
        QFETCH(bool, tcp);
        QFETCH(QString, sql);
        QFETCH(int, rowLimit);
        std::optional<ServerDatabase> server;
        const std::optional<ConnectionParams> p = embeddedOrServer(tcp, server, QStringLiteral("cancel"));
        if (!p)
            QSKIP(kNoServer);
        Connection conn(*p);
        conn.open(); // the statement, not the attach, is what gets cancelled here

        Outcome outcome;
        std::atomic<bool> started = false;
        // jthread joins on destruction. The query is made and opened on the worker, and the cancel
        // is sent from this thread.
        std::jthread worker([&] {
            Query q(conn, sql);
            q.setRowLimit(rowLimit);
            // Set before open, so the wait below ends before the statement starts.
            started = true;
            openAndRecord(q, outcome);
        });
        QTRY_VERIFY(started);
        // 200 ms puts the cancel inside the execute or the fetch loop.
        QTest::qWait(200);
        conn.cancelOperation();
        // The timeout is generous, so a cancel that is missed shows up as "ran to its end" rather
        // than as a timeout.
        QTRY_VERIFY_WITH_TIMEOUT(outcome.finished, 120000);
        worker.join();
        QVERIFY2(outcome.cancelled,
                 qPrintable(outcome.error.isEmpty()
                                ? QStringLiteral("ran to its end: %1 rows").arg(outcome.rows)
                                : outcome.error));

        // The attachment that was cancelled still runs the next statement.
        Query next(conn, QStringLiteral("select count(*) from rdb$relations"));
        next.open();
        QVERIFY(next.field(0).asDouble() > 0);
    }

    // Nothing runs: not attached, attached between statements, or rows already fetched being read.
    // The cancel does nothing, then or later.
    void cancelWhenNothingRuns_data() { embeddedAndTcpRows(); }
    void cancelWhenNothingRuns() {
        QFETCH(bool, tcp);
        std::optional<ServerDatabase> server;
        const std::optional<ConnectionParams> p = embeddedOrServer(tcp, server, QStringLiteral("idle"));
        if (!p)
            QSKIP(kNoServer);
        Connection conn(*p);
        const QString names = QStringLiteral("select rdb$relation_name from rdb$relations");
        // A cancel sent before any attach must not fail the attach or the first statement.
        conn.cancelOperation();
        Query q(conn, names);
        q.open();
        const int relations = q.rowCount();
        QVERIFY(relations > 0);
        // A cancel sent while rows already fetched are being read must not cut them short.
        conn.cancelOperation();
        QStringList read;
        for (q.first(); !q.eof(); q.next())
            read << q.field(0).asString();
        QCOMPARE(read.size(), relations);
        q.close();

        // A cancel sent after close must not fail the next statement.
        conn.cancelOperation();
        Query after(conn, names);
        after.open();
        QCOMPARE(after.rowCount(), relations);
    }

    // Cancels landing anywhere in short statements, attaching included. Each statement finishes
    // with its right result or is cancelled, and no cancel is left over to fail the statement after
    // it: Firebird keeps one that meets a call as it ends, for that attachment's next call.
    void cancelRacingStatements_data() { embeddedAndTcpRows(); }
    void cancelRacingStatements() {
        QFETCH(bool, tcp);
        std::optional<ServerDatabase> server;
        const std::optional<ConnectionParams> p = embeddedOrServer(tcp, server, QStringLiteral("race"));
        if (!p)
            QSKIP(kNoServer);
        Connection conn(*p);
        // A cross join that is short but still does work, so cancels often meet it.
        const QString work = QStringLiteral("select count(*) from rdb$fields a, rdb$relations b");
        double expected = 0;
        {
            Query q(conn, work);
            q.open();
            expected = q.field(0).asDouble();
        }

        // Many rounds, so the random delays land across attach, execute, fetch and close.
        constexpr int kRounds = 2000;
        // Both start at -1, so round 0 waits for its own start.
        std::atomic<int> started = -1;
        std::atomic<int> fired = -1;
        // The canceller waits for each round to start, sleeps a random 0 to 2000 µs, cancels, and
        // then records the round as fired. The fixed seed repeats the sequence from run to run,
        // and the stop token ends the canceller when the jthread is destroyed early.
        std::jthread canceller([&](std::stop_token stop) {
            std::mt19937 random(20250101);
            std::uniform_int_distribution<int> delay(0, 2000);
            for (int r = 0; r < kRounds; ++r) {
                while (started.load() < r) {
                    if (stop.stop_requested())
                        return;
                    std::this_thread::yield();
                }
                std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
                conn.cancelOperation();
                fired = r;
            }
        });

        int cancelled = 0;
        QStringList failures;
        for (int r = 0; r < kRounds; ++r) {
            // Every 25th round detaches, so the next open reattaches and a cancel can meet the
            // attach.
            if (r % 25 == 0)
                conn.close(); // so that some cancels meet the attach
            started = r;
            Outcome outcome;
            Query q(conn, work);
            // A round passes when it is cancelled or counts the expected rows; any other error or
            // count is collected.
            openAndRecord(q, outcome);
            if (outcome.cancelled)
                ++cancelled;
            else if (!outcome.error.isEmpty())
                failures << QStringLiteral("round %1: %2").arg(r).arg(outcome.error);
            else if (outcome.firstValue != expected)
                failures << QStringLiteral("round %1: counted %2").arg(r).arg(outcome.firstValue);
            // The query is closed before the wait, so a cancel may also meet the close.
            q.close();
            // The check below waits for this round's cancel, so any leftover cancel meets the
            // check or the cleanup.
            while (fired.load() < r)
                std::this_thread::yield();
            // A leftover cancel fails the next call: this statement, or quietly the cleanup of the
            // one before, which leaves its transaction or statement behind on the attachment.
            Query after(
                conn,
                QStringLiteral("select (select count(*) from mon$transactions t where t.mon$attachment_id ="
                               " current_connection), (select count(*) from mon$statements s where"
                               " s.mon$attachment_id = current_connection) from rdb$database"));
            try {
                after.open();
                // Exactly one transaction and one statement are expected: the check's own.
                if (after.field(0).asDouble() != 1 || after.field(1).asDouble() != 1)
                    failures << QStringLiteral("round %1: %2 transactions and %3 statements left open")
                                    .arg(r)
                                    .arg(after.field(0).asDouble() - 1)
                                    .arg(after.field(1).asDouble() - 1);
            } catch (const Error& e) {
                failures << QStringLiteral("round %1, next statement: %2").arg(r).arg(e.message());
            }
        }
        QVERIFY2(failures.isEmpty(),
                 qPrintable(QStringLiteral("%1 rounds failed, first:\n").arg(failures.size()) +
                            failures.mid(0, 5).join(QLatin1Char('\n'))));
        // Without even one cancelled round, the race was never exercised.
        QVERIFY2(cancelled > 0, "no cancel met a statement: the rounds test nothing");
    }

    // Given up, a connection runs nothing more, attached or not, and still detaches.
    void abandonIsForGood_data() { embeddedAndTcpRows(); }
    void abandonIsForGood() {
        QFETCH(bool, tcp);
        std::optional<ServerDatabase> server;
        const std::optional<ConnectionParams> p = embeddedOrServer(tcp, server, QStringLiteral("abandon"));
        if (!p)
            QSKIP(kNoServer);
        const QString sql = QStringLiteral("select count(*) from rdb$relations");
        // Both an abandoned connection that never attached and one abandoned after attaching are
        // covered.
        for (const bool attached : {false, true}) {
            Connection conn(*p);
            if (attached)
                conn.open();
            conn.abandon();
            // Two statements in a row show that the refusal lasts and is not used up by the first.
            for (int statement = 0; statement < 2; ++statement) {
                Query q(conn, sql);
                try {
                    q.open();
                    QFAIL(attached ? "a statement ran after the abandon" : "attached after the abandon");
                } catch (const Error& e) {
                    // Each refusal reports itself as cancelled.
                    QVERIFY2(e.cancelled(), qPrintable(e.message()));
                }
            }
            // Abandoning does not detach; close still does.
            QCOMPARE(conn.isOpen(), attached);
            conn.close();
            QVERIFY(!conn.isOpen());
        }
    }

    // The settings' connection test: the version of a reachable engine, else why not, never the
    // password; a stop asked before it starts attaches nowhere.
    void probesServer_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("message");
        // Outcomes are stored as int in the data table.
        const auto connected = static_cast<int>(ServerProbe::Outcome::Connected);
        const auto failed = static_cast<int>(ServerProbe::Outcome::Failed);
        QTest::newRow("embedded") << "embedded" << connected << QString();
        QTest::newRow("over TCP") << "tcp" << connected << QString();
        QTest::newRow("no such file")
            << "/nonexistent/zelmora/none.fdb" << failed << "/nonexistent/zelmora/none.fdb";
        QTest::newRow("host not found")
            << "no-such-host.invalid:/data/x.fdb" << failed << "no-such-host.invalid";
        QTest::newRow("wrong password") << "tcp, wrong password" << failed << "password";
        QTest::newRow("stopped before")
            << "stopped" << static_cast<int>(ServerProbe::Outcome::Cancelled) << "cancel";
    }
    void probesServer() {
        QFETCH(QString, where);
        QFETCH(int, outcome);
        QFETCH(QString, message);
        std::optional<ServerDatabase> server;
        ConnectionParams p = params(fixturePath_);
        // Covers both "tcp" and "tcp, wrong password".
        if (where.startsWith(QLatin1String("tcp"))) {
            server.emplace(QStringLiteral("probe"));
            if (!server->params())
                QSKIP(kNoServer);
            p = *server->params();
            if (where.endsWith(QLatin1String("password")))
                p.password = QString::fromLatin1(kSecret);
        } else if (where != QLatin1String("embedded") && where != QLatin1String("stopped")) {
            p.database = where;
        }
        std::stop_source stop;
        // The stop is requested before the probe starts, so the probe must return Cancelled
        // without attaching.
        if (where == QLatin1String("stopped"))
            stop.request_stop();
        const ServerProbe probe = ledger::probeServer(p, stop.get_token());
        QVERIFY2(static_cast<int>(probe.outcome) == outcome, qPrintable(probe.message));
        if (probe.outcome == ServerProbe::Outcome::Connected) {
            // The version has the form major.minor.patch.
            QVERIFY2(
                QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$")).match(probe.version).hasMatch(),
                qPrintable(probe.version));
            QVERIFY(probe.message.isEmpty());
        } else {
            // A failure names its cause, matched without regard to case.
            QVERIFY2(probe.message.contains(message, Qt::CaseInsensitive), qPrintable(probe.message));
            QVERIFY(probe.version.isEmpty());
        }
        // No outcome holds the password, the wrong-password row included.
        QVERIFY(!probe.message.contains(QLatin1String(kSecret)));
    }

    // A stop ends a probe whose attach hangs long before the connect limit would: a server that takes
    // the connection and never answers, one that never completes the handshake, one that answers once
    // and then stalls in the log-in.
    void probeStoppedWhileAttaching_data() {
        QTest::addColumn<QString>("server");
        QTest::newRow("accepts, never answers") << "accepts";
        QTest::newRow("handshake never completes") << "queue full";
        QTest::newRow("answers once, then stalls") << "first answer";
    }
    void probeStoppedWhileAttaching() {
        QFETCH(QString, server);
        const StuckServer stuck = StuckServer::named(server);
        if (stuck.port == 0)
            QSKIP(kNoServer);
        // The path is never reached, since the stuck server never lets the attach finish.
        ConnectionParams p{QStringLiteral("127.0.0.1/%1:/zelmora/ledger.fdb").arg(stuck.port),
                           QStringLiteral("SYSDBA"), QString::fromLatin1(kSecret), QStringLiteral("WIN1256")};
        // With a connect limit of 120 s, only the stop can end the attach within the bounds below.
        p.connectTimeout = std::chrono::seconds(120);

        struct State {
            std::mutex mutex;
            std::condition_variable done;
            std::optional<ServerProbe> probe;
        };
        const auto state = std::make_shared<State>();
        std::stop_source stop;
        // Detached, and owning what it uses: should the stop not end it, the test fails without waiting
        // for the connect limit.
        std::thread([state, p, stuck, token = stop.get_token()] {
            ServerProbe probe = ledger::probeServer(p, token);
            const std::lock_guard lock(state->mutex);
            state->probe = std::move(probe);
            state->done.notify_all();
        }).detach();
        QTest::qWait(500); // well inside the attach
        QElapsedTimer sinceStop;
        sinceStop.start();
        stop.request_stop();
        std::unique_lock lock(state->mutex);
        QVERIFY2(
            state->done.wait_for(lock, std::chrono::seconds(5), [&] { return state->probe.has_value(); }),
            "the stop did not end the attach");
        // Ending within 3 s of the stop shows that the stop ended the attach, not some other
        // limit.
        QVERIFY2(sinceStop.elapsed() < 3000,
                 qPrintable(QStringLiteral("ended %1 ms after the stop").arg(sinceStop.elapsed())));
        QCOMPARE(state->probe->outcome, ServerProbe::Outcome::Cancelled);
        QVERIFY(!state->probe->message.contains(QLatin1String(kSecret)));
    }

    // A server that does not let the attach finish: it accepts and never answers, never completes the
    // handshake, or answers once and then stalls in the log-in. The attach ends at the connect limit
    // with a message that names the server and the limit, and never the password.
    void attachLimit_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("form"); // the database string, %1 the port
        const QString classic = QStringLiteral("127.0.0.1/%1:/zelmora/ledger.fdb");
        QTest::newRow("accepts, never answers") << "accepts" << classic;
        QTest::newRow("accepts, never answers, URL form")
            << "accepts" << QStringLiteral("inet://127.0.0.1:%1/zelmora/ledger.fdb");
        QTest::newRow("handshake never completes") << "queue full" << classic;
        QTest::newRow("answers once, then stalls") << "first answer" << classic;
    }
    void attachLimit() {
        QFETCH(QString, server);
        QFETCH(QString, form);
        const StuckServer stuck = StuckServer::named(server);
        if (stuck.port == 0)
            QSKIP(kNoServer);
        ConnectionParams p{form.arg(stuck.port), QStringLiteral("SYSDBA"), QString::fromLatin1(kSecret),
                           QStringLiteral("WIN1256")};
        // A limit of 1 s, so the expected message reads "after 1 s".
        p.connectTimeout = std::chrono::seconds(1);

        // A 60 s bound, so an attach that ignores the limit fails instead of hanging the run.
        const Ended end = runBounded(
            [p, stuck] {
                Connection conn(p);
                conn.open();
            },
            std::chrono::seconds(60));
        QVERIFY2(end.ended, "the attach did not end");
        QVERIFY2(end.error ==
                     QStringLiteral("Connecting to the database server 127.0.0.1:%1 timed out after 1 s")
                         .arg(stuck.port),
                 qPrintable(end.error));
        QVERIFY(!end.error.contains(QLatin1String(kSecret)));
    }

    // A server that stops answering, without closing the connection, before a statement or while its
    // rows come: the statement ends at the read limit, and once the server answers again the same
    // connection reads on a fresh attachment.
    void readLimit_data() {
        QTest::addColumn<bool>("duringTheRows");
        QTest::newRow("before the statement") << false;
        QTest::newRow("while the rows come") << true;
    }
    void readLimit() {
        QFETCH(bool, duringTheRows);
        const ServerDatabase db(QStringLiteral("stall"));
        if (!db.params())
            QSKIP(kNoServer);
        const auto [host, serverPort] = testServerAddress();
        // The proxy forwards until stall() is called and again after resume().
        auto proxy = std::make_shared<testsupport::StallingProxy>(host, serverPort);
        ConnectionParams p = *db.params();
        p.database = throughProxy(p.database, proxy->port());
        p.readTimeout = std::chrono::seconds(1);
        // Held by shared_ptr, so the detached thread keeps the connection alive if the statement
        // never ends.
        const auto conn = std::make_shared<Connection>(p);
        conn->open(); // while the proxy forwards

        // Millions of rows that cost the server next to nothing.
        const QString sql = duringTheRows
                                ? QStringLiteral("execute block returns (n integer) as begin n = 0; "
                                                 "while (n < 5000000) do begin n = n + 1; suspend; end end")
                                : QStringLiteral("select count(*) from rdb$relations");
        // Stalling before the statement makes the first read after sending it wait.
        if (!duringTheRows)
            proxy->stall();
        const Ended end = runBounded(
            [conn, proxy, sql] {
                Query q(*conn, sql);
                q.setRowLimit(5000000);
                q.open();
            },
            std::chrono::seconds(60),
            [&] {
                if (duringTheRows) {
                    QTest::qWait(300);
                    proxy->stall();
                }
            });
        QVERIFY2(end.ended, "the statement did not end");
        // The message names the proxy's port, the address the connection uses.
        QVERIFY2(end.error ==
                     QStringLiteral("Reading from the database server 127.0.0.1:%1 timed out after 1 s "
                                    "without an answer")
                         .arg(proxy->port()),
                 qPrintable(end.error));
        QVERIFY(!end.error.contains(db.params()->password));

        // Once the proxy forwards again, the same Connection object runs a statement.
        proxy->resume();
        Query next(*conn, QStringLiteral("select count(*) from rdb$relations"));
        next.open();
        QVERIFY(next.field(0).asDouble() > 0);
        conn->close();
        endOtherAttachments(*db.params()); // the stalled one, still busy on the server
    }

    // The read limit is on the wait for the server, not on the whole read: rows that keep coming for
    // longer than the limit are all read.
    void readLimitCountsProgress() {
        const ServerDatabase db(QStringLiteral("progress"));
        if (!db.params())
            QSKIP(kNoServer);
        ConnectionParams p = *db.params();
        // Rows arrive far more often than every 2 s, so a limit on waiting for each answer is
        // never reached.
        p.readTimeout = std::chrono::seconds(2);
        // About five seconds of work, a row every couple of milliseconds; wide rows keep the client's
        // batches small, so one arrives many times a second.
        const QString sql = QStringLiteral(
            "execute block returns (n integer, pad char(1000)) as declare i integer; begin n = 0; pad = 'x'; "
            "while (n < 3000) do begin n = n + 1; i = 0; while (i < 10000) do i = i + 1; suspend; end end");
        // -1 until the statement returns; shared, so the detached thread never writes to freed
        // memory.
        const auto rows = std::make_shared<std::atomic<int>>(-1);
        const Ended end = runBounded(
            [p, sql, rows] {
                Connection conn(p);
                Query q(conn, sql);
                q.open();
                *rows = q.rowCount();
            },
            std::chrono::seconds(120));
        QVERIFY2(end.ended, "the statement did not end");
        QVERIFY2(end.error.isEmpty(), qPrintable(end.error));
        // Every one of the 3000 rows is read, although reading them all takes longer than the
        // limit.
        QCOMPARE(rows->load(), 3000);
    }
};

// A test main with a QCoreApplication and no GUI, enough for QTest and the timers the QTRY macros
// and qWait use.
QTEST_GUILESS_MAIN(TestLedger)
#include "test_ledger.moc"
