#include "app/history/history.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace history {
namespace {

// 2: the figures of the check and an image question's picture hash.
constexpr int kSchemaVersion = 2;

// A busy file is waited for this long before a write gives up: the window and a scheduled run may
// write at the same moment, and each write is short.
constexpr char kConnectOptions[] = "QSQLITE_BUSY_TIMEOUT=10000";

constexpr char kCreate[] = R"(CREATE TABLE IF NOT EXISTS asks(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  asked_at TEXT NOT NULL,
  kind TEXT NOT NULL,
  range_from TEXT,
  range_to TEXT,
  language TEXT,
  prompt TEXT,
  database TEXT,
  rows INTEGER,
  rows_in_range INTEGER,
  form TEXT,
  bytes INTEGER,
  tokens INTEGER,
  tokens_estimated INTEGER NOT NULL DEFAULT 0,
  usage_prompt_tokens INTEGER,
  usage_completion_tokens INTEGER,
  model TEXT,
  service_host TEXT,
  body_sha256 TEXT,
  outcome TEXT NOT NULL,
  answer TEXT,
  figure_check TEXT,
  body BLOB,
  figures TEXT,
  picture_sha256 TEXT))";

// What each version added to the one before, in order.
struct Upgrade {
    int version;
    const char* statement;
};
constexpr Upgrade kUpgrades[] = {
    {2, "ALTER TABLE asks ADD COLUMN figures TEXT"},
    {2, "ALTER TABLE asks ADD COLUMN picture_sha256 TEXT"},
};

constexpr char kColumns[] =
    "id, asked_at, kind, range_from, range_to, language, prompt, database, rows, rows_in_range, form, "
    "bytes, tokens, tokens_estimated, usage_prompt_tokens, usage_completion_tokens, model, service_host, "
    "body_sha256, outcome, answer, figure_check, figures, picture_sha256";
constexpr int kBodyColumn = 24;

// SQLite's primary result codes for a file that is not a database or whose pages are broken.
bool isDamaged(const QSqlError& error) {
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    return ok && (code == 11 || code == 26);
}

class Damaged : public Error {
public:
    using Error::Error;
};

[[noreturn]] void fail(const QString& what, const QSqlError& error) {
    const std::string text = (what + QStringLiteral(": ") + error.text()).toStdString();
    if (isDamaged(error))
        throw Damaged(text);
    throw Error(text);
}

QVariant optional(const std::optional<qint64>& value) {
    return value ? QVariant(*value) : QVariant(QMetaType(QMetaType::LongLong));
}

QVariant text(const QString& value) {
    return value.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(value);
}

std::optional<qint64> optionalInt(const QVariant& value) {
    if (value.isNull())
        return std::nullopt;
    return value.toLongLong();
}

QVariant isoDate(const QDate& date) {
    return date.isValid() ? QVariant(date.toString(Qt::ISODate)) : QVariant(QMetaType(QMetaType::QString));
}

// The file keeps kinds, forms and outcomes as text, so that it reads plainly in any SQLite tool.
QString formText(const std::optional<app::RequestForm>& form) {
    if (!form)
        return {};
    return *form == app::RequestForm::Summary ? QStringLiteral("summary") : QStringLiteral("rows");
}

std::optional<app::RequestForm> formFrom(const QString& text) {
    if (text == QLatin1String("summary"))
        return app::RequestForm::Summary;
    if (text == QLatin1String("rows"))
        return app::RequestForm::Rows;
    return std::nullopt;
}

app::OutcomeKind outcomeFrom(const QString& text) {
    for (const app::OutcomeKind outcome : app::kOutcomeKinds)
        if (outcomeName(outcome) == text)
            return outcome;
    // Only a file edited by hand names another: it is no answer.
    return app::OutcomeKind::Failure;
}

