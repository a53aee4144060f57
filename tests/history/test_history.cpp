// The history file: what a row keeps, two processes writing at once, a damaged file.
#include "app/history/history.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <array>
#include <set>

using namespace Qt::StringLiterals;

namespace {

// The outcome the file names `name`; the tables give outcomes by the names the file keeps.
app::OutcomeKind outcomeNamed(const QString& name) {
    for (const app::OutcomeKind outcome : app::kOutcomeKinds)
        if (history::outcomeName(outcome) == name)
            return outcome;
    qFatal("no outcome is named %s", qPrintable(name));
}

history::Entry sample(const QString& outcome, const QString& answer) {
    history::Entry e;
    e.askedAt = QDateTime(QDate(2026, 12, 1), QTime(6, 30, 5, 250), Qt::UTC);
    e.kind = app::ReportKind::TrialBalance;
    e.from = QDate(2026, 11, 1);
    e.to = QDate(2026, 11, 30);
    e.language = u"arabic"_s;
    e.prompt = u"أنت محاسب"_s;
    e.database = u"ledger.example:/srv/ledger.fdb"_s;
    e.outcome = outcomeNamed(outcome);
    e.answer = answer;
    return e;
}

// The child process of concurrentWriters: adds `count` entries to `path`.
int writeEntries(const QString& path, int count, const QString& tag) {
    try {
        history::Store store(path);
        for (int i = 0; i < count; ++i)
            store.add(sample(u"Answer"_s, u"%1 %2"_s.arg(tag).arg(i)));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

// Runs `statements` on `path` through a connection of its own, as another program would.
bool execute(const QString& path, const QStringList& statements) {
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"other"_s);
        db.setDatabaseName(path);
        ok = db.open();
        QSqlQuery q(db);
        for (const QString& statement : statements)
            ok = ok && q.exec(statement);
    }
    QSqlDatabase::removeDatabase(u"other"_s);
    return ok;
}

// The asks the file's search index holds `text` for, read from the index itself: a stale entry there
// changes no search result, yet shows that the index fell out of step.
std::set<qint64> indexed(const QString& path, const QString& text) {
    std::set<qint64> ids;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"index"_s);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(u"SELECT rowid FROM asks_search WHERE asks_search MATCH ?"_s);
            q.addBindValue(u'"' + text + u'"');
            if (q.exec())
                while (q.next())
                    ids.insert(q.value(0).toLongLong());
        }
    }
    QSqlDatabase::removeDatabase(u"index"_s);
    return ids;
}

std::set<qint64> listed(const history::Store& store, const QString& search) {
    std::set<qint64> ids;
    for (const history::Entry& e : store.list(100, search))
        ids.insert(e.id);
    return ids;
}

} // namespace

class TestHistory : public QObject {
    Q_OBJECT
private slots:
    void rowKeepsEveryColumn_data();
    void rowKeepsEveryColumn();
    void keptTextsReadAsValues_data();
    void keptTextsReadAsValues();
    void listNewestFirstAndSearch();
    void searchFindsWhatAScanFinds_data();
    void searchFindsWhatAScanFinds();
    void searchIndexKeepsInStep();
    void removeAndClear();
    void noCredentials_data();
    void noCredentials();
    void concurrentWriters();
    void damagedFileIsMovedAside();
    void unwritableFolderIsAnError();
    void figuresAndPictureAreKept();
    void earlierFileIsUpgraded();
    void filesAreTheUsersOnly();
    void tildeIsTheHomeFolder_data();
    void tildeIsTheHomeFolder();
    void tildeFileOpensInTheHomeFolder();
    void restoredEntryIsWhole();

private:
    QTemporaryDir dir_;
};

