// bench_ledger: fetches and serializes the ledger statement's rows from an embedded demo database and
// times Firebird's own command-line client (isql-fb) on the same statement with output to /dev/null,
// the whole program's "--ask --dry-run" beside isql-fb, the server's per-account summary beside isql-fb
// on the same grouped statement, and how soon a cancel from another thread stops a statement that is
// fetching rows.
//
//   bench_ledger [--rows 100000] [--runs 5] [--database path.fdb] [--program path/to/Nuvexa]
//
// Without --database it builds a database of exactly --rows ledger rows in a temporary folder, in a
// child process so that the generator's memory does not count towards this process's peak.

#include "ai/tokenizer.h"
#include "ledger/connection.h"
#include "ledger/error.h"
#include "ledger/query.h"
#include "ledger/serializer.h"
#include "ledger/summary.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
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

double childrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

QString loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

// One child process from start to exit: wall and CPU seconds (its own and its threads'), or a
// negative wall time when it failed.
struct ChildRun {
    double wall = -1;
    double cpu = 0;
};

ChildRun runChild(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                  const QString& outputFile = QProcess::nullDevice()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(outputFile);
    p.setStandardErrorFile(QProcess::nullDevice());
    const double cpuBefore = childrenCpuSeconds();
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return ChildRun{static_cast<double>(t.nsecsElapsed()) / 1e9, childrenCpuSeconds() - cpuBefore};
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
    const QCommandLineOption programOpt(
        QStringLiteral("program"),
        QStringLiteral("The program whose --ask --dry-run is timed (default: this build's)."),
        QStringLiteral("path"), QStringLiteral(ZELMORA_PROGRAM));
    const QCommandLineOption probeOpt(
        QStringLiteral("memory-probe"),
        QStringLiteral("Internal: one fetch and serialize, then print the peak RSS."));
    parser.addOptions({rowsOpt, runsOpt, dbOpt, programOpt, probeOpt});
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

    // The whole program on one question as a user runs it, a fresh process that attaches, reads,
    // serializes, builds the request body and writes it, against isql-fb printing the same rows.
    // The two alternate, each in turn first, so that a change in the machine's load falls on both.
    // The child gets a home of its own: no settings of the user's are read.
    const QString home = tmp.filePath(QStringLiteral("home"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    const QString program = parser.value(programOpt);
    const QStringList askArgs{
        QStringLiteral("--ask"),    QStringLiteral("--kind"),     QStringLiteral("Trial Balance"),
        QStringLiteral("--from"),   from.toString(Qt::ISODate),   QStringLiteral("--to"),
        to.toString(Qt::ISODate),   QStringLiteral("--database"), database,
        QStringLiteral("--dry-run")};
    const QStringList isqlArgs{QStringLiteral("-q"),
                               QStringLiteral("-user"),
                               QStringLiteral("SYSDBA"),
                               QStringLiteral("-ch"),
                               QStringLiteral("UTF8"),
                               QStringLiteral("-i"),
                               script,
                               database};
    const QString bodyFile = tmp.filePath(QStringLiteral("body.json"));
    const QString loadBefore = loadAverage();
    std::vector<double> askWall, askCpu, pairIsqlWall, pairIsqlCpu, pairRatio;
    for (int run = 0; run <= runs; ++run) {
        ChildRun ask;
        ChildRun reference;
        // The first run writes the body to a file, to show its size; it also warms the caches.
        const QString askOutput = run == 0 ? bodyFile : QProcess::nullDevice();
        if (run % 2 == 0) {
            ask = runChild(program, askArgs, env, askOutput);
            reference = runChild(QStringLiteral("isql-fb"), isqlArgs, env);
        } else {
            reference = runChild(QStringLiteral("isql-fb"), isqlArgs, env);
            ask = runChild(program, askArgs, env, askOutput);
        }
        if (ask.wall < 0 || reference.wall < 0) {
            out << (ask.wall < 0 ? program : QStringLiteral("isql-fb")) << " failed\n";
            return 1;
        }
        if (run == 0)
            continue;
        askWall.push_back(ask.wall);
        askCpu.push_back(ask.cpu);
        pairIsqlWall.push_back(reference.wall);
        pairIsqlCpu.push_back(reference.cpu);
        pairRatio.push_back(ask.wall / reference.wall);
    }
    const QString loadAfter = loadAverage();
    const double bodyMb = static_cast<double>(QFileInfo(bodyFile).size()) / (1024.0 * 1024.0);

    // Of the whole ask, the share of measuring the body: its tokens counted as the ask counts them.
    std::vector<double> counting;
    {
        QFile f(bodyFile);
        const std::string body = f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
        (void)ai::Tokenizer::o200kBase();
        for (int run = 0; run < runs; ++run) {
            QElapsedTimer t;
            t.start();
            (void)ai::countTokens(body);
            counting.push_back(static_cast<double>(t.nsecsElapsed()) / 1e9);
        }
    }

    // The per-account summary of every row, grouped by the server, beside isql-fb running the same
    // grouped statement; alternating, each a new attachment.
    QString grouped = ledger::ledgerSummaryStatement();
    grouped.replace(QStringLiteral(":fromdate"), QStringLiteral("'%1'").arg(from.toString(Qt::ISODate)));
    grouped.replace(QStringLiteral(":todate"), QStringLiteral("'%1'").arg(to.toString(Qt::ISODate)));
    const QString groupedScript = tmp.filePath(QStringLiteral("summary.sql"));
    {
        QFile f(groupedScript);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(grouped.trimmed().toUtf8() + ";\n");
    }
    QStringList groupedIsqlArgs = isqlArgs;
    groupedIsqlArgs[groupedIsqlArgs.indexOf(script)] = groupedScript;
    std::vector<double> summaryOurs, summaryIsql;
    int groups = 0;
    qint64 summarized = 0;
    for (int run = 0; run <= runs; ++run) {
        const auto ours = [&] {
            QElapsedTimer t;
            t.start();
            ledger::Connection conn(params);
            const ledger::Summary summary = ledger::summarizeLedger(conn, from, to, ledger::Separators{});
            conn.close();
            groups = summary.groups;
            summarized = summary.rowsInRange;
            return static_cast<double>(t.nsecsElapsed()) / 1e9;
        };
        double o = 0;
        ChildRun reference;
        if (run % 2 == 0) {
            o = ours();
            reference = runChild(QStringLiteral("isql-fb"), groupedIsqlArgs, env);
        } else {
            reference = runChild(QStringLiteral("isql-fb"), groupedIsqlArgs, env);
            o = ours();
        }
        if (reference.wall < 0) {
            out << "isql-fb failed on the summary\n";
            return 1;
        }
        if (run > 0) {
            summaryOurs.push_back(o);
            summaryIsql.push_back(reference.wall);
        }
    }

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
        << "whole ask, fresh process, alternating with isql-fb (" << runs << " pairs):\n"
        << "  Nuvexa --ask --dry-run  " << QString::number(median(askWall) * 1000, 'f', 1) << " ms (cpu "
        << QString::number(median(askCpu) * 1000, 'f', 1) << " ms), body " << QString::number(bodyMb, 'f', 2)
        << " MB\n"
        << "  isql-fb                 " << QString::number(median(pairIsqlWall) * 1000, 'f', 1) << " ms (cpu "
        << QString::number(median(pairIsqlCpu) * 1000, 'f', 1) << " ms)\n"
        << "  ratio ask/isql          " << QString::number(median(askWall) / median(pairIsqlWall), 'f', 2)
        << " of the medians, " << QString::number(median(pairRatio), 'f', 2) << " median of the pairs, cpu "
        << QString::number(median(askCpu) / median(pairIsqlCpu), 'f', 2) << '\n'
        << "  the body's tokens alone, in process " << QString::number(median(counting) * 1000, 'f', 1)
        << " ms (the ask counts them while the rows are read)\n"
        << "  the engine's fetch alone, in process, "
        << QString::number(median(fetchOnly) / isqlMedian, 'f', 2)
        << " of isql-fb: the floor of any ask on this statement\n"
        << "  load average            " << loadBefore << " before, " << loadAfter << " after\n"
        << "summary of " << summarized << " rows in " << groups << " groups, alternating with isql-fb:\n"
        << "  summarizeLedger         " << QString::number(median(summaryOurs) * 1000, 'f', 1) << " ms\n"
        << "  isql-fb, same statement " << QString::number(median(summaryIsql) * 1000, 'f', 1) << " ms\n"
        << "  ratio ours/isql         " << QString::number(median(summaryOurs) / median(summaryIsql), 'f', 2)
        << '\n'
        << "cancel while fetching " << QString::number(median(cancels), 'f', 1)
        << " ms until the fetch stops (median of " << runs << ")\n"
        << "peak RSS after " << runs + 1 << " runs " << QString::number(peak, 'f', 1) << " MB ("
        << QString::number(peak / mb, 'f', 2) << " x the row set text)\n";
    return 0;
}