// The figures as a JSON array, one object per figure; readable in any SQLite tool.
QString figuresText(const std::optional<std::vector<RecordedFigure>>& figures) {
    if (!figures)
        return {};
    QJsonArray array;
    for (const RecordedFigure& f : *figures)
        array.append(QJsonObject{{QStringLiteral("start"), f.start},
                                 {QStringLiteral("length"), f.length},
                                 {QStringLiteral("text"), f.text},
                                 {QStringLiteral("found"), f.found},
                                 {QStringLiteral("match"), f.match}});
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// None for an entry without figures, and for a value that is not the array this program writes:
// a check that cannot be read back is no check, rather than a wrong one.
std::optional<std::vector<RecordedFigure>> figuresFrom(const QVariant& value) {
    if (value.isNull())
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(value.toString().toUtf8());
    if (!document.isArray())
        return std::nullopt;
    std::vector<RecordedFigure> figures;
    for (const QJsonValue& item : document.array()) {
        const QJsonObject o = item.toObject();
        RecordedFigure f;
        f.start = o.value(QStringLiteral("start")).toInteger(-1);
        f.length = o.value(QStringLiteral("length")).toInteger(-1);
        f.text = o.value(QStringLiteral("text")).toString();
        f.found = o.value(QStringLiteral("found")).toBool();
        f.match = o.value(QStringLiteral("match")).toString();
        if (f.start < 0 || f.length < 0 || f.text.isEmpty() || !o.value(QStringLiteral("found")).isBool())
            return std::nullopt;
        figures.push_back(std::move(f));
    }
    return figures;
}

// Earlier command-line runs kept --kind as typed, and a window with no kind chosen kept none; both
// read what the text names in any letter case, and stock movements otherwise.
app::ReportKind kindFrom(const QString& text) {
    if (text == app::reportKindName(app::ReportKind::ImageQuestion))
        return app::ReportKind::ImageQuestion;
    return app::reportKindNamed(text, Qt::CaseInsensitive).value_or(app::ReportKind::StockTransactions);
}

Entry entryFrom(const QSqlQuery& q) {
    Entry e;
    e.id = q.value(0).toLongLong();
    e.askedAt = QDateTime::fromString(q.value(1).toString(), Qt::ISODateWithMs);
    e.kind = kindFrom(q.value(2).toString());
    e.from = QDate::fromString(q.value(3).toString(), Qt::ISODate);
    e.to = QDate::fromString(q.value(4).toString(), Qt::ISODate);
    e.language = q.value(5).toString();
    e.prompt = q.value(6).toString();
    e.database = q.value(7).toString();
    e.rows = optionalInt(q.value(8));
    e.rowsInRange = optionalInt(q.value(9));
    e.form = formFrom(q.value(10).toString());
    e.bytes = optionalInt(q.value(11));
    e.tokens = optionalInt(q.value(12));
    e.tokensEstimated = q.value(13).toInt() != 0;
    e.usagePromptTokens = optionalInt(q.value(14));
    e.usageCompletionTokens = optionalInt(q.value(15));
    e.model = q.value(16).toString();
    e.serviceHost = q.value(17).toString();
    e.bodySha256 = q.value(18).toString();
    e.outcome = outcomeFrom(q.value(19).toString());
    e.answer = q.value(20).toString();
    if (!q.value(21).isNull())
        e.figureCheck = q.value(21).toString();
    e.figures = figuresFrom(q.value(22));
    e.pictureSha256 = q.value(23).toString();
    return e;
}

QString uniqueConnectionName() {
    static std::atomic<unsigned long long> next{0};
    return QStringLiteral("history-%1").arg(next.fetch_add(1));
}

// LIKE's own characters in a search text match only themselves.
QString likePattern(const QString& search) {
    QString escaped = search;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('%'), QLatin1String("\\%"));
    escaped.replace(QLatin1Char('_'), QLatin1String("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

// Makes the missing folders of `folder`, each readable by the user only: the history may hold the
// ledger's rows. Folders that exist are the user's own choice and are left as they are.
void makePrivateFolders(const QString& folder) {
    QStringList missing;
    QFileInfo at(folder);
    while (!at.exists() && !at.isRoot() && !at.absoluteFilePath().isEmpty()) {
        missing.prepend(at.absoluteFilePath());
        at = QFileInfo(at.absolutePath());
    }
    for (const QString& dir : missing)
        if (::mkdir(QFile::encodeName(dir).constData(), 0700) != 0 && errno != EEXIST)
            throw Error(QStringLiteral("The folder %1 for the history could not be made: %2")
                            .arg(dir, QString::fromLocal8Bit(std::strerror(errno)))
                            .toStdString());
}

// Takes group and other permissions off a file or folder that has any.
void tighten(const QString& path, mode_t keep) {
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    if (::stat(name.constData(), &st) == 0 && (st.st_mode & 077) != 0)
        (void)::chmod(name.constData(), st.st_mode & keep);
}

// The history file, its log and shared-memory index, readable by the user only. SQLite gives the log
// and index the permissions of the file, so a file created here first gets them right from the start.
void keepPrivate(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    for (const char* suffix : {"", "-wal", "-shm"})
        tighten(path + QLatin1String(suffix), 0700);
}

constexpr char kSearchDeleteTrigger[] =
    "CREATE TRIGGER IF NOT EXISTS asks_search_delete AFTER DELETE ON asks BEGIN "
    "INSERT INTO asks_search(asks_search, rowid, prompt, answer) "
    "VALUES ('delete', old.id, old.prompt, old.answer); END";

// A search over a long history without reading every answer: an FTS5 trigram index of prompt and answer
// (https://sqlite.org/fts5.html#the_trigram_tokenizer), kept by triggers, narrows the rows to those
// holding the text in any letter case; LIKE still decides, so a search finds what a scan finds. It is
// made in one transaction with the asks already there, so a file has all of it or none, whichever
// program wrote the asks. Without it (an SQLite without FTS5, a file another process keeps busy) searches
// scan as before. Returns whether the index is there.
bool ensureSearchIndex(const QSqlDatabase& db) {
    const auto complete = [&db] {
        QSqlQuery q(db);
        return q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name IN ('asks_search', "
                                     "'asks_search_insert', 'asks_search_delete', 'asks_search_update')")) &&
               q.next() && q.value(0).toInt() == 4;
    };
    if (complete())
        return true;
    static constexpr std::array kSchema{
        "CREATE VIRTUAL TABLE IF NOT EXISTS asks_search USING fts5(prompt, answer, content='asks', "
        "content_rowid='id', tokenize='trigram case_sensitive 0')",
        "CREATE TRIGGER IF NOT EXISTS asks_search_insert AFTER INSERT ON asks BEGIN "
        "INSERT INTO asks_search(rowid, prompt, answer) VALUES (new.id, new.prompt, new.answer); END",
        kSearchDeleteTrigger,
        "CREATE TRIGGER IF NOT EXISTS asks_search_update AFTER UPDATE OF prompt, answer ON asks BEGIN "
        "INSERT INTO asks_search(asks_search, rowid, prompt, answer) "
        "VALUES ('delete', old.id, old.prompt, old.answer); "
        "INSERT INTO asks_search(rowid, prompt, answer) VALUES (new.id, new.prompt, new.answer); END",
        // Whatever was indexed before, the index now holds exactly the asks there are.
        "INSERT INTO asks_search(asks_search) VALUES ('rebuild')",
    };
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return false;
    bool made = complete(); // another process may have made it meanwhile
    if (!made) {
        made = true;
        for (const char* statement : kSchema)
            made = made && q.exec(QString::fromLatin1(statement));
    }
    if (made && q.exec(QStringLiteral("COMMIT")))
        return true;
    q.exec(QStringLiteral("ROLLBACK"));
    return false;
}

} // namespace

QString outcomeName(app::OutcomeKind outcome) {
    using Kind = app::OutcomeKind;
    switch (outcome) {
    case Kind::Answer:
        return QStringLiteral("Answer");
    case Kind::ServiceError:
        return QStringLiteral("ServiceError");
    case Kind::ParseCrash:
        return QStringLiteral("ParseCrash");
    case Kind::Fallback:
        return QStringLiteral("Fallback");
    case Kind::HttpStatus:
        return QStringLiteral("HttpStatus");
    case Kind::Failure:
        return QStringLiteral("Failure");
    case Kind::Cancelled:
        return QStringLiteral("Cancelled");
    case Kind::DryRun:
        return QStringLiteral("DryRun");
    case Kind::NotSent:
        return QStringLiteral("NotSent");
    case Kind::OverBudget:
        return QStringLiteral("OverBudget");
    }
    return {};
}

QString Entry::askedAtText() const {
    const QDateTime local = askedAt.toLocalTime();
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

QString sha256Hex(const QByteArray& body) {
    // OpenSSL's SHA-256 uses the processor's SHA instructions: the body of a big month is hashed in
    // a few milliseconds, where Qt's portable one takes a tenth of a second.
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(body.constData(), static_cast<std::size_t>(body.size()), digest.data(), &length,
                   EVP_sha256(), nullptr) != 1)
        return QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest.data()), static_cast<qsizetype>(length)).toHex());
}