void TestHistory::rowKeepsEveryColumn_data() {
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("sent"); // a body was built and measured
    QTest::addColumn<bool>("usage");
    QTest::addColumn<bool>("keepBody");
    QTest::newRow("answer") << u"Answer"_s << u"صافي الربح 1,200.00\nOK"_s << true << true << false;
    QTest::newRow("answer, body kept") << u"Answer"_s << u"OK"_s << true << true << true;
    QTest::newRow("service error") << u"ServiceError"_s << u"API Error: \"quota\""_s << true << false
                                   << false;
    QTest::newRow("parse crash") << u"ParseCrash"_s << u"Parsing Crash: x"_s << true << false << false;
    QTest::newRow("fallback") << u"Fallback"_s << u"Fallback: ..."_s << true << false << false;
    QTest::newRow("http status") << u"HttpStatus"_s << u"Network Status Warning (401): {}"_s << true << false
                                 << false;
    QTest::newRow("failure") << u"Failure"_s << u"API Execution Failed: timeout"_s << true << false << false;
    QTest::newRow("cancelled") << u"Cancelled"_s << u"Cancelled."_s << false << false << false;
    QTest::newRow("dry run") << u"DryRun"_s << QString() << true << false << true;
    QTest::newRow("not sent") << u"NotSent"_s << u"No API key is set"_s << false << false << false;
    QTest::newRow("over budget") << u"OverBudget"_s << u"The request is 1 tokens"_s << true << false << false;
}

void TestHistory::rowKeepsEveryColumn() {
    QFETCH(QString, outcome);
    QFETCH(QString, answer);
    QFETCH(bool, sent);
    QFETCH(bool, usage);
    QFETCH(bool, keepBody);
    const QByteArray body = R"({"model":"m","messages":[]})";
    history::Entry e = sample(outcome, answer);
    if (sent) {
        e.rows = 820;
        e.rowsInRange = 100000;
        e.form = app::RequestForm::Rows;
        e.bytes = body.size();
        e.tokens = 31204;
        e.tokensEstimated = true;
        e.bodySha256 = history::sha256Hex(body);
    }
    if (usage) {
        e.usagePromptTokens = 31210;
        e.usageCompletionTokens = 512;
    }
    e.model = u"gpt-6-sol"_s;
    e.serviceHost = u"api.example:8443"_s;
    if (keepBody)
        e.body = body;

    history::Store store(QDir(dir_.path()).filePath(u"rows-%1.sqlite"_s.arg(QTest::currentDataTag())));
    const qint64 id = store.add(e);
    QVERIFY(id > 0);
    const std::optional<history::Entry> back = store.find(id);
    QVERIFY(back);
    QCOMPARE(back->askedAt, e.askedAt);
    QCOMPARE(back->kind, e.kind);
    QCOMPARE(back->from, e.from);
    QCOMPARE(back->to, e.to);
    QCOMPARE(back->language, e.language);
    QCOMPARE(back->prompt, e.prompt);
    QCOMPARE(back->database, e.database);
    QCOMPARE(back->rows, e.rows);
    QCOMPARE(back->rowsInRange, e.rowsInRange);
    QCOMPARE(back->form, e.form);
    QCOMPARE(back->bytes, e.bytes);
    QCOMPARE(back->tokens, e.tokens);
    QCOMPARE(back->tokensEstimated, e.tokensEstimated);
    QCOMPARE(back->usagePromptTokens, e.usagePromptTokens);
    QCOMPARE(back->usageCompletionTokens, e.usageCompletionTokens);
    QCOMPARE(back->model, e.model);
    QCOMPARE(back->serviceHost, e.serviceHost);
    QCOMPARE(back->bodySha256, e.bodySha256);
    QCOMPARE(history::outcomeName(back->outcome), outcome);
    QCOMPARE(back->answer, answer);
    QVERIFY(!back->figureCheck);
    QCOMPARE(back->body, e.body);
    if (sent)
        QCOMPARE(back->shortHash(),
                 u"%1"_s.arg(QString::fromLatin1(
                     QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex().left(16))));

    QVERIFY(!back->figures);
    QVERIFY(back->pictureSha256.isEmpty());
    const std::vector<history::RecordedFigure> figures{
        {12, 6, u"12,400"_s, true, u"account 1101 Cash · debit total"_s},
        {40, 5, u"18.4%"_s, false, QString()},
        {51, 7, u"١٢٣٫٤٥"_s, false, QString()}};
    store.setFigureCheck(id, u"Figures: 1 of 3 found in the data"_s, figures);
    QCOMPARE(store.find(id)->figureCheck, std::optional<QString>(u"Figures: 1 of 3 found in the data"_s));
    QCOMPARE(store.find(id)->figures, std::optional(figures));
}

