#pragma once

#include <QDate>
#include <QString>

namespace demo {

// Sizes and seed of a generated demo database. The same options give the same data.
struct Options {
    int ledgerRows = 20000; // voucher lines (SACCOUNT rows)
    int stockRows = 12000;  // stock movements
    int customers = 40;     // extra accounts and contacts beyond the fixed chart
    int items = 120;
    QDate firstDay = QDate(2025, 1, 1);
    int days = 730; // two years
    quint64 seed = 20250101;
};

// Where the program keeps its demo database: the user's data folder, created if needed.
[[nodiscard]] QString defaultDatabasePath();

// Creates and fills the database at path if the file does not exist. The file appears only once it
// is complete. Processes making the same path at once take turns through path + ".lock"; the later
// ones wait and use the database the first made. Throws ledger::Error on failure.
void ensureDatabase(const QString& path, const Options& options = {});

// Makes the demo database when `database` is its path and it is not there yet. The program's entry
// points call it before they ask, so the ask itself only ever reads. Throws ledger::Error.
void ensureIfNamed(const QString& database);

// Creates a new database at path (which must not exist) and fills it. Throws ledger::Error.
void createDatabase(const QString& path, const Options& options = {});

} // namespace demo
