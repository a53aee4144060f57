// A long history: how fast the History window opens and searches over it, and how fast
// "Nuvexa --history 20" prints, with answers of a few KB in English and Arabic as the service writes them.
//
//   bench_history [--entries N=100000] [--file PATH] [--clear]
//
// With --file, the history is kept there and used again by the next run (making 100,000 entries takes
// a minute or two); without, it is made in a temporary folder and removed. --clear also times "Clear
// history" on a copy. The window runs offscreen.
#include "app/history/history.h"
#include "app/window/history_dialog.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTableWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

namespace {

// Split on single spaces, so each word is one pick for answer().
const QStringList kEnglish =
    QStringLiteral(
        "revenue expenses balance account cash bank receivable payable inventory sales cost profit loss net "
        "gross margin increase decrease period quarter month total debit credit ledger voucher supplier "
        "customer trend significant recommend review audit variance the of and for in to with compared")
        .split(QLatin1Char(' '));
const QStringList kArabic =
    QStringLiteral(
        "الإيرادات المصروفات الرصيد الحساب النقدية البنك الذمم المخزون المبيعات التكلفة الربح الخسارة صافي "
        "إجمالي زيادة انخفاض الفترة الشهر مدين دائن المورد العميل مراجعة في من إلى على مع")
        .split(QLatin1Char(' '));

// An answer of 2 to 5 KB: words of one language, amounts among them, a line break now and then.
QString answer(std::mt19937& random) {
    // About four answers in ten are Arabic.
    const bool arabic = random() % 10 < 4;
    const QStringList& words = arabic ? kArabic : kEnglish;
    // The size is in UTF-16 units, not bytes: from 2000 to 4999.
    const int size = 2000 + static_cast<int>(random() % 3000);
    QString text;
    text.reserve(size + 64);
    // The loop stops once the size is reached, so the text may pass it by one word or amount and
    // its separator; the reserve leaves 64 units for that.
    while (text.size() < size) {
        // About one piece in eight is an amount: the whole part grouped by the default locale,
        // then two zero-padded digits, so 1234567 and 5 give "1,234,567.05" under an English
        // locale.
        if (random() % 100 < 12)
            text +=
                QStringLiteral("%L1.%2").arg(random() % 9999999).arg(random() % 100, 2, 10, QLatin1Char('0'));
        else
            text += words[static_cast<qsizetype>(random() % static_cast<unsigned>(words.size()))];
        // About three separators in a hundred are line breaks.
        text += random() % 100 < 3 ? QLatin1Char('\n') : QLatin1Char(' ');
    }
    return text;
}

// Only the time, language and prompt depend on the call; every other field is the same fixed
// value.
history::Entry entry(bool arabic) {
    history::Entry e;
    e.askedAt = QDateTime::currentDateTimeUtc();
    e.kind = app::ReportKind::TrialBalance;
    e.from = QDate(2025, 1, 1);
    e.to = QDate(2025, 1, 31);
    e.language = arabic ? QStringLiteral("arabic") : QStringLiteral("english");
    e.prompt = arabic
                   ? QStringLiteral(
                         "You Are Accounting Auditor make conclusion of accounting Transactions.In arabic")
                   : QStringLiteral("You Are Accounting Auditor make conclusion of accounting Transactions.");
    e.database = QStringLiteral("/home/user/.local/share/Zelmora/Zelmora AI/demo.fdb");
    e.rows = 820;
    e.rowsInRange = 820;
    e.form = app::RequestForm::Rows;
    e.bytes = 61234;
    e.tokens = 18211;
    e.model = QStringLiteral("gpt-6-sol");
    e.serviceHost = QStringLiteral("api.example");
    // Every copied entry keeps this same digest.
    e.bodySha256 = history::sha256Hex("body");
    e.outcome = app::OutcomeKind::Answer;
    e.answer = QStringLiteral("template");
    return e;
}

// The asks are written through the history's own Store for the first two, then copied from those in one
// transaction with new answers and dates: every column the file has, whatever they are, and every
// trigger it has fires.
bool makeHistory(const QString& path, int entries) {
    QElapsedTimer timer;
    timer.start();
    {
        // The Store is destroyed at the closing brace, before the connection below opens the same
        // file.
        history::Store store(path);
        // The copies below select id 1 + i % 2, so they rely on these two adds getting ids 1
        // (English) and 2 (Arabic).
        store.add(entry(false));
        store.add(entry(true));
    }
    {
        // A named connection, so the default connection is left as it is; it is removed once db
        // has gone out of scope.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("make"));
        db.setDatabaseName(path);
        if (!db.open())
            return false;
        QSqlQuery q(db);
        QStringList columns;
        // In each row of table_info, field 1 is the column's name.
        q.exec(QStringLiteral("PRAGMA table_info(asks)"));
        while (q.next()) {
            const QString name = q.value(1).toString();
            // id is left out so SQLite gives each copy a new one; answer and asked_at take the
            // bound values instead.
            if (name != QLatin1String("id") && name != QLatin1String("answer") &&
                name != QLatin1String("asked_at"))
                columns << name;
        }
        const QString list = columns.join(QStringLiteral(", "));
        // One transaction for all the inserts, so they are not each committed on their own.
        q.exec(QStringLiteral("BEGIN"));
        QSqlQuery insert(db);
        // Both %1 are replaced by the same list; the values are bound in order asked_at, answer,
        // id.
        insert.prepare(
            QStringLiteral("INSERT INTO asks(%1, asked_at, answer) SELECT %1, ?, ? FROM asks WHERE id = ?")
                .arg(list));
        std::mt19937 random(20250101);
        // Entries start three years back, 900 seconds apart: 100,000 entries span about 1042 days,
        // fewer than the 1095 days back, so the newest is still in the past.
        const QDateTime first = QDateTime::currentDateTimeUtc().addDays(-3 * 365);
        // Starts at 2 because the two Store entries already count towards the total.
        for (int i = 2; i < entries; ++i) {
            insert.addBindValue(first.addSecs(i * 900LL).toString(Qt::ISODateWithMs));
            insert.addBindValue(answer(random));
            // Even i copies the English entry and odd i the Arabic one; the answer's language is
            // chosen by answer() on its own.
            insert.addBindValue(1 + i % 2);
            if (!insert.exec()) {
                std::fprintf(stderr, "%s\n", qPrintable(insert.lastError().text()));
                return false;
            }
        }
        q.exec(QStringLiteral("COMMIT"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("make"));
    std::printf("made %d entries in %.0f s (%.0f MB)\n", entries,
                static_cast<double>(timer.elapsed()) / 1000.0,
                static_cast<double>(QFileInfo(path).size()) / 1e6);
    return true;
}

// Milliseconds from the nanosecond clock.
double ms(QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// The first run, the median and the slowest, in milliseconds.
struct Figures {
    double first = 0;
    double median = 0;
    double worst = 0;
};

// The first value is taken before sorting, so it stays the first run's; at least one run is
// needed, and each call here makes 3 or 5.
Figures measure(int times, const std::function<double()>& once) {
    std::vector<double> all;
    for (int i = 0; i < times; ++i)
        all.push_back(once());
    Figures f;
    f.first = all.front();
    std::sort(all.begin(), all.end());
    f.median = all[all.size() / 2];
    f.worst = all.back();
    return f;
}

// The label is padded to 44 columns to line up under the header printed in main.
void report(const QString& what, const Figures& f, const QString& more = {}) {
    std::printf("%s %8.0f %8.0f %8.0f  %s\n", what.leftJustified(44).toUtf8().constData(), f.first, f.median,
                f.worst, more.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    // Set before the QApplication is made, so the windows need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    int entries = 100000;
    QString path;
    const QStringList args = QCoreApplication::arguments();
    const bool clear = args.contains(QStringLiteral("--clear"));
    // A flag in the last place, with no value after it, is ignored.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--entries"))
            entries = args[++i].toInt();
        else if (args[i] == QLatin1String("--file"))
            path = args[++i];
    }
    // The folder lasts until main returns; without --file the history is made inside it.
    QTemporaryDir temporary;
    if (path.isEmpty())
        path = temporary.filePath(QStringLiteral("history.sqlite"));
    // A file that already exists is used as it is, whatever --entries says.
    if (!QFileInfo::exists(path) && !makeHistory(path, entries))
        return 1;

    {
        // The first open of a file an earlier program wrote makes its search index.
        QElapsedTimer timer;
        timer.start();
        history::Store store(path);
        std::printf("first open of the file: %.0f ms\n", ms(timer));
    }
    std::printf("%-44s %8s %8s %8s\n", "ms", "first", "median", "worst");

    // Each of the five runs makes a new dialog and shows it; the time covers construction and one
    // pass of pending events.
    report(QStringLiteral("History window opens (1,000 newest listed)"), measure(5, [&] {
               QElapsedTimer timer;
               timer.start();
               app::HistoryDialog dialog(path);
               dialog.show();
               QCoreApplication::processEvents();
               return ms(timer);
           }));

    // One dialog is kept for every search, so they all run against the same list.
    app::HistoryDialog dialog(path);
    dialog.show();
    QCoreApplication::processEvents();
    // Some searches match nothing, some are two letters only, one is Arabic and one is a fragment
    // of a grouped amount.
    const QStringList searches{QStringLiteral("zqxv"),       QStringLiteral("Revenue"),
                               QStringLiteral("الإيرادات"),  QStringLiteral("review audit variance"),
                               QStringLiteral("4,56"),       QStringLiteral("ledger voucher supplier"),
                               QStringLiteral("Accounting"), QStringLiteral("no such answer was given"),
                               QStringLiteral("zq"),         QStringLiteral("ab")};
    for (const QString& text : searches) {
        const Figures f = measure(3, [&] {
            // Clearing and its events happen before the timer starts, so only setting the text and
            // one pass of events are timed.
            dialog.search->clear();
            QCoreApplication::processEvents();
            QElapsedTimer timer;
            timer.start();
            dialog.search->setText(text);
            QCoreApplication::processEvents();
            return ms(timer);
        });
        // The row count is the third run's.
        report(QStringLiteral("search \"%1\"").arg(text), f,
               QStringLiteral("%1 listed").arg(dialog.list->rowCount()));
    }

    // The command line, as a script runs it: the history file named in the user's settings.
    QTemporaryDir home;
    // A settings file under a temporary home names the history by its absolute path; the HOME and
    // XDG variables below make the child read it there.
    QDir().mkpath(home.filePath(QStringLiteral("config/Zelmora")));
    QFile settings(home.filePath(QStringLiteral("config/Zelmora/Zelmora AI.ini")));
    if (settings.open(QIODevice::WriteOnly))
        settings.write("[history]\nfile=" + QFileInfo(path).absoluteFilePath().toUtf8() + "\n");
    settings.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    int lines = 0;
    const Figures listing = measure(5, [&] {
        QProcess nuvexa;
        nuvexa.setProcessEnvironment(env);
        QElapsedTimer timer;
        timer.start();
        // The time runs from process start to exit, waiting up to 60 seconds; lines keeps the last
        // run's count of output lines.
        nuvexa.start(QStringLiteral(NUVEXA_PATH), {QStringLiteral("--history"), QStringLiteral("20")});
        nuvexa.waitForFinished(60000);
        const double took = ms(timer);
        lines = static_cast<int>(nuvexa.readAllStandardOutput().count('\n'));
        return took;
    });
    report(QStringLiteral("Nuvexa --history 20 (start to end)"), listing,
           QStringLiteral("%1 lines").arg(lines));

    // Clearing works on a copy so the file stays for a later run; QFile::copy does not overwrite,
    // hence the remove before it.
    if (clear) {
        const QString copy = temporary.filePath(QStringLiteral("cleared.sqlite"));
        QFile::remove(copy);
        QFile::copy(path, copy);
        history::Store store(copy);
        QElapsedTimer timer;
        timer.start();
        store.clear();
        std::printf("Clear history: %.0f ms\n", ms(timer));
    }
    return 0;
}