// Kept from the entry as written: the figures of the check and an image question's picture hash.
void TestHistory::figuresAndPictureAreKept() {
    history::Store store(QDir(dir_.path()).filePath(u"figures.sqlite"_s));
    history::Entry e = sample(u"Answer"_s, u"Cash 12,400; growth 18.4%"_s);
    e.figureCheck = u"Figures: 1 of 2 found in the data"_s;
    e.figures = std::vector<history::RecordedFigure>{{5, 6, u"12,400"_s, true, u"code 1101"_s},
                                                     {20, 5, u"18.4%"_s, false, QString()}};
    const qint64 checked = store.add(e);
    QCOMPARE(store.find(checked)->figures, e.figures);
    QCOMPARE(store.list(1).front().figures, e.figures);

    history::Entry none = sample(u"Answer"_s, u"No figures at all"_s);
    none.figures = std::vector<history::RecordedFigure>{};
    QCOMPARE(store.find(store.add(none))->figures, none.figures); // checked, nothing to check

    history::Entry image = sample(u"Answer"_s, u"A receipt for 40.00"_s);
    image.kind = app::ReportKind::ImageQuestion;
    image.pictureSha256 = history::sha256Hex("jpeg bytes");
    const std::optional<history::Entry> back = store.find(store.add(image));
    QCOMPARE(back->kind, app::ReportKind::ImageQuestion);
    QCOMPARE(back->pictureSha256, image.pictureSha256);
    QVERIFY(!back->figures);

    // Figures edited by hand into something else are no check rather than a wrong one.
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"edit-figures"_s);
    db.setDatabaseName(store.path());
    QVERIFY(db.open());
    QSqlQuery q(db);
    for (const QString& edited :
         {u"not json"_s, uR"({"start":1})"_s, uR"([{"start":-1,"length":2,"text":"12","found":true}])"_s,
          uR"([{"start":1,"length":2,"text":"12","found":"yes"}])"_s}) {
        q.prepare(u"UPDATE asks SET figures = ? WHERE id = ?"_s);
        q.addBindValue(edited);
        q.addBindValue(checked);
        QVERIFY(q.exec());
        QVERIFY2(!store.find(checked)->figures, qPrintable(edited));
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(u"edit-figures"_s);
}

