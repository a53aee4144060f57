/*
 * Runs the program's commands without a window: runCommandLine parses the arguments with
 * QCommandLineParser, refuses bad or conflicting options, and hands over to one of runAskCommand,
 * runImage, runHistory or runShow, or answers --help and --demo-database itself. Results go to
 * standard output through writeOut, which throws OutputError when a write fails. Progress lines
 * and messages go to standard error through writeErrLine. Each command returns an exit status
 * derived from its outcome (exitStatus, withFigures). Every exception that escapes a command is
 * caught in runCommandLine, written to standard error and turned into status 1. The stop signals
 * are installed before parsing and only runAskCommand hands them a cancel action.
 */
#include "app/command_line/command_line.h"

#include "ai/chat.h"
#include "ai/image.h"
#include "app/ask/ask.h"
#include "app/ask/ask_history.h"
#include "app/ask/ask_texts.h"
#include "app/ask/settings_file.h"
#include "app/command_line/stop_signals.h"
#include "app/report/answer_report.h"
#include "demo/demo.h"

#include <QCommandLineParser>
#include <QDate>
#include <QDir>
#include <QLocale>
#include <QRegularExpression>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace app {
namespace {

// Printed byte for byte by --help. It states exit statuses and option rules that exitStatus,
// withFigures and the checks in runCommandLine carry out, so a change to either side should be
// made to the other as well.
constexpr char kHelp[] = R"(Usage:
  Nuvexa                      open the Zelmora AI window
  Nuvexa --ask --kind KIND --from YYYY-MM-DD --to YYYY-MM-DD [--language english|arabic]
         [--prompt TEXT] [--database DBSTRING] [--dry-run] [--summary]
         [--force | --max-tokens N] [--strict-figures] [--report FILE]
  Nuvexa --image FILE --question TEXT [--dry-run]
  Nuvexa --history [N]        list the last N asks (default 20)
  Nuvexa --show ID [--report FILE] [--figures]
                              print the answer of the ask ID as the ask printed it;
                              with --figures, one line per figure of its check instead:
                              the figure, found or not found, and the fact it matched
  Nuvexa --demo-database      print where the built-in demo database is kept
  Nuvexa --help

--ask runs the window's "Ask AI" path without a window:
  --kind KIND        the report kind as the window lists it, in any letter case:
                     "Trial Balance" reads ledger entries, "Stock Transactions" stock
                     movements
  --from, --to       the date range, dates of the form YYYY-MM-DD, --from not after --to
  --language         the language of the preset prompt: english (default) or arabic
  --prompt TEXT      send TEXT as the role prompt instead of the preset
  --database DB      the ledger database: a local file (opened embedded) or host:path,
                     host/port:path on a Firebird server; default: the first line of
                     openai.txt beside the program, else the built-in demo database
  --dry-run          write the exact request body to standard output and send nothing
                     (no key needed)
  --summary          send the server's per-account (stock: per category and type)
                     summary of every row of the range instead of the rows
  --force            send even when the request is over the token budget
  --max-tokens N     this run's token budget instead of contextTokens less
                     replyReserveTokens from the settings
  --strict-figures   exit with status 3 when the answer holds a figure not found in
                     the data sent

--image sends one JPEG picture and a question to the service's responses endpoint and
prints the answer text; exit status 0 for an answer, 2 for an error text (it begins with
"Error", "HTTP Status: " or "FetchXRayImage Error:"). With --dry-run the same checks run
(the key included) and the exact request body is written to standard output; nothing is sent.

Before anything is sent the request is measured: a request over the token budget is not
sent; the message gives its size, the summary's, and the options (exit status 1). When the
range holds more than 100000 rows only the first 100000 are sent, and a "Rows:" line says so.

The count line, the "Tokens: N" line and "Connecting to Zelmora API..." go to standard
error, and after an answer a line such as "Figures: 9 of 11 found in the data; not found:
18.4%, 12,400" (each figure of the answer checked against the rows or summary sent) and a
"Usage:" line with the service's token count (and the cost when prices are set); standard output
gets the text the answer box would show, followed by one line feed. On a terminal, control
characters of the answer other than line breaks and tabs are shown escaped (\x1b); redirected
output is byte for byte. --image takes a regular file of at most 20 MB.

Exit status: 0 the model's answer (or a dry run); 2 the answer reports a failure (it begins
with "API Error: ", "Parsing Crash: ", "Fallback: ", "Network Status Warning (" or
"API Execution Failed:"); 1 a failure before the exchange (database, dates, arguments,
missing key, over the token budget) or standard output that could not be written, with its message on standard
error; 3 with --strict-figures, an answer holding a figure not found in the data sent.
Every option is given at most once; anything else on the command line is a usage
error.

