#pragma once

#include "app/ask/ask.h"
#include "app/ask/settings.h"
#include "app/history/history.h"

#include <QString>
#include <QWidget>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QComboBox;
class QDialog;
class QDateEdit;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTextEdit;

namespace ai {
class ImageField;
} // namespace ai
namespace output {
class Speaker;
} // namespace output
namespace ledger {
class Query;
} // namespace ledger

namespace app {

class AnswerReport;
class AskRunner;
class FiguresDialog;
class HistoryDialog;

// The main window. Every command of the program is one of its handlers; an exception that
// leaves a handler goes to the default error report and the window stays usable.
class Tf_llm : public QWidget {
    Q_OBJECT
public:
    // `settingsDir` is the folder that holds "openai.txt" (the executable's folder in the program).
    explicit Tf_llm(const Settings& settings, const QString& settingsDir, QWidget* parent = nullptr);
    ~Tf_llm() override;

    // Shows `text` to the user as an error; a message box by default.
    using ErrorReport = std::function<void(const QString& text)>;
    void setErrorReport(ErrorReport report);
    // Asks what to do with rows over the token budget; a dialog by default.
    using BudgetPrompt =
        std::function<BudgetChoice(const RequestSize& rows, const RequestSize& summary, long long budget)>;
    void setBudgetPrompt(BudgetPrompt prompt);
    // Asks whether to replace a prompt the user edited with the other language's preset; a message
    // box by default.
    using ReplacePrompt = std::function<bool()>;
    void setReplacePrompt(ReplacePrompt prompt);

    // Answer box operations shared by the commands.
    void memoAppendLine(const QString& line);
    void memoSetText(const QString& text);

    // Handlers, named after control and event.
    void FormShow();
    void RzBitBtn2Click();
    void ComboBox1Change();
    void rbarabicClick();
    // Starts the ask on a worker thread, the database read included; the count line, then the
    // connecting line show in `askStage` as the ask gets there, while the previous answer stays in the
    // answer box, greyed, until the new one replaces it. A cancel leaves it as it was and says
    // "Cancelled." beside the figures; a failure before the exchange goes to the error report.
    void Button1Click();
    void CancelAskClick();
    // "Play" reads the answer aloud off the window thread; while it speaks the button reads "Stop".
    void RzBitBtn1Click();
    // "Print Preview": the answer and case number through the report template "result.fr3" beside
    // the program; returns when the preview window is closed.
    void RzBitBtn3Click();
    // "Design" (Print Preview's context menu): the template designer on the report as it stands.
    void Design1Click();
    // "History" (beside Print Preview, Ctrl+H): the earlier asks; the one opened goes back into the
    // answer box with its figures line, and Print Preview and Play work on it.
    void HistoryClick();
    void openHistoryEntry(const history::Entry& entry);

    // Runs the closed query `myquery` (parameters set) on the window thread and returns its rows as
    // JSON text (UTF-8); appends the count line to the answer box and shows the last picture, as an
    // ask does when its rows are read. Throws ledger::Error on database failures.
    [[nodiscard]] std::string MYJASONalls(ledger::Query& myquery);

    // Opens the settings dialog; applySettings takes what it gives back.
    void openSettings();
    void applySettings(const Settings& edited);
    // Uses `database` from the next ask on and keeps it as the first line of "openai.txt" beside the
    // program; says where to put it when that folder cannot be written. An ask under way goes on with
    // the database it began with.
    void setDatabaseString(const QString& database);
    // The database the next ask reads: the database string, or the demo database when there is none.
    [[nodiscard]] QString askDatabase() const;
    // The report kind the list shows; stock movements when none is chosen, as for any kind but
    // "Trial Balance".
    [[nodiscard]] ReportKind chosenKind() const;
    [[nodiscard]] const Settings& settings() const { return settings_; }

    // One question about one JPEG picture, through the responses endpoint; the answer or an error
    // text. No control calls it: it is offered to callers holding a picture field (see LedgerImageField).
    // Blocks the calling thread for the exchange.
    [[nodiscard]] QString FetchXRayImage(const QString& ApiKey, const ai::ImageField* ImageField,
                                         const QString& Question) const;
    [[nodiscard]] QString ExtractResponseText(const QString& JsonResponse) const;

    // True from Ask AI until its outcome is shown.
    [[nodiscard]] bool askRunning() const;

    // The window's texts for the whole run, as the last show and ask set them.
    [[nodiscard]] const QString& databaseString() const { return DatabaseString; }
    [[nodiscard]] const QString& modelLiteral() const { return ModelLiteral; }
    [[nodiscard]] const QString& systemContent() const { return SystemContent; }