// A history written by the version before figures were kept opens, keeps its entries and takes new
// ones with figures.
void TestHistory::earlierFileIsUpgraded() {
    const QString path = QDir(dir_.path()).filePath(u"version1.sqlite"_s);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"version1"_s);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(uR"(CREATE TABLE asks(id INTEGER PRIMARY KEY AUTOINCREMENT, asked_at TEXT NOT NULL,
            kind TEXT NOT NULL, range_from TEXT, range_to TEXT, language TEXT, prompt TEXT, database TEXT,
            rows INTEGER, rows_in_range INTEGER, form TEXT, bytes INTEGER, tokens INTEGER,
            tokens_estimated INTEGER NOT NULL DEFAULT 0, usage_prompt_tokens INTEGER,
            usage_completion_tokens INTEGER, model TEXT, service_host TEXT, body_sha256 TEXT,
            outcome TEXT NOT NULL, answer TEXT, figure_check TEXT, body BLOB))"_s));
        QVERIFY(q.exec(u"INSERT INTO asks(asked_at, kind, outcome, answer, figure_check) VALUES("
                       "'2026-11-30T08:00:00.000Z', 'Trial Balance', 'Answer', 'Before', "
                       "'Figures: 2 of 2 found in the data')"_s));
        QVERIFY(q.exec(u"PRAGMA user_version=1"_s));
        db.close();
    }
    QSqlDatabase::removeDatabase(u"version1"_s);

    history::Store store(path);
    const std::vector<history::Entry> before = store.list(10);
    QCOMPARE(before.size(), size_t(1));
    QCOMPARE(before.front().answer, u"Before"_s);
    QCOMPARE(before.front().figureCheck, std::optional<QString>(u"Figures: 2 of 2 found in the data"_s));
    QVERIFY(!before.front().figures);
    history::Entry e = sample(u"Answer"_s, u"After 12,400"_s);
    e.figures = std::vector<history::RecordedFigure>{{6, 6, u"12,400"_s, false, QString()}};
    QCOMPARE(store.find(store.add(e))->figures, e.figures);
    // Opened again, nothing is upgraded twice.
    history::Store again(path);
    QCOMPARE(again.list(10).size(), size_t(2));
}

// The history may hold the ledger's rows: the file, its log and index are the user's alone, and so
// are the folders made for it; a file left readable by others is tightened when opened.
void TestHistory::filesAreTheUsersOnly() {
    const auto mode = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    const mode_t umaskBefore = ::umask(022);
    const QString made = QDir(dir_.path()).filePath(u"private/deeper"_s);
    const QString path = made + u"/history.sqlite"_s;
    {
        history::Store store(path);
        history::Entry e = sample(u"Answer"_s, u"a"_s);
        e.body = "the ledger's rows";
        store.add(e);
        QCOMPARE(mode(path), 0600);
        QCOMPARE(mode(path + u"-wal"_s), 0600);
        QCOMPARE(mode(path + u"-shm"_s), 0600);
        QCOMPARE(mode(made), 0700);
        QCOMPARE(mode(QDir(dir_.path()).filePath(u"private"_s)), 0700);
    }
    QCOMPARE(mode(dir_.path()), 0700); // QTemporaryDir's own; not widened

    // An earlier history, readable by all.
    const QString wide = QDir(dir_.path()).filePath(u"wide.sqlite"_s);
    {
        history::Store store(wide);
        store.add(sample(u"Answer"_s, u"b"_s));
    }
    for (const char* suffix : {"", "-wal", "-shm"})
        if (QFile::exists(wide + QLatin1String(suffix)))
            QVERIFY(::chmod(QFile::encodeName(wide + QLatin1String(suffix)).constData(), 0644) == 0);
    {
        history::Store store(wide);
        QCOMPARE(store.list(10).size(), size_t(1));
        store.add(sample(u"Answer"_s, u"c"_s));
        QCOMPARE(mode(wide), 0600);
        QCOMPARE(mode(wide + u"-wal"_s), 0600);
    }
    ::umask(umaskBefore);
}

// "~" in a history path is the home folder, as users write it; no folder named "~" is ever made.
void TestHistory::tildeIsTheHomeFolder_data() {
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("path");
    const QString home = QDir::homePath();
    QTest::newRow("~/file") << u"~/books/history.sqlite"_s << home + u"/books/history.sqlite"_s;
    QTest::newRow("~ alone") << u"~"_s << home;
    QTest::newRow("another user's home") << u"~clerk/history.sqlite"_s << u"~clerk/history.sqlite"_s;
    QTest::newRow("inside a path") << u"/srv/~/history.sqlite"_s << u"/srv/~/history.sqlite"_s;
    QTest::newRow("absolute") << u"/srv/history.sqlite"_s << u"/srv/history.sqlite"_s;
}

void TestHistory::tildeIsTheHomeFolder() {
    QFETCH(QString, written);
    QFETCH(QString, path);
    QCOMPARE(history::expandedPath(written), path);
}