QString withoutCredentials(const QString& database) {
    // "user:password@host:path" and "scheme://user:password@host/path": the part before the host's '@'.
    static const QRegularExpression kUserInfo(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*://)?[^/@]*@"));
    QString out = database;
    const QRegularExpressionMatch m = kUserInfo.match(out);
    if (m.hasMatch())
        out.replace(0, m.capturedLength(), m.captured(1));
    return out;
}

QString defaultPath() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/.local/share/Zelmora");
    return dir + QStringLiteral("/history.sqlite");
}

QString expandedPath(const QString& path) {
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

Store::Store(const QString& path)
    : path_(expandedPath(path))
    , connection_(uniqueConnectionName()) {
    const QString folder = QFileInfo(path_).absolutePath();
    makePrivateFolders(folder);
    // The program's own data folder is tightened too: earlier versions made it readable by all.
    if (folder == QFileInfo(defaultPath()).absolutePath())
        tighten(folder, 0700);
    keepPrivate(path_);
    try {
        openFile();
    } catch (const Damaged& e) {
        QSqlDatabase::database(connection_, false).close();
        const QString aside = path_ + QStringLiteral(".damaged-") +
                              QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
        if (!QFile::rename(path_, aside)) {
            QSqlDatabase::removeDatabase(connection_);
            throw Error(QStringLiteral("The history file %1 is damaged and could not be moved aside (%2)")
                            .arg(path_, QString::fromStdString(e.what()))
                            .toStdString());
        }
        // The log and index of the damaged file belong to it, not to the new one.
        for (const char* suffix : {"-wal", "-shm"})
            if (QFile::exists(path_ + QLatin1String(suffix)))
                QFile::rename(path_ + QLatin1String(suffix), aside + QLatin1String(suffix));
        keepPrivate(path_);
        notice_ = QStringLiteral("The history file %1 could not be read; it was moved to %2 and a new one "
                                 "started.")
                      .arg(path_, aside);
        openFile();
    }
}

Store::~Store() {
    {
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection_);
}

void Store::openFile() {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!db.isValid()) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
        if (!db.isValid())
            throw Error("The history needs Qt's SQLite driver (libqt6sql6-sqlite), which is not installed");
    }
    db.setDatabaseName(path_);
    db.setConnectOptions(QString::fromLatin1(kConnectOptions));
    if (!db.open())
        fail(QStringLiteral("The history file %1 could not be opened").arg(path_), db.lastError());
    QSqlQuery q(db);
    const QString what = QStringLiteral("The history file %1 could not be read").arg(path_);
    if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
        fail(what, q.lastError());
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
        fail(what, q.lastError());
    const int version = q.value(0).toInt();
    if (version > kSchemaVersion)
        throw Error(
            (what + QStringLiteral(": it was written by a newer version of the program")).toStdString());
    if (version == 0) {
        if (!q.exec(QString::fromLatin1(kCreate)))
            fail(what, q.lastError());
    } else if (version < kSchemaVersion) {
        // One transaction, so that another writer never sees half an upgrade and two never both make it.
        if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
            fail(what, q.lastError());
        if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
            fail(what, q.lastError());
        const int now = q.value(0).toInt();
        for (const Upgrade& upgrade : kUpgrades)
            if (upgrade.version > now && !q.exec(QString::fromLatin1(upgrade.statement))) {
                const QSqlError error = q.lastError();
                q.exec(QStringLiteral("ROLLBACK"));
                fail(what, error);
            }
        if (!q.exec(QStringLiteral("PRAGMA user_version=%1").arg(kSchemaVersion)) ||
            !q.exec(QStringLiteral("COMMIT")))
            fail(what, q.lastError());
    }
    if (version == 0 && !q.exec(QStringLiteral("PRAGMA user_version=%1").arg(kSchemaVersion)))
        fail(what, q.lastError());
    searchIndex_ = ensureSearchIndex(db);
}