--report FILE (with --ask or --show) also renders the answer through result.fr3 beside the
program into FILE, as PDF, HTML or RTF by its extension (.pdf, .html, .rtf): the pages the
preview exports, with the audit line. A sealed template takes its password from
ZELMORA_TEMPLATE_PASSWORD. The exit status stays the ask's, except that a report that could not
be made is exit status 1. Nothing is rendered for a request that was not sent.

Every ask is kept in the history (see README.md). --history prints one line per ask, oldest
first, tab-separated: id, when, kind, range, rows, tokens, outcome and the first 16 hex digits
of the request body's SHA-256, the same digits the report's audit line shows.

Settings: OPENAI_API_KEY, OPENAI_BASE_URL, OPENAI_MODEL, ZELMORA_DB_USER,
ZELMORA_DB_PASSWORD, ZELMORA_DB_CODEPAGE (see README.md).
)";

// Thrown for anything wrong on the command line. runCommandLine adds the program's name and a
// pointer to --help to the message, and exits with status 1.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Standard output that could not take what was written (a full disk, a closed pipe) fails the run:
// a month-end script must not take an empty file for an answer.
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// errno is cleared first so the message names a system error only when fwrite or fflush set one,
// and says "write error" otherwise. The flush after every call makes a full disk or a closed pipe
// fail at this write, not silently at exit. A write to a closed pipe returns an error here rather
// than killing the process only because runCommandLine ignores SIGPIPE.
void writeOut(std::string_view bytes) {
    errno = 0;
    const std::size_t written = std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    if (written != bytes.size() || std::fflush(stdout) != 0 || std::ferror(stdout))
        throw OutputError(std::string("Nuvexa: standard output could not be written (") +
                          (errno != 0 ? std::strerror(errno) : "write error") + ")");
}