void TestHistory::tildeFileOpensInTheHomeFolder() {
    // The test's home is a folder of its own (tests/support/isolated_home.cpp).
    QVERIFY(QDir::homePath().contains(u"/zelmora-test_history."_s));
    const QString cwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir_.path()));
    {
        history::Store store(u"~/tilde-test/history.sqlite"_s);
        QCOMPARE(store.path(), QDir::homePath() + u"/tilde-test/history.sqlite"_s);
        store.add(sample(u"Answer"_s, u"home"_s));
    }
    QVERIFY(QFile::exists(QDir::homePath() + u"/tilde-test/history.sqlite"_s));
    QVERIFY(!QFileInfo::exists(QDir(dir_.path()).filePath(u"~"_s)));
    QDir::setCurrent(cwd);
}

// Undo in the History window: an entry put back keeps its number, body and figures.
void TestHistory::restoredEntryIsWhole() {
    history::Store store(QDir(dir_.path()).filePath(u"restore.sqlite"_s));
    history::Entry e = sample(u"Answer"_s, u"Cash 12,400"_s);
    e.body = "rows";
    e.figures = std::vector<history::RecordedFigure>{{5, 6, u"12,400"_s, true, u"code 1101"_s}};
    const qint64 id = store.add(e);
    store.add(sample(u"Answer"_s, u"newer"_s));
    const history::Entry whole = *store.find(id);
    QVERIFY(store.remove(id));
    store.restore(whole);
    const std::optional<history::Entry> back = store.find(id);
    QVERIFY(back);
    QCOMPARE(back->answer, e.answer);
    QCOMPARE(back->body, e.body);
    QCOMPARE(back->figures, e.figures);
    QCOMPARE(store.list(10).back().id, id); // in its place, oldest
}

void TestHistory::listNewestFirstAndSearch() {
    history::Store store(QDir(dir_.path()).filePath(u"list.sqlite"_s));
    history::Entry first = sample(u"Answer"_s, u"Revenue rose 10%_ in March"_s);
    first.body = "secret ledger rows";
    store.add(first);
    history::Entry second = sample(u"Answer"_s, u"المخزون مستقر"_s);
    second.prompt = u"Stock analyst"_s;
    store.add(second);
    store.add(sample(u"ServiceError"_s, u"API Error: \"quota\""_s));

    const auto all = store.list(20);
    QCOMPARE(all.size(), size_t(3));
    QVERIFY(all[0].id > all[1].id && all[1].id > all[2].id);
    QVERIFY(!all[2].body); // listings leave bodies out
    QCOMPARE(store.list(2).size(), size_t(2));

    QCOMPARE(store.list(20, u"المخزون"_s).size(), size_t(1));
    QCOMPARE(store.list(20, u"stock ANALYST"_s).size(), size_t(1));
    QCOMPARE(store.list(20, u"محاسب"_s).size(), size_t(2)); // the prompt of the other two
    // LIKE's own characters are searched for as they stand.
    QCOMPARE(store.list(20, u"10%_"_s).size(), size_t(1));
    QCOMPARE(store.list(20, u"%"_s).size(), size_t(1));
    QCOMPARE(store.list(20, u"_"_s).size(), size_t(1));
    QCOMPARE(store.list(20, u"' OR 1=1 --"_s).size(), size_t(0));
}

