#pragma once

#include "app/ask/values.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>
#include <stdexcept>
#include <vector>

namespace history {

// A history file that could not be opened, read or written; the text says which and why.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A figure of an answer as the figure check left it: where it stands, as written, and what it matched.
struct RecordedFigure {
    qsizetype start = 0; // in UTF-16 units of the answer
    qsizetype length = 0;
    QString text;
    bool found = false;
    QString match; // empty when not found

    friend bool operator==(const RecordedFigure&, const RecordedFigure&) = default;
};

// One ask as the history keeps it. Never holds a secret: no key, no database password.
struct Entry {
    qint64 id = 0;
    QDateTime askedAt; // UTC
    app::ReportKind kind = app::ReportKind::TrialBalance;
    QDate from;
    QDate to;
    QString language; // "english" or "arabic"
    QString prompt;   // the role prompt sent; an image question's question
    QString database; // the ledger database string, credentials taken out
    std::optional<qint64> rows;
    std::optional<qint64> rowsInRange;
    std::optional<app::RequestForm> form; // none when nothing was built
    std::optional<qint64> bytes;
    std::optional<qint64> tokens;
    bool tokensEstimated = false;
    std::optional<qint64> usagePromptTokens; // what the service said it used, when it said
    std::optional<qint64> usageCompletionTokens;
    QString model;
    QString serviceHost;
    QString bodySha256; // lowercase hex of the exact body; empty when none was built
    app::OutcomeKind outcome = app::OutcomeKind::NotSent;
    QString answer; // the text the ask printed
    std::optional<QString> figureCheck;
    // Each figure the check read, in reading order; none for an ask recorded before figures were kept
    // or without a check.
    std::optional<std::vector<RecordedFigure>> figures;
    QString pictureSha256;          // an image question's picture (never the picture itself); empty otherwise
    std::optional<QByteArray> body; // only when request bodies are kept

    // The first 16 hex digits of the body's SHA-256: what reports and listings show.
    [[nodiscard]] QString shortHash() const { return bodySha256.left(16); }
    // When it was asked, in local time with its offset from UTC: 2026-12-01T08:30:05+02:00.
    [[nodiscard]] QString askedAtText() const;
};

// How the file and listings name an outcome: "Answer", "ServiceError", "OverBudget", ...
[[nodiscard]] QString outcomeName(app::OutcomeKind outcome);

// Lowercase hex SHA-256 of `body`.
[[nodiscard]] QString sha256Hex(const QByteArray& body);

// `database` with any user name and password before an '@' taken out.
[[nodiscard]] QString withoutCredentials(const QString& database);

// history.sqlite in the user's data folder.
[[nodiscard]] QString defaultPath();

// A history file as the settings name it: "~" and "~/..." stand for the home folder, as users write
// them; anything else as it stands.
[[nodiscard]] QString expandedPath(const QString& path);

// One open history file. Each Store has its own connection and is used on the thread that opened it;
// the window and a command-line run may write the same file at once (write-ahead log, busy time-out).
class Store {
public:
    // Opens `path`, creating it and its folder when missing. A file that is not a readable history is
    // moved aside and a new one started; notice() then says where it went. The file and its log are
    // the user's alone (0600), wider permissions are tightened, and folders made for it are 0700: it
    // may hold the ledger's rows. Throws Error.
    explicit Store(const QString& path);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    [[nodiscard]] const QString& path() const { return path_; }
    // Empty unless a damaged file was moved aside when this Store opened.
    [[nodiscard]] const QString& notice() const { return notice_; }

    // Adds `entry` (its id is ignored) and returns the new id. Throws Error.
    qint64 add(const Entry& entry);
    // The newest `limit` entries first, bodies left out; `search` narrows to entries whose prompt or
    // answer holds it. Throws Error.
    [[nodiscard]] std::vector<Entry> list(qint64 limit, const QString& search = {}) const;
    // The entry with `id`, body included. Throws Error.
    [[nodiscard]] std::optional<Entry> find(qint64 id) const;
    // Sets the figure check's text and figures of an entry. Throws Error.
    void setFigureCheck(qint64 id, const QString& text, const std::vector<RecordedFigure>& figures = {});
    // Puts back an entry that was removed, with its id, as it was. Throws Error.
    void restore(const Entry& entry);
    // Returns whether there was such an entry. Throws Error.
    bool remove(qint64 id);
    // Removes every entry. Throws Error.
    void clear();

private:
    void openFile();
    qint64 insert(const Entry& entry, bool withId);
    QString path_;
    QString connection_;
    QString notice_;
    bool searchIndex_ = false; // searches are narrowed by the file's text index
};

} // namespace history
