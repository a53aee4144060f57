// zelmora-demo-db: builds a demo database of a chosen size, for benchmarks and test fixtures.

#include "demo/demo.h"

#include "ledger/error.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

#include <cstdio>

// Exits with 2 for bad arguments, 1 when the file exists without --force or creation fails, and 0
// on success.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelmora-demo-db"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Creates a Zelmora AI demo database (embedded Firebird, dialect 1) with deterministic data."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("path"), QStringLiteral("Database file to create."));
    // The help texts show these defaults, so they always match what an unset option leaves in
    // Options.
    const demo::Options defaults;
    const QCommandLineOption ledgerRows(
        QStringLiteral("ledger-rows"), QStringLiteral("Voucher lines (default %1).").arg(defaults.ledgerRows),
        QStringLiteral("n"));
    const QCommandLineOption stockRows(
        QStringLiteral("stock-rows"), QStringLiteral("Stock movements (default %1).").arg(defaults.stockRows),
        QStringLiteral("n"));
    const QCommandLineOption customers(
        QStringLiteral("customers"),
        QStringLiteral("Customer and supplier accounts (default %1).").arg(defaults.customers),
        QStringLiteral("n"));
    const QCommandLineOption items(QStringLiteral("items"),
                                   QStringLiteral("Stock items (default %1).").arg(defaults.items),
                                   QStringLiteral("n"));
    const QCommandLineOption days(
        QStringLiteral("days"),
        QStringLiteral("Length of the period in days (default %1).").arg(defaults.days), QStringLiteral("n"));
    const QCommandLineOption first(
        QStringLiteral("first-day"),
        QStringLiteral("First day, yyyy-MM-dd (default %1).").arg(defaults.firstDay.toString(Qt::ISODate)),
        QStringLiteral("date"));
    const QCommandLineOption seed(QStringLiteral("seed"),
                                  QStringLiteral("Seed of the generator (default %1).").arg(defaults.seed),
                                  QStringLiteral("n"));
    const QCommandLineOption force(QStringLiteral("force"), QStringLiteral("Replace an existing file."));
    parser.addOptions({ledgerRows, stockRows, customers, items, days, first, seed, force});
    // Handles --help and rejects unknown options itself, exiting before the checks below.
    parser.process(app);

    QTextStream err(stderr);
    // Exactly one path is required. Otherwise the help text goes to stderr.
    if (parser.positionalArguments().size() != 1) {
        err << parser.helpText();
        return 2;
    }
    const QString path = parser.positionalArguments().front();

    demo::Options o;
    bool ok = true;
    // Leaves target at its default when the option is absent. A non-integer or negative value is
    // reported and clears ok, and every bad option is reported before the program exits.
    auto number = [&](const QCommandLineOption& opt, int& target) {
        if (!parser.isSet(opt))
            return;
        bool good = false;
        const int v = parser.value(opt).toInt(&good);
        if (!good || v < 0) {
            err << "Invalid value for --" << opt.names().front() << ": " << parser.value(opt) << '\n';
            ok = false;
        }
        target = v;
    };
    number(ledgerRows, o.ledgerRows);
    number(stockRows, o.stockRows);
    number(customers, o.customers);
    number(items, o.items);
    number(days, o.days);
    if (parser.isSet(first)) {
        o.firstDay = QDate::fromString(parser.value(first), Qt::ISODate);
        if (!o.firstDay.isValid()) {
            err << "Invalid date for --first-day: " << parser.value(first) << '\n';
            ok = false;
        }
    }
    if (parser.isSet(seed))
        o.seed = parser.value(seed).toULongLong(&ok);
    // A period must be at least one day. Row counts of zero are allowed and simply produce empty
    // tables.
    if (!ok || o.days < 1)
        return 2;

    // createDatabase needs a path that does not exist, so an existing file is removed only when
    // --force is given.
    if (QFile::exists(path)) {
        if (!parser.isSet(force)) {
            err << path << " exists; use --force to replace it\n";
            return 1;
        }
        QFile::remove(path);
    }
    try {
        QElapsedTimer timer;
        timer.start();
        // The time covers the whole build, including the schema and index scripts.
        demo::createDatabase(path, o);
        QTextStream(stdout) << "Created " << path << " (" << o.ledgerRows << " ledger rows, " << o.stockRows
                            << " stock movements) in " << static_cast<double>(timer.elapsed()) / 1000.0
                            << " s\n";
    } catch (const ledger::Error& e) {
        // Only ledger::Error is reported here. createDatabase has already removed the partial
        // file.
        err << "Failed: " << e.message() << '\n';
        return 1;
    }
    return 0;
}