void TestHistory::searchFindsWhatAScanFinds_data() {
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("found"); // the answers listed
    const QString revenue = u"Revenue rose 10%_ in March"_s;
    const QString cafe = u"CAFÉ sales fell"_s;
    const QString quota = u"API Error: \"quota\""_s;
    QTest::newRow("ASCII in another case") << u"REVENUE rose"_s << QStringList{revenue};
    QTest::newRow("beyond ASCII the case counts") << u"café sales"_s << QStringList{};
    QTest::newRow("beyond ASCII in its case") << u"CAFÉ sales"_s << QStringList{cafe};
    QTest::newRow("quotes") << u"\"quota\""_s << QStringList{quota};
    QTest::newRow("one quote") << u"quota\""_s << QStringList{quota};
    QTest::newRow("LIKE's characters") << u"10%_ in"_s << QStringList{revenue};
    QTest::newRow("LIKE's characters only") << u"%_ "_s << QStringList{revenue};
    QTest::newRow("the text across prompt and answer") << u"analystالمخزون"_s << QStringList{};
    QTest::newRow("in the prompt") << u"تحليل المخز"_s << QStringList{u"المخزون مستقر"_s};
    QTest::newRow("two letters") << u"ال"_s << QStringList{u"المخزون مستقر"_s};
    QTest::newRow("one letter") << u"M"_s << QStringList{revenue};
}

// The index narrows, LIKE decides: a search lists what a scan of every ask lists.
void TestHistory::searchFindsWhatAScanFinds() {
    QFETCH(QString, search);
    QFETCH(QStringList, found);
    QTemporaryDir dir;
    history::Store store(dir.filePath(u"search.sqlite"_s));
    store.add(sample(u"Answer"_s, u"Revenue rose 10%_ in March"_s));
    history::Entry stock = sample(u"Answer"_s, u"المخزون مستقر"_s);
    stock.prompt = u"تحليل المخزون analyst"_s;
    store.add(stock);
    store.add(sample(u"ServiceError"_s, u"API Error: \"quota\""_s));
    store.add(sample(u"Answer"_s, u"CAFÉ sales fell"_s));
    QStringList answers;
    for (const history::Entry& e : store.list(20, search))
        answers << e.answer;
    answers.sort();
    found.sort();
    QCOMPARE(answers, found);
}

// The index holds exactly the asks there are: those written before the file had one, those added,
// removed and cleared since.
void TestHistory::searchIndexKeepsInStep() {
    const QString path = QDir(dir_.path()).filePath(u"index.sqlite"_s);
    const qint64 first = history::Store(path).add(sample(u"Answer"_s, u"first answer"_s));
    // A file as a program without the index left it, with an ask written then.
    QVERIFY(execute(path, {u"DROP TRIGGER asks_search_insert"_s, u"DROP TRIGGER asks_search_delete"_s,
                           u"DROP TRIGGER asks_search_update"_s, u"DROP TABLE asks_search"_s}));
    QVERIFY(execute(path,
                    {u"INSERT INTO asks(asked_at, kind, outcome, answer) "
                     u"VALUES ('2026-01-01T00:00:00.000Z', 'Trial Balance', 'Answer', 'second answer')"_s}));

    history::Store store(path);
    const std::set<qint64> both = listed(store, u"answer"_s);
    QCOMPARE(both.size(), size_t(2));
    QCOMPARE(indexed(path, u"answer"_s), both);
    QCOMPARE(listed(store, u"second answer"_s).size(), size_t(1));

    const qint64 third = store.add(sample(u"Answer"_s, u"third answer"_s));
    QVERIFY(store.remove(first));
    QCOMPARE(indexed(path, u"answer"_s), listed(store, u"answer"_s));
    QVERIFY(listed(store, u"answer"_s).count(third));

    store.clear();
    QVERIFY(indexed(path, u"answer"_s).empty());
    const qint64 fourth = store.add(sample(u"Answer"_s, u"fourth answer"_s));
    QCOMPARE(indexed(path, u"answer"_s), std::set<qint64>{fourth});
    // The clear left the index kept up: a removal still takes the ask out of it.
    QVERIFY(store.remove(fourth));
    QVERIFY(indexed(path, u"answer"_s).empty());
}