    // Controls; their object names are the member names.
    QFrame* Panel2 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* lcaseno = nullptr;
    QTextEdit* memo1 = nullptr;
    QFrame* Panel1 = nullptr;
    QLabel* Label2 = nullptr;
    QPlainTextEdit* Edit1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QDateEdit* fromdate = nullptr;
    QDateEdit* Todate = nullptr;
    QPushButton* Button1 = nullptr;
    QLabel* Image1 = nullptr;
    QPushButton* RzBitBtn1 = nullptr;
    QRadioButton* rbenglish = nullptr;
    QRadioButton* rbarabic = nullptr;
    QPushButton* RzBitBtn2 = nullptr;
    QPushButton* RzBitBtn3 = nullptr;
    QAction* Design1 = nullptr;
    QAction* settingsAction = nullptr;
    QPushButton* historyButton = nullptr;
    QAction* historyAction = nullptr;
    QProgressBar* askProgress = nullptr;
    QPushButton* askCancel = nullptr;
    // The figures of the last request: rows, bytes, tokens, and what the service said it used.
    QLabel* askFigures = nullptr;
    // "Figures: 9 of 11 found in the data" after an answer; clicking it opens `figuresList`, each
    // figure with the fact it matched or "not found".
    QPushButton* askFiguresCheck = nullptr;
    FiguresDialog* figuresList = nullptr;
    // Where a running ask is: the rows read, then the sending. Empty when none runs.
    QLabel* askStage = nullptr;
    QLabel* fromLabel = nullptr;
    QLabel* toLabel = nullptr;

    // Reads the answer aloud; replaceable so tests can listen instead of the sound card.
    output::Speaker* speaker = nullptr;
    void setSpeaker(output::Speaker* newSpeaker);

    // The answer report with its data source and answer table.
    AnswerReport* frxReport1 = nullptr;

signals:
    // Emitted with the History window just before it runs modally; tests drive it from here.
    void historyReady(HistoryDialog* dialog);

protected:
    void showEvent(QShowEvent* event) override;
    // Keeps the kind, language, dates and geometry for the next run.
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void buildCaseBar();
    void buildAnswerBox();
    void buildAskPanel();
    void buildSettingsCommand();
    [[nodiscard]] QStatusBar* buildStatusBar();
    void buildHistoryCommand();
    void layOutPanel1Right();
    void reportError(const QString& text);
    void showRowsRead(int count, const std::optional<QByteArray>& picture);
    void showSending();
    void showMeasured(const RequestSize& size);
    void askBudget(const RequestSize& rows, const RequestSize& summary);
    void finishAsk(const AskOutcome& outcome);
    void noteAskInHistory(const AskOutcome& outcome);
    void setAskRunning(bool running);
    void setWaitCursor(bool on);
    void buildFiguresCheck(QStatusBar* statusBar);
    // Marks the figures not found in the answer box and shows the check's line; clears both when the
    // outcome carries no check.
    void showFigureCheck(const AskOutcome& outcome);
    void listFigures();
    void restoreWindowState();
    void setAnswerGreyed(bool greyed);

    // Runs a handler; the single place where a handler's exception is caught and reported.
    template <class Handler> void guarded(Handler&& handler) {
        try {
            handler();
        } catch (const std::exception& e) {
            reportError(QString::fromUtf8(e.what()));
        }
    }
    template <class Sender, class Signal>
    void wire(Sender* sender, Signal signal, void (Tf_llm::*handler)()) {
        connect(sender, signal, this, [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    }

    Settings settings_;
    QString settingsDir_;
    ErrorReport errorReport_;
    BudgetPrompt budgetPrompt_;
    ReplacePrompt replacePrompt_;
    QString figures_;
    std::optional<AskRequest> asking_;       // the ask under way or last made
    std::optional<history::Entry> shownAsk_; // the ask whose answer the answer box shows
    std::optional<figures::FigureCheck> figureCheck_;
    bool shown_ = false;
    bool waitCursor_ = false;

    // Texts shared by the handlers for the whole run. DatabaseString is the only record of the ledger
    // database: each ask takes a copy and attaches with a connection of its own.
    QString DatabaseString;
    QString ModelLiteral;
    QString SystemContent;

    // Waits for a running ask when the window goes; its answer has nowhere to go.
    std::unique_ptr<AskRunner> runner_;
};

} // namespace app
