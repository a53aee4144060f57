// bench_ledger: fetches and serializes the ledger statement's rows from an embedded demo database and
// times Firebird's own command-line client (isql-fb) on the same statement with output to /dev/null,
// and how soon a cancel from another thread stops a statement that is fetching rows.
//
//   bench_ledger [--rows 100000] [--runs 5] [--database path.fdb]
//
// Without --database it builds a database of exactly --rows ledger rows in a temporary folder, in a
// child process so that the generator's memory does not count towards this process's peak.

#include "ledger/connection.h"
#include "ledger/error.h"
#include "ledger/query.h"
#include "ledger/serializer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

double peakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

double currentRssMb() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toDouble() * 4096.0 / (1024.0 * 1024.0) : 0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Milliseconds from cancelOperation() until open() gives up, on a statement whose rows cost the
// engine next to nothing, so the cancel mostly meets the fetch loop between two fetches. Negative
// when the statement was not cancelled.
double cancelToStop(const ledger::ConnectionParams& params) {
    ledger::Connection conn(params);
    conn.open();
    ledger::Query q(conn, QStringLiteral("execute block returns (n integer) as begin n = 0; "
                                         "while (n < 5000000) do begin n = n + 1; suspend; end end"));
    q.setRowLimit(5000000);
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> stopped = 0;
    bool cancelled = false;
    std::thread worker([&] {
        try {
            q.open();
        } catch (const ledger::Error& e) {
            cancelled = e.cancelled();
        }
        stopped = clock.nsecsElapsed();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const qint64 asked = clock.nsecsElapsed();
    conn.cancelOperation();
    worker.join();
    return cancelled ? static_cast<double>(stopped - asked) / 1e6 : -1.0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption rowsOpt(QStringLiteral("rows"),
                                     QStringLiteral("Ledger rows to build (default 100000)."),
                                     QStringLiteral("n"), QStringLiteral("100000"));
    const QCommandLineOption runsOpt(QStringLiteral("runs"),
                                     QStringLiteral("Timed runs of each side (default 5)."),
                                     QStringLiteral("n"), QStringLiteral("5"));
    const QCommandLineOption dbOpt(QStringLiteral("database"),
                                   QStringLiteral("Use this demo database instead of building one."),
                                   QStringLiteral("path"));
    const QCommandLineOption probeOpt(
        QStringLiteral("memory-probe"),
        QStringLiteral("Internal: one fetch and serialize, then print the peak RSS."));
    parser.addOptions({rowsOpt, runsOpt, dbOpt, probeOpt});
    parser.process(app);
    const int rows = parser.value(rowsOpt).toInt();
    const int runs = std::max(1, parser.value(runsOpt).toInt());

    QTemporaryDir tmp;
    QString database = parser.value(dbOpt);
    if (database.isEmpty()) {
        database = tmp.filePath(QStringLiteral("bench.fdb"));
        QElapsedTimer t;
        t.start();
        const int rc = QProcess::execute(QStringLiteral(ZELMORA_DEMO_DB_TOOL),
                                         {QStringLiteral("--ledger-rows"), QString::number(rows),
                                          QStringLiteral("--stock-rows"), QStringLiteral("1000"), database});
        if (rc != 0) {
            out << "could not build the database\n";
            return 1;
        }
    }

    const QDate from(2000, 1, 1);
    const QDate to(2099, 12, 31);
    const ledger::ConnectionParams params{database, QStringLiteral("SYSDBA"), QString(),
                                          QStringLiteral("WIN1256")};

    // What the program goes through on one question: a fresh process, one attachment, one fetch.
    if (parser.isSet(probeOpt)) {
        ledger::Connection conn(params);
        ledger::Query q = ledger::makeLedgerQuery(conn);
        q.setDate(u"fromdate", from);
        q.setDate(u"todate", to);
        const double before = currentRssMb();
        const ledger::RowSet rowSet = ledger::serializeRows(q, ledger::Separators{});
        out << before << ' ' << peakRssMb() << ' ' << rowSet.text.size() << '\n';
        return 0;
    }
    double probeBefore = 0;
    double probePeak = 0;
    {
        QProcess probe;
        probe.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--memory-probe"), QStringLiteral("--database"), database});
        probe.waitForFinished(600000);
        const QList<QByteArray> f = probe.readAllStandardOutput().trimmed().split(' ');
        if (f.size() == 3) {
            probeBefore = f[0].toDouble();
            probePeak = f[1].toDouble();
        }
    }

    // Ours: attach, open, fetch, serialize, close; a new attachment each run like isql's.
    std::vector<double> ours;
    std::vector<double> fetchOnly;
    std::size_t textBytes = 0;
    int n = 0;
    for (int run = 0; run <= runs; ++run) {
        QElapsedTimer t;
        t.start();
        ledger::Connection conn(params);
        ledger::Query q = ledger::makeLedgerQuery(conn);
        q.setDate(u"fromdate", from);
        q.setDate(u"todate", to);
        q.open(); // serializeRows finds it open; timed apart to show where the time goes
        const double fetched = static_cast<double>(t.nsecsElapsed()) / 1e9;
        const ledger::RowSet rowSet = ledger::serializeRows(q, ledger::Separators{});
        conn.close();
        const double seconds = static_cast<double>(t.nsecsElapsed()) / 1e9;
        if (run > 0) { // the first run warms the file cache
            ours.push_back(seconds);
            fetchOnly.push_back(fetched);
        }
        textBytes = rowSet.text.size();
        n = rowSet.count;
    }
    const double peak = peakRssMb();

    // isql-fb: the same statement with the dates written in, every row printed to /dev/null.
    QString statement = ledger::ledgerStatement();
    statement.replace(QStringLiteral(":fromdate"), QStringLiteral("'%1'").arg(from.toString(Qt::ISODate)));
    statement.replace(QStringLiteral(":todate"), QStringLiteral("'%1'").arg(to.toString(Qt::ISODate)));
    const QString script = tmp.filePath(QStringLiteral("ledger.sql"));
    {
        QFile f(script);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(statement.trimmed().toUtf8() + ";\n");
    }
    std::vector<double> isql;
    for (int run = 0; run <= runs; ++run) {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer t;
        t.start();
        p.start(QStringLiteral("isql-fb"),
                {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                 QStringLiteral("-ch"), QStringLiteral("UTF8"), QStringLiteral("-i"), script, database});
        if (!p.waitForFinished(600000) || p.exitCode() != 0) {
            out << "isql-fb failed\n";
            return 1;
        }
        if (run > 0)
            isql.push_back(static_cast<double>(t.nsecsElapsed()) / 1e9);
    }

    const double oursMedian = median(ours);
    const double isqlMedian = median(isql);

    std::vector<double> cancels;
    for (int run = 0; run < runs; ++run)
        cancels.push_back(cancelToStop(params));
    const double mb = static_cast<double>(textBytes) / (1024.0 * 1024.0);
    out << "database            " << database << '\n'
        << "rows                " << n << '\n'
        << "row set text        " << QString::number(mb, 'f', 2) << " MB\n"
        << "fetch+serialize     " << QString::number(oursMedian * 1000, 'f', 1) << " ms (median of " << runs
        << ")\n"
        << "  of which fetch    " << QString::number(median(fetchOnly) * 1000, 'f', 1) << " ms\n"
        << "  rows/s            " << QString::number(n / oursMedian, 'f', 0) << '\n'
        << "  MB/s              " << QString::number(mb / oursMedian, 'f', 1) << '\n'
        << "isql-fb to /dev/null " << QString::number(isqlMedian * 1000, 'f', 1) << " ms (median of " << runs
        << ")\n"
        << "ratio ours/isql     " << QString::number(oursMedian / isqlMedian, 'f', 2) << '\n'
        << "one question, fresh process:\n"
        << "  RSS before        " << QString::number(probeBefore, 'f', 1) << " MB\n"
        << "  peak RSS          " << QString::number(probePeak, 'f', 1) << " MB ("
        << QString::number(probePeak / mb, 'f', 2) << " x the row set text)\n"
        << "cancel while fetching " << QString::number(median(cancels), 'f', 1)
        << " ms until the fetch stops (median of " << runs << ")\n"
        << "peak RSS after " << runs + 1 << " runs " << QString::number(peak, 'f', 1) << " MB ("
        << QString::number(peak / mb, 'f', 2) << " x the row set text)\n";
    return 0;
}