void TestHistory::removeAndClear() {
    const QString path = QDir(dir_.path()).filePath(u"remove.sqlite"_s);
    history::Store store(path);
    const qint64 a = store.add(sample(u"Answer"_s, u"a"_s));
    const qint64 b = store.add(sample(u"Answer"_s, u"b"_s));
    QVERIFY(store.remove(a));
    QVERIFY(!store.remove(a));
    QVERIFY(!store.find(a));
    QVERIFY(store.find(b));
    store.clear();
    QVERIFY(store.list(20).empty());
    // A new entry never takes a removed entry's number: a printed report keeps pointing at nothing
    // rather than at another ask.
    QVERIFY(store.add(sample(u"Answer"_s, u"c"_s)) > b);
}

void TestHistory::noCredentials_data() {
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("kept");
    QTest::newRow("server path") << u"ledger.example/3051:/srv/ledger.fdb"_s
                                 << u"ledger.example/3051:/srv/ledger.fdb"_s;
    QTest::newRow("local file") << u"/home/a/demo.fdb"_s << u"/home/a/demo.fdb"_s;
    QTest::newRow("user and password")
        << u"SYSDBA:masterkey@ledger.example:/srv/ledger.fdb"_s << u"ledger.example:/srv/ledger.fdb"_s;
    QTest::newRow("url") << u"inet://SYSDBA:masterkey@ledger.example/srv/ledger.fdb"_s
                         << u"inet://ledger.example/srv/ledger.fdb"_s;
    QTest::newRow("an @ in the path") << u"ledger.example:/srv/a@b.fdb"_s << u"ledger.example:/srv/a@b.fdb"_s;
}

void TestHistory::noCredentials() {
    QFETCH(QString, database);
    QFETCH(QString, kept);
    QCOMPARE(history::withoutCredentials(database), kept);
    // What the store writes, whoever builds the entry.
    const QString path = QDir(dir_.path()).filePath(u"credentials.sqlite"_s);
    history::Store store(path);
    history::Entry e = sample(u"Answer"_s, u"x"_s);
    e.database = database;
    QCOMPARE(store.find(store.add(e))->database, kept);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("masterkey"));
}

void TestHistory::concurrentWriters() {
    const QString path = QDir(dir_.path()).filePath(u"shared.sqlite"_s);
    constexpr int kEach = 150;
    QProcess one;
    QProcess two;
    for (auto [process, tag] : {std::pair{&one, "one"}, std::pair{&two, "two"}})
        process->start(QCoreApplication::applicationFilePath(),
                       {u"--write-history"_s, path, QString::number(kEach), QString::fromLatin1(tag)});
    // This process writes too, while the others do.
    history::Store store(path);
    QVERIFY(QFile::exists(path + u"-wal"_s)); // readers never wait for a writer
    for (int i = 0; i < kEach; ++i)
        store.add(sample(u"Answer"_s, u"three %1"_s.arg(i)));
    for (QProcess* process : {&one, &two}) {
        QVERIFY(process->waitForFinished(60000));
        QCOMPARE(process->readAllStandardError(), QByteArray());
        QCOMPARE(process->exitCode(), 0);
    }
    const auto all = store.list(10 * kEach);
    QCOMPARE(all.size(), size_t(3 * kEach));
    std::set<QString> answers;
    for (const auto& e : all)
        answers.insert(e.answer);
    QCOMPARE(answers.size(), size_t(3 * kEach));
    QVERIFY(answers.count(u"one %1"_s.arg(kEach - 1)) && answers.count(u"two 0"_s));
}

void TestHistory::damagedFileIsMovedAside() {
    const QString path = QDir(dir_.path()).filePath(u"damaged.sqlite"_s);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(8192, '\x5a'));
    }
    history::Store store(path);
    QVERIFY(store.notice().contains(path));
    QVERIFY(store.notice().contains(u"moved to"_s));
    QVERIFY(store.add(sample(u"Answer"_s, u"after"_s)) > 0);
    QCOMPARE(store.list(20).size(), size_t(1));
    const QStringList aside = QDir(dir_.path()).entryList({u"damaged.sqlite.damaged-*"_s});
    QCOMPARE(aside.size(), 1);
    QFile moved(QDir(dir_.path()).filePath(aside.front()));
    QVERIFY(moved.open(QIODevice::ReadOnly));
    QCOMPARE(moved.readAll(), QByteArray(8192, '\x5a')); // kept as it was, for whoever wants to look

    // A sound file opens without a notice.
    history::Store again(path);
    QVERIFY(again.notice().isEmpty());
    QCOMPARE(again.list(20).size(), size_t(1));
}