// Same checks as the string_view overload; the size is cast because QByteArray sizes are signed.
void writeOut(const QByteArray& bytes) {
    writeOut(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// On a terminal, the answer's control characters other than line breaks and tabs are shown escaped:
// a reply could otherwise retitle, clear or take over the terminal. Redirected output stays exact.
QString terminalSafe(const QString& text) {
    // Works on UTF-16 code units. It escapes C0 controls except LF, tab and a CR directly before
    // an LF, and also escapes DEL and the C1 range 0x80–0x9F. An ESC (0x1B) becomes the four
    // characters \x1b, and a lone CR becomes \x0d. Surrogates and other characters pass unchanged.
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // A CR counts as a line break only as part of CRLF, so a bare CR, which could overwrite
        // the line on a terminal, is escaped.
        const bool lineBreak = c == u'\n' || (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n');
        if ((c < 0x20 && !lineBreak && c != u'\t') || (c >= 0x7F && c <= 0x9F))
            out += QStringLiteral("\\x%1").arg(static_cast<unsigned>(c), 2, 16, QLatin1Char('0'));
        else
            out += QChar(c);
    }
    return out;
}

// The text the answer box would show, and one line feed.
void writeAnswer(const QString& text) {
    // The escaping applies only when standard output is a terminal; a pipe or file gets the exact
    // UTF-8 text, then one LF.
    writeOut((isatty(STDOUT_FILENO) ? terminalSafe(text) : text).toUtf8() + '\n');
}

// Flushed at once so progress lines such as "Count:" and "Tokens:" appear while the ask runs. Its
// write result is not checked, so standard error never changes an exit status.
void writeErrLine(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

// The option must be present. The pattern fixes the shape to four, two and two digits, so
// "2024-2-1" is refused before parsing. QDate then checks the calendar, so "2024-02-30" matches
// the pattern but is still refused as invalid.
QDate isoDate(const QCommandLineParser& parser, const QString& option) {
    if (!parser.isSet(option))
        throw UsageError(QStringLiteral("--%1 is required").arg(option).toStdString());
    const QString text = parser.value(option);
    static const QRegularExpression kIsoDay(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    const QDate date = kIsoDay.match(text).hasMatch() ? QDate::fromString(text, Qt::ISODate) : QDate();
    if (!date.isValid())
        throw UsageError(QStringLiteral("--%1: \"%2\" is not a date of the form YYYY-MM-DD")
                             .arg(option, text)
                             .toStdString());
    return date;
}

// 0 for what was asked for, 2 for a reply or exchange that reports a failure, 1 for a failure before
// anything was sent.
int exitStatus(AskOutcome::Kind kind) {
    using Kind = AskOutcome::Kind;
    // Cancelled counts as 2 with the failed exchanges; NotSent and OverBudget are 1, because
    // nothing left the program.
    switch (kind) {
    case Kind::Answer:
    case Kind::DryRun:
        return 0;
    case Kind::NotSent:
    case Kind::OverBudget:
        return 1;
    case Kind::ServiceError:
    case Kind::ParseCrash:
    case Kind::Fallback:
    case Kind::HttpStatus:
    case Kind::Failure:
    case Kind::Cancelled:
        return 2;
    }
    // Reached only for a value outside the listed enumerators; it is treated as a failure.
    return 2;
}

// Written only when the outcome carries a figure check; an ask with no answer to check writes no
// figures line.
void writeFiguresLine(const AskOutcome& outcome) {
    if (outcome.figures)
        writeErrLine(outcome.figures->lineWithNotFound());
}

// With --strict-figures an answer holding a figure not found in the data sent exits 3.
int withFigures(const AskOutcome& outcome, bool strict) {
    // Status 3 needs both --strict-figures and at least one figure not found. When both hold, 3
    // replaces whatever status the outcome alone would give.
    const bool notFound = outcome.figures && outcome.figures->found() < outcome.figures->total();
    return strict && notFound ? 3 : exitStatus(outcome.kind);
}

// Only an answer is 0. A refusal is 2 even when nothing was sent, although imageOutcome records
// that case as NotSent in the history.
int exitStatus(ai::ImageResult::Kind kind) {
    return kind == ai::ImageResult::Kind::Answer ? 0 : 2;
}

// A picture read once, for the request and for its hash in the history.
class PictureReadOnce final : public ai::ImageField {
public:
    // Keeps a reference to the wrapped field, so the field must outlive this object; in runImage
    // both live in the same scope.
    explicit PictureReadOnce(const ai::ImageField& field)
        : field_(field) {}
    [[nodiscard]] bool isNull() const override { return field_.isNull(); }
    // The first call reads the wrapped field and caches the bytes. The request and the history
    // hash therefore see the same bytes, and the file is read only once.
    [[nodiscard]] QByteArray bytes() const override {
        if (!bytes_)
            bytes_ = field_.bytes();
        return *bytes_;
    }
    // Empty when bytes() was never called, for example when the request was refused before the
    // picture was read.
    [[nodiscard]] QString sha256() const { return bytes_ ? history::sha256Hex(*bytes_) : QString(); }

private:
    const ai::ImageField& field_;
    // Mutable so the const bytes() can fill the cache.
    mutable std::optional<QByteArray> bytes_;
};

// How an image question ended, as the history names it. A refusal before anything was built is not
// sent; one after the exchange is a reply without an answer.
OutcomeKind imageOutcome(const ai::ImageResult& result, bool sent) {
    using Kind = ai::ImageResult::Kind;
    // A refusal maps by when it happened: before the exchange (sent false) it is NotSent; after
    // it, it is a Fallback.
    switch (result.kind) {
    case Kind::Answer:
        return OutcomeKind::Answer;
    case Kind::Refused:
        return sent ? OutcomeKind::Fallback : OutcomeKind::NotSent;
    case Kind::HttpStatus:
        return OutcomeKind::HttpStatus;
    case Kind::Failure:
        return OutcomeKind::Failure;
    case Kind::Cancelled:
        return OutcomeKind::Cancelled;
    }
    // Reached only for a value outside the listed enumerators.
    return OutcomeKind::Failure;
}

// The question is required. The request is prepared before anything is sent, so a missing key or a
// bad picture ends as a refusal. A dry run runs the same preparation and checks but skips
// askImage. Every path records the ask in the history before printing.
int runImage(const QCommandLineParser& parser, const Settings& settings) {
    if (!parser.isSet(QStringLiteral("question")))
        throw UsageError("--question is required with --image");
    const ai::FileImageField file(parser.value(QStringLiteral("image")));
    const PictureReadOnce picture(file);
    ImageAsk ask;
    ask.askedAt = QDateTime::currentDateTimeUtc();
    ask.question = parser.value(QStringLiteral("question"));
    ask.settings = settings;
    const std::string model = modelLiteralFor(settings.model);
    const std::string key = settings.apiKey.toStdString();
    const ai::ImageRequest request = ai::prepareImageRequest(key, model, &picture, ask.question);
    // Taken after prepareImageRequest, which is what reads the picture through PictureReadOnce;
    // taken before it, the hash would always be empty.
    ask.pictureSha256 = picture.sha256();
    int status = 0;
    // A refusal has no request body, so bodySha256 stays unset and the refusal's text is the
    // answer shown.
    if (request.refusal) {
        ask.answer = ai::displayText(*request.refusal);
        ask.outcome = imageOutcome(*request.refusal, false);
        status = exitStatus(request.refusal->kind);
    } else {
        // The body hash is recorded for dry runs too, so a dry run and a later real ask of the
        // same request show the same digits.
        ask.bodySha256 = history::sha256Hex(QByteArray::fromStdString(request.body));
        if (parser.isSet(QStringLiteral("dry-run"))) {
            ask.outcome = OutcomeKind::DryRun;
        } else {
            // The locale's decimal point is passed with the question.
            const ai::ImageResult result = ai::askImage(serviceConfigFor(settings), key, model, &picture,
                                                        ask.question, QLocale().decimalPoint().front());
            ask.answer = ai::displayText(result);
            ask.outcome = imageOutcome(result, true);
            status = exitStatus(result.kind);
        }
    }
    // Recorded before anything is printed: a reader that went away still leaves the ask in the history.
    const Recorded recorded = recordInHistory(imageHistoryEntry(ask), settings);
    if (!recorded.warning.isEmpty())
        writeErrLine(QStringLiteral("Nuvexa: ") + recorded.warning);
    // A dry run writes the body exactly as it would be sent: no terminal escaping and no trailing
    // line feed added here.
    if (ask.outcome == OutcomeKind::DryRun)
        writeOut(request.body);
    else
        writeAnswer(ask.answer);
    return status;
}

// The ledger database of a run: --database, else the first line of openai.txt, else the demo one.
QString databaseFor(const QCommandLineParser& parser, const QString& settingsDir) {
    // --database wins even when its value is empty. An openai.txt that exists but cannot be opened
    // throws SettingsFileError, which ends the run with status 1. An existing file whose first
    // line is empty gives an empty database name, not the demo database.
    if (parser.isSet(QStringLiteral("database")))
        return parser.value(QStringLiteral("database"));
    if (auto line = readSettingsFirstLine(QDir(settingsDir).filePath(QStringLiteral("openai.txt"))))
        return *line;
    return demo::defaultDatabasePath();
}

// --report FILE: the answer of `ask` through the template beside the program. False, with the
// message on standard error, when no report could be made.
bool writeReport(const QCommandLineParser& parser, const QString& settingsDir, const QString& answer,
                 const std::optional<history::Entry>& ask,
                 const std::optional<figures::FigureCheck>& check = std::nullopt) {
    // An unset variable and an empty one both mean no password is passed.
    const QByteArray password = qgetenv("ZELMORA_TEMPLATE_PASSWORD");
    try {
        // Any exception from rendering is caught below, so a failed report never hides the answer
        // already printed; the caller turns false into status 1.
        writeAnswerReport(
            QDir(settingsDir).filePath(QStringLiteral("result.fr3")), QStringLiteral("Caseno "), answer, ask,
            parser.value(QStringLiteral("report")),
            password.isEmpty() ? std::nullopt : std::optional<QString>(QString::fromUtf8(password)), check);
        return true;
    } catch (const std::exception& e) {
        writeErrLine(
            QStringLiteral("Nuvexa: the report was not written: %1").arg(QString::fromUtf8(e.what())));
        return false;
    }
}

// A request over the budget: its sizes, and the options that send it after all.
QString overBudgetMessage(const AskOutcome& outcome, const AskRequest& request) {
    // A missing size is read as a default RequestSize. The summary sentence is added only when the
    // outcome measured a summary. With a budget of 124000 tokens, a summary of 90000 is offered
    // through --summary, while one of 130000 is called over the budget too. The closing options
    // name whichever form was measured.
    const RequestSize size = outcome.size.value_or(RequestSize{});
    QString text = overBudgetLine(size, outcome.budget, request.settings, request.maxTokens.has_value());
    // The summary is offered only when it fits.
    if (outcome.summarySize && outcome.summarySize->tokens <= outcome.budget)
        text += QStringLiteral(" The per-account summary is %1: use --summary to send it,")
                    .arg(tokensText(*outcome.summarySize));
    else if (outcome.summarySize)
        text += QStringLiteral(" The per-account summary is %1, over the budget too:")
                    .arg(tokensText(*outcome.summarySize));
    return text +
           QStringLiteral(" --force to send the %1 anyway, or --max-tokens N for this run.")
               .arg(size.form == RequestForm::Summary ? QStringLiteral("summary") : QStringLiteral("rows"));
}

// How long a run stopped by SIGINT or SIGTERM may take to wind down (roll back, detach, close the
// exchange) before the process ends regardless: within two seconds of the signal it is gone.
constexpr std::chrono::milliseconds kStopGrace{1000};

// Every argument is checked before the database is touched, so a usage error never opens a
// connection.
int runAskCommand(const QCommandLineParser& parser, const Settings& settings, const QString& settingsDir,
                  StopSignals& stop) {
    AskRequest request;
    if (!parser.isSet(QStringLiteral("kind")))
        throw UsageError("--kind is required");
    // Compared in ASCII letter case only, so "trial balance" is accepted. ImageQuestion is not
    // among kReportKinds and cannot be chosen here.
    const std::optional<ReportKind> kind =
        reportKindNamed(parser.value(QStringLiteral("kind")), Qt::CaseInsensitive);
    if (!kind)
        throw UsageError(QStringLiteral("--kind \"%1\" is neither \"%2\" nor \"%3\"")
                             .arg(parser.value(QStringLiteral("kind")),
                                  reportKindName(ReportKind::TrialBalance),
                                  reportKindName(ReportKind::StockTransactions))
                             .toStdString());
    request.kind = *kind;
    request.from = isoDate(parser, QStringLiteral("from"));
    request.to = isoDate(parser, QStringLiteral("to"));
    if (request.from > request.to)
        throw UsageError(QStringLiteral("--from %1 is later than --to %2")
                             .arg(request.from.toString(Qt::ISODate), request.to.toString(Qt::ISODate))
                             .toStdString());
    // Lowercased before comparing, so "Arabic" is accepted. A missing --language gives an empty
    // value, which means english.
    const QString language = parser.value(QStringLiteral("language")).toLower();
    if (!language.isEmpty() && language != QLatin1String("english") && language != QLatin1String("arabic"))
        throw UsageError("--language must be english or arabic");
    request.arabic = language == QLatin1String("arabic");
    if (parser.isSet(QStringLiteral("prompt")))
        request.prompt = parser.value(QStringLiteral("prompt"));
    request.database = databaseFor(parser, settingsDir);
    request.settings = settings;
    request.dryRun = parser.isSet(QStringLiteral("dry-run"));
    if (parser.isSet(QStringLiteral("summary")))
        request.form = RequestForm::Summary;
    request.force = parser.isSet(QStringLiteral("force"));
    // The digits-only pattern refuses what toLongLong alone would take, such as a sign. ok is
    // false past the qlonglong range, and n <= 0 refuses "0" and "000". "0012" is read as 12.
    if (parser.isSet(QStringLiteral("max-tokens"))) {
        if (request.force)
            throw UsageError("--force and --max-tokens cannot be combined");
        const QString text = parser.value(QStringLiteral("max-tokens"));
        bool ok = false;
        const qlonglong n = text.toLongLong(&ok);
        static const QRegularExpression kDigits(QStringLiteral("^[0-9]+$"));
        if (!ok || n <= 0 || !kDigits.match(text).hasMatch())
            throw UsageError(QStringLiteral("--max-tokens: \"%1\" is not a positive whole number")
                                 .arg(text)
                                 .toStdString());
        request.maxTokens = n;
    }

    // The ask only reads: the demo database is made here when it is the one named.
    demo::ensureIfNamed(request.database);

    // The cancel is shared by the stop-signal action below and runAsk; the progress callbacks run
    // on this thread and only write to standard error.
    AskCancel cancel;
    AskProgress progress;
    progress.rowsRead = [](int count, const std::optional<QByteArray>&) {
        writeErrLine(QStringLiteral("Count: %1").arg(count));
    };
    // Which form went is said only once it goes: a request over the budget sends nothing.
    std::optional<RequestSize> measured;
    // Says the form only for a summary; rows go without a line of their own.
    const auto sayForm = [&measured] {
        if (measured && measured->form == RequestForm::Summary)
            writeErrLine(QStringLiteral("Sent as the summary: ") + figuresLine(*measured));
    };
    // Stores the last measured size for sayForm. When the rows were cut to fit the limit it says
    // so and names --summary as the way round.
    progress.measured = [&measured](const RequestSize& size) {
        measured = size;
        writeErrLine(QStringLiteral("Tokens: %1").arg(size.tokens));
        if (size.cut())
            writeErrLine(cutNotice(size, QStringLiteral("use --summary")));
    };
    // Called only when the request really goes, so an over-budget request never prints the form or
    // the connecting line.
    progress.sending = [&sayForm] {
        sayForm();
        writeErrLine(QString::fromLatin1(kConnectingLine));
    };
    AskOutcome outcome;
    {
        // A stop signal stops the statement or the exchange under way.
        const StopSignals::Action onStop(
            stop, [&cancel] { cancel.cancel(); }, kStopGrace);
        outcome = runAsk(request, cancel, progress);
    }
    // Stopped: the process ends by the signal, with nothing written.
    stop.endIfSignalled();
    if (!outcome.historyWarning.isEmpty())
        writeErrLine(QStringLiteral("Nuvexa: ") + outcome.historyWarning);
    // NotSent and OverBudget write only a message; a dry run writes the body. Every other kind,
    // failures and Cancelled included, writes the answer-box text.
    switch (outcome.kind) {
    case AskOutcome::Kind::NotSent:
        writeErrLine(outcome.message);
        break;
    case AskOutcome::Kind::OverBudget:
        writeErrLine(overBudgetMessage(outcome, request));
        break;
    case AskOutcome::Kind::DryRun:
        sayForm();
        writeOut(outcome.body);
        break;
    default:
        writeAnswer(displayText(outcome));
        writeFiguresLine(outcome);
        if (outcome.reply.usage)
            writeErrLine(QStringLiteral("Usage: ") + usageLine(*outcome.reply.usage, settings));
        // A report is tried only for kinds that reached the exchange. A report that could not be
        // made gives status 1 in place of the ask's own status.
        if (parser.isSet(QStringLiteral("report")) &&
            !writeReport(parser, settingsDir, displayText(outcome), historyEntry(request, outcome),
                         outcome.figures))
            return 1;
        break;
    }
    return withFigures(outcome, parser.isSet(QStringLiteral("strict-figures")));
}

// A missing token count leaves its field empty, so each line keeps eight tab-separated fields.
QString historyLine(const history::Entry& e) {
    const QStringList fields{QString::number(e.id),
                             e.askedAtText(),
                             reportKindName(e.kind),
                             e.from.toString(Qt::ISODate) + QStringLiteral("..") + e.to.toString(Qt::ISODate),
                             recordedRows(e),
                             e.tokens ? QString::number(*e.tokens) : QString(),
                             history::outcomeName(e.outcome),
                             e.shortHash()};
    return fields.join(QLatin1Char('\t'));
}

// The count is the single positional word that runCommandLine lets through with --history. The
// pattern allows digits only, and the all-zero check refuses "0" and "000". A count too large for
// qlonglong becomes the maximum, which lists everything.
int runHistory(const QCommandLineParser& parser, const Settings& settings) {
    qlonglong count = 20;
    if (!parser.positionalArguments().isEmpty()) {
        const QString text = parser.positionalArguments().constFirst();
        static const QRegularExpression kDigits(QStringLiteral("^[0-9]+$"));
        if (!kDigits.match(text).hasMatch() || text.count(QLatin1Char('0')) == text.size())
            throw UsageError(
                QStringLiteral("--history: \"%1\" is not a positive whole number").arg(text).toStdString());
        // Any count past what a history can hold lists it all.
        bool fits = false;
        const qlonglong n = text.toLongLong(&fits);
        count = fits ? n : std::numeric_limits<qlonglong>::max();
    }
    history::Store store(settings.historyPath());
    if (!store.notice().isEmpty())
        writeErrLine(QStringLiteral("Nuvexa: ") + store.notice());
    // Printed in the reverse of the order list() returns, which the help gives as oldest first.
    // All lines go out in one writeOut, so a failed write is reported once; an empty history
    // writes nothing and exits 0.
    std::vector<history::Entry> entries = store.list(count);
    QByteArray out;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        out += historyLine(*it).toUtf8() + '\n';
    writeOut(out);
    return 0;
}

// At most 18 digits, so toLongLong cannot overflow. Leading zeros are accepted, and "007" finds
// ask 7. Unlike runHistory, the store's notice is not printed here.
std::optional<history::Entry> shownEntry(const QCommandLineParser& parser, const Settings& settings) {
    const QString text = parser.value(QStringLiteral("show"));
    static const QRegularExpression kDigits(QStringLiteral("^[0-9]{1,18}$"));
    if (!kDigits.match(text).hasMatch())
        throw UsageError(QStringLiteral("--show: \"%1\" is not an ask's number").arg(text).toStdString());
    history::Store store(settings.historyPath());
    return store.find(text.toLongLong());
}

// --show ID --figures: one line per figure the check read, tab-separated: as written, found or not,
// and the fact it matched.
QByteArray figureLines(const std::vector<history::RecordedFigure>& figures) {
    // Each line holds the figure as written, "found" or "not found", and the fact it matched,
    // separated by tabs. The whole text is escaped at once when standard output is a terminal.
    QString out;
    for (const history::RecordedFigure& f : figures)
        out += QStringList{f.text, f.found ? QStringLiteral("found") : QStringLiteral("not found"), f.match}
                   .join(QLatin1Char('\t')) +
               QLatin1Char('\n');
    return (isatty(STDOUT_FILENO) ? terminalSafe(out) : out).toUtf8();
}

// No such ask, or --figures on an ask that kept none, is status 1 with a message on standard error
// and nothing on standard output.
int runShow(const QCommandLineParser& parser, const Settings& settings, const QString& settingsDir) {
    const std::optional<history::Entry> entry = shownEntry(parser, settings);
    if (!entry) {
        writeErrLine(QStringLiteral("Nuvexa: there is no ask %1 in the history")
                         .arg(parser.value(QStringLiteral("show"))));
        return 1;
    }
    if (parser.isSet(QStringLiteral("figures"))) {
        if (!entry->figures) {
            writeErrLine(
                QStringLiteral("Nuvexa: the ask %1 kept no figures: it had no answer to check, or was "
                               "asked before the history kept them")
                    .arg(entry->id));
            return 1;
        }
        writeOut(figureLines(*entry->figures));
    } else {
        writeAnswer(entry->answer);
    }
    // The report made again prints the marks the ask's own report printed.
    if (parser.isSet(QStringLiteral("report")) &&
        !writeReport(parser, settingsDir, entry->answer, entry, recordedFigureCheck(*entry)))
        return 1;
    return 0;
}

} // namespace

// Counts arguments only: even one the parser will not know leaves window mode, and that argument
// ends as a usage error.
bool isCommandLineMode(const QStringList& arguments) {
    // Only the bare program opens the window: anything else is read as a command, and what is not
    // understood is a usage error rather than a window that needs a display.
    return arguments.size() > 1;
}

// Matches the raw text before any parsing, in the separate and "=" forms.
bool rendersReport(const QStringList& arguments) {
    for (const QString& argument : arguments)
        if (argument == QLatin1String("--report") || argument.startsWith(QLatin1String("--report=")))
            return true;
    return false;
}

// The checks run in a fixed order. Parse errors, stray words, repeated options and options
// misplaced with --ask all come before --help, so --help with such an error still fails. The
// unreadable-settings check comes after --help and --demo-database, so both work with a broken
// settings file. The command count and the remaining pairings are checked last, just before
// dispatch.
int runCommandLine(const QStringList& arguments, const Settings& settings, const QString& settingsDir) {
    // A reader that went away is reported as a failed write, not a silent death by SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    // SIGINT and SIGTERM end every command promptly; an ask is stopped first.
    std::optional<StopSignals> stop;
    QCommandLineParser parser;
    parser.addOptions({
        {QStringLiteral("ask"), QString()},
        {{QStringLiteral("help"), QStringLiteral("h")}, QString()},
        {QStringLiteral("kind"), QString(), QStringLiteral("KIND")},
        {QStringLiteral("from"), QString(), QStringLiteral("DATE")},
        {QStringLiteral("to"), QString(), QStringLiteral("DATE")},
        {QStringLiteral("language"), QString(), QStringLiteral("LANGUAGE")},
        {QStringLiteral("prompt"), QString(), QStringLiteral("TEXT")},
        {QStringLiteral("database"), QString(), QStringLiteral("DB")},
        {QStringLiteral("dry-run"), QString()},
        {QStringLiteral("summary"), QString()},
        {QStringLiteral("force"), QString()},
        {QStringLiteral("max-tokens"), QString(), QStringLiteral("N")},
        {QStringLiteral("strict-figures"), QString()},
        {QStringLiteral("image"), QString(), QStringLiteral("FILE")},
        {QStringLiteral("question"), QString(), QStringLiteral("TEXT")},
        {QStringLiteral("demo-database"), QString()},
        {QStringLiteral("history"), QString()},
        {QStringLiteral("show"), QString(), QStringLiteral("ID")},
        {QStringLiteral("report"), QString(), QStringLiteral("FILE")},
        {QStringLiteral("figures"), QString()},
    });
    try {
        // Emplaced inside the try so a failure to set up the signal handling is caught below and
        // ends with status 1.
        stop.emplace();
        if (!parser.parse(arguments))
            throw UsageError(parser.errorText().toStdString());
        // --history takes its count as the one word after it.
        const bool historyCount =
            parser.isSet(QStringLiteral("history")) && parser.positionalArguments().size() == 1;
        if (!parser.positionalArguments().isEmpty() && !historyCount)
            throw UsageError("unexpected argument \"" + parser.positionalArguments().first().toStdString() +
                             '"');
        // optionNames lists every occurrence as written, so a repeated name counts more than once.
        for (const QString& name : parser.optionNames())
            if (parser.optionNames().count(name) > 1)
                throw UsageError(QStringLiteral("--%1 is given more than once").arg(name).toStdString());
        if (parser.isSet(QStringLiteral("ask")) && parser.isSet(QStringLiteral("image")))
            throw UsageError("--ask and --image cannot be combined");
        // --dry-run is absent from this list because --image takes it as well.
        for (const char* askOnly : {"summary", "force", "max-tokens", "strict-figures"})
            if (parser.isSet(QString::fromLatin1(askOnly)) && !parser.isSet(QStringLiteral("ask")))
                throw UsageError(
                    QStringLiteral("--%1 goes with --ask").arg(QLatin1String(askOnly)).toStdString());
        if (parser.isSet(QStringLiteral("help"))) {
            writeOut(QByteArray(kHelp));
            return 0;
        }
        if (parser.isSet(QStringLiteral("demo-database"))) {
            const QString path = demo::defaultDatabasePath();
            demo::ensureDatabase(path);
            writeOut(path.toUtf8() + '\n');
            return 0;
        }
        // A setting that could not be read is never silently replaced in a scripted run.
        if (!settings.problems.isEmpty()) {
            for (const QString& problem : settings.problems)
                writeErrLine(QStringLiteral("Nuvexa: ") + problem);
            return 1;
        }
        int commands = 0;
        for (const char* command : {"ask", "image", "history", "show"})
            commands += parser.isSet(QString::fromLatin1(command)) ? 1 : 0;
        if (commands > 1)
            throw UsageError("--ask, --image, --history and --show cannot be combined");
        if (parser.isSet(QStringLiteral("report")) && !parser.isSet(QStringLiteral("ask")) &&
            !parser.isSet(QStringLiteral("show")))
            throw UsageError("--report goes with --ask or --show");
        if (parser.isSet(QStringLiteral("figures")) && !parser.isSet(QStringLiteral("show")))
            throw UsageError("--figures goes with --show");
        if (parser.isSet(QStringLiteral("report")) && parser.isSet(QStringLiteral("dry-run")))
            throw UsageError("--report and --dry-run cannot be combined: a dry run has no answer to report");
        if (parser.isSet(QStringLiteral("history")))
            return runHistory(parser, settings);
        if (parser.isSet(QStringLiteral("show")))
            return runShow(parser, settings, settingsDir);
        if (parser.isSet(QStringLiteral("ask")))
            return runAskCommand(parser, settings, settingsDir, *stop);
        if (parser.isSet(QStringLiteral("image")))
            return runImage(parser, settings);
        // Reached when only options that need a command were given, such as --kind or --dry-run
        // alone.
        throw UsageError("nothing to do");
    } catch (const OutputError& e) {
        writeErrLine(QString::fromUtf8(e.what()));
        return 1;
    } catch (const UsageError& e) {
        writeErrLine(QStringLiteral("Nuvexa: %1 (see Nuvexa --help)").arg(QString::fromUtf8(e.what())));
        return 1;
    } catch (const std::exception& e) {
        writeErrLine(QString::fromUtf8(e.what()));
        return 1;
    }
}

} // namespace app