qint64 Store::add(const Entry& e) {
    return insert(e, false);
}

void Store::restore(const Entry& e) {
    (void)insert(e, true);
}

qint64 Store::insert(const Entry& e, bool withId) {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(
        QStringLiteral("INSERT INTO asks(%1asked_at, kind, range_from, range_to, language, prompt, database, "
                       "rows, rows_in_range, form, bytes, tokens, tokens_estimated, usage_prompt_tokens, "
                       "usage_completion_tokens, model, service_host, body_sha256, outcome, answer, "
                       "figure_check, figures, picture_sha256, body) "
                       "VALUES(%2?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
            .arg(withId ? QStringLiteral("id, ") : QString(), withId ? QStringLiteral("?, ") : QString()));
    if (withId)
        q.addBindValue(e.id);
    q.addBindValue(e.askedAt.toUTC().toString(Qt::ISODateWithMs));
    q.addBindValue(app::reportKindName(e.kind));
    q.addBindValue(isoDate(e.from));
    q.addBindValue(isoDate(e.to));
    q.addBindValue(text(e.language));
    q.addBindValue(text(e.prompt));
    q.addBindValue(text(withoutCredentials(e.database)));
    q.addBindValue(optional(e.rows));
    q.addBindValue(optional(e.rowsInRange));
    q.addBindValue(text(formText(e.form)));
    q.addBindValue(optional(e.bytes));
    q.addBindValue(optional(e.tokens));
    q.addBindValue(e.tokensEstimated ? 1 : 0);
    q.addBindValue(optional(e.usagePromptTokens));
    q.addBindValue(optional(e.usageCompletionTokens));
    q.addBindValue(text(e.model));
    q.addBindValue(text(e.serviceHost));
    q.addBindValue(text(e.bodySha256));
    q.addBindValue(outcomeName(e.outcome));
    q.addBindValue(text(e.answer));
    q.addBindValue(e.figureCheck ? QVariant(*e.figureCheck) : QVariant(QMetaType(QMetaType::QString)));
    q.addBindValue(text(figuresText(e.figures)));
    q.addBindValue(text(e.pictureSha256));
    q.addBindValue(e.body ? QVariant(*e.body) : QVariant(QMetaType(QMetaType::QByteArray)));
    if (!q.exec())
        fail(QStringLiteral("The ask could not be written to the history file %1").arg(path_), q.lastError());
    return q.lastInsertId().toLongLong();
}

std::vector<Entry> Store::list(qint64 limit, const QString& search) const {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    QString sql = QStringLiteral("SELECT %1 FROM asks").arg(QLatin1String(kColumns));
    // The index has nothing to narrow with under three characters.
    const bool indexed = searchIndex_ && search.toUcs4().size() >= 3;
    if (indexed)
        sql += QStringLiteral(" WHERE id IN (SELECT rowid FROM asks_search WHERE asks_search MATCH ?) AND");
    else if (!search.isEmpty())
        sql += QStringLiteral(" WHERE");
    if (!search.isEmpty())
        sql += QStringLiteral(" (prompt LIKE ? ESCAPE '\\' OR answer LIKE ? ESCAPE '\\')");
    sql += QStringLiteral(" ORDER BY id DESC LIMIT ?");
    q.prepare(sql);
    if (indexed) // one phrase: the text as it stands, its quotes doubled
        q.addBindValue(QLatin1Char('"') + QString(search).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
                       QLatin1Char('"'));
    if (!search.isEmpty()) {
        q.addBindValue(likePattern(search));
        q.addBindValue(likePattern(search));
    }
    q.addBindValue(limit);
    if (!q.exec())
        fail(QStringLiteral("The history file %1 could not be read").arg(path_), q.lastError());
    std::vector<Entry> entries;
    while (q.next())
        entries.push_back(entryFrom(q));
    return entries;
}

std::optional<Entry> Store::find(qint64 id) const {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(QStringLiteral("SELECT %1, body FROM asks WHERE id = ?").arg(QLatin1String(kColumns)));
    q.addBindValue(id);
    if (!q.exec())
        fail(QStringLiteral("The history file %1 could not be read").arg(path_), q.lastError());
    if (!q.next())
        return std::nullopt;
    Entry e = entryFrom(q);
    if (!q.value(kBodyColumn).isNull())
        e.body = q.value(kBodyColumn).toByteArray();
    return e;
}

void Store::setFigureCheck(qint64 id, const QString& check, const std::vector<RecordedFigure>& figures) {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(QStringLiteral("UPDATE asks SET figure_check = ?, figures = ? WHERE id = ?"));
    q.addBindValue(check);
    q.addBindValue(text(figuresText(figures)));
    q.addBindValue(id);
    if (!q.exec())
        fail(QStringLiteral("The history file %1 could not be written").arg(path_), q.lastError());
}

bool Store::remove(qint64 id) {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(QStringLiteral("DELETE FROM asks WHERE id = ?"));
    q.addBindValue(id);
    if (!q.exec())
        fail(QStringLiteral("The history file %1 could not be written").arg(path_), q.lastError());
    return q.numRowsAffected() > 0;
}

void Store::clear() {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    // The search index is emptied at once, not ask by ask through its trigger, which reads every answer
    // again: half a minute over 100,000 asks.
    const auto emptied = [&q, this] {
        if (!searchIndex_)
            return q.exec(QStringLiteral("DELETE FROM asks"));
        return q.exec(QStringLiteral("BEGIN IMMEDIATE")) &&
               q.exec(QStringLiteral("DROP TRIGGER asks_search_delete")) &&
               q.exec(QStringLiteral("DELETE FROM asks")) &&
               q.exec(QStringLiteral("INSERT INTO asks_search(asks_search) VALUES ('delete-all')")) &&
               q.exec(QString::fromLatin1(kSearchDeleteTrigger)) && q.exec(QStringLiteral("COMMIT"));
    };
    if (!emptied()) {
        const QSqlError error = q.lastError();
        if (searchIndex_)
            q.exec(QStringLiteral("ROLLBACK"));
        fail(QStringLiteral("The history file %1 could not be written").arg(path_), error);
    }
}

} // namespace history