void TestHistory::unwritableFolderIsAnError() {
    const QString blocker = QDir(dir_.path()).filePath(u"a-file"_s);
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY_THROWS_EXCEPTION(history::Error, history::Store(blocker + u"/history.sqlite"_s));
}

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 5 && args[1] == u"--write-history"_s)
        return writeEntries(args[2], args[3].toInt(), args[4]);
    TestHistory test;
    return QTest::qExec(&test, argc, argv);
}

// The file keeps kinds, forms and outcomes as text; what earlier runs wrote there (a --kind typed in
// another letter case, a window with no kind chosen, no form) reads back as the values they meant.
void TestHistory::keptTextsReadAsValues_data() {
    QTest::addColumn<QString>("kindText");
    QTest::addColumn<QString>("formText");
    QTest::addColumn<QString>("outcomeText");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("form"); // -1: none
    QTest::addColumn<int>("outcome");
    const auto tb = static_cast<int>(app::ReportKind::TrialBalance);
    const auto st = static_cast<int>(app::ReportKind::StockTransactions);
    const auto rows = static_cast<int>(app::RequestForm::Rows);
    const auto summary = static_cast<int>(app::RequestForm::Summary);
    QTest::newRow("as the window lists it") << u"Trial Balance"_s << u"rows"_s << u"Answer"_s << tb << rows
                                            << static_cast<int>(app::OutcomeKind::Answer);
    QTest::newRow("typed in lower case") << u"trial balance"_s << u"summary"_s << u"OverBudget"_s << tb
                                         << summary << static_cast<int>(app::OutcomeKind::OverBudget);
    QTest::newRow("typed in capitals") << u"STOCK TRANSACTIONS"_s << u""_s << u"NotSent"_s << st << -1
                                       << static_cast<int>(app::OutcomeKind::NotSent);
    QTest::newRow("no kind chosen reads stock") << u""_s << u"rows"_s << u"Cancelled"_s << st << rows
                                                << static_cast<int>(app::OutcomeKind::Cancelled);
    QTest::newRow("an outcome edited by hand is no answer")
        << u"Stock Transactions"_s << u"rows"_s << u"Great"_s << st << rows
        << static_cast<int>(app::OutcomeKind::Failure);
}

void TestHistory::keptTextsReadAsValues() {
    QFETCH(QString, kindText);
    QFETCH(QString, formText);
    QFETCH(QString, outcomeText);
    QFETCH(int, kind);
    QFETCH(int, form);
    QFETCH(int, outcome);
    const QString path = QDir(dir_.path()).filePath(u"kept-%1.sqlite"_s.arg(QTest::currentDataTag()));
    history::Store store(path);
    const qint64 id = store.add(sample(u"Answer"_s, u"x"_s));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"earlier"_s);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        q.prepare(u"UPDATE asks SET kind = ?, form = ?, outcome = ? WHERE id = ?"_s);
        q.addBindValue(kindText);
        q.addBindValue(formText);
        q.addBindValue(outcomeText);
        q.addBindValue(id);
        QVERIFY(q.exec());
        db.close();
    }
    QSqlDatabase::removeDatabase(u"earlier"_s);
    const std::optional<history::Entry> back = store.find(id);
    QVERIFY(back);
    QCOMPARE(static_cast<int>(back->kind), kind);
    QCOMPARE(back->form ? static_cast<int>(*back->form) : -1, form);
    QCOMPARE(static_cast<int>(back->outcome), outcome);
}

#include "test_history.moc"
