/*
 * Drives the main window: it gathers a report kind, a period, a prompt and a language, and hands
 * them to an AskRunner whose queued signals report each stage. An ask runs from Button1Click
 * through showRowsRead, showMeasured, askBudget (answered with decideBudget) and showSending to
 * finishAsk. finishAsk shows the answer, underlines unmatched figures and keeps the ask as
 * shownAsk_ for the report. figures_, asking_, shownAsk_ and figureCheck_ carry one ask's state
 * between these slots and are read again by the report, the figure list and history. Settings
 * edits go to the user file, the database string to the first line of openai.txt, and the service
 * key to the keyring.
 */
#include "app/window/p_llm.h"

#include "ai/chat.h"
#include "ai/image.h"
#include "app/ask/ask.h"
#include "app/ask/ask_history.h"
#include "app/ask/ask_texts.h"
#include "app/ask/presets.h"
#include "app/ask/settings_file.h"
#include "app/window/answer_preview.h"
#include "app/window/ask_runner.h"
#include "app/window/budget_dialog.h"
#include "app/window/figures_dialog.h"
#include "app/window/history_dialog.h"
#include "app/window/icons.h"
#include "app/window/keyring.h"
#include "app/window/settings_dialog.h"
#include "app/window/window_state.h"
#include "demo/demo.h"
#include "ledger/query.h"
#include "ledger/serializer.h"
#include "output/report/report_template.h"
#include "output/speech/speaker.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextOption>
#include <QTimer>
#include <QVBoxLayout>

namespace app {
// The controls must exist before wiring. runner_ has no Qt parent; its unique_ptr destroys it
// after the destructor body, and its own destructor cancels and waits for the worker. rbenglish
// shares rbarabic's slot, which reads the checked button itself.
Tf_llm::Tf_llm(const Settings& settings, const QString& settingsDir, QWidget* parent)
    : QWidget(parent)
    , settings_(settings)
    , settingsDir_(settingsDir) {
    setObjectName(QStringLiteral("f_llm"));
    setWindowTitle(QStringLiteral("Zelmora AI"));
    resize(1183, 521);
    buildControls();

    // A key kept in the desktop's keyring serves when the environment gives none.
    if (settings_.apiKey.isEmpty())
        keyring::readServiceKey(this, [this](const QString& key) {
            // Checked again because the keyring answers later; a key set meanwhile, from the
            // settings dialog for example, is not overwritten.
            if (settings_.apiKey.isEmpty())
                settings_.apiKey = key;
        });

    // setSpeaker deletes any previous speaker, and speaker starts null here, so the first call
    // deletes nothing.
    setSpeaker(new output::Speaker(this));
    frxReport1 = new AnswerReport(this);

    runner_ = std::make_unique<AskRunner>();
    connect(runner_.get(), &AskRunner::rowsRead, this, &Tf_llm::showRowsRead);
    connect(runner_.get(), &AskRunner::sending, this, &Tf_llm::showSending);
    connect(runner_.get(), &AskRunner::measured, this, &Tf_llm::showMeasured);
    connect(runner_.get(), &AskRunner::overBudget, this, &Tf_llm::askBudget);
    connect(runner_.get(), &AskRunner::finished, this, &Tf_llm::finishAsk);

    wire(Button1, &QPushButton::clicked, &Tf_llm::Button1Click);
    wire(RzBitBtn1, &QPushButton::clicked, &Tf_llm::RzBitBtn1Click);
    wire(RzBitBtn3, &QPushButton::clicked, &Tf_llm::RzBitBtn3Click);
    wire(Design1, &QAction::triggered, &Tf_llm::Design1Click);
    wire(askCancel, &QPushButton::clicked, &Tf_llm::CancelAskClick);
    wire(RzBitBtn2, &QPushButton::clicked, &Tf_llm::RzBitBtn2Click);
    wire(ComboBox1, &QComboBox::currentIndexChanged, &Tf_llm::ComboBox1Change);
    wire(rbarabic, &QRadioButton::clicked, &Tf_llm::rbarabicClick);
    wire(rbenglish, &QRadioButton::clicked, &Tf_llm::rbarabicClick);
}

// Closing the window ends a pending ask (the runner cancels and waits); its answer has nowhere to go.
Tf_llm::~Tf_llm() {
    // Pops an override cursor left by a running ask; when none is set, setWaitCursor does nothing,
    // which keeps QApplication's cursor stack balanced.
    setWaitCursor(false);
}

void Tf_llm::setBudgetPrompt(BudgetPrompt prompt) {
    budgetPrompt_ = std::move(prompt);
}

void Tf_llm::setErrorReport(ErrorReport report) {
    errorReport_ = std::move(report);
}

// When set, errorReport_ takes the place of the modal box for every error this window reports.
void Tf_llm::reportError(const QString& text) {
    if (errorReport_)
        errorReport_(text);
    else
        QMessageBox::critical(this, windowTitle(), text);
}

void Tf_llm::memoAppendLine(const QString& line) {
    // An empty document takes the line as its whole text, so the memo never begins with an empty
    // paragraph.
    if (memo1->document()->isEmpty()) {
        memo1->setPlainText(line);
        return;
    }
    QTextCursor cursor(memo1->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock();
    cursor.insertText(line);
}

void Tf_llm::memoSetText(const QString& text) {
    memo1->setPlainText(text);
}

void Tf_llm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // shown_ limits FormShow to the first show event; later shows leave the restored state and
    // settings alone.
    if (!shown_) {
        shown_ = true;
        guarded([this] { FormShow(); });
    }
}

void Tf_llm::FormShow() {
    restoreWindowState();
    if (!settings_.problems.isEmpty()) {
        const QString text = settings_.problems.join(QLatin1Char('\n')) + QStringLiteral("\n\n") +
                             tr("The default values are used for these until the file is corrected.");
        // After the window is up, so that the message has a window to stand over.
        QTimer::singleShot(0, this, [this, text] {
            if (errorReport_)
                errorReport_(text);
            else
                QMessageBox::warning(this, windowTitle(), text);
        });
    }
    const std::optional<QString> firstLine =
        readSettingsFirstLine(QDir(settingsDir_).filePath(QStringLiteral("openai.txt")));
    // Without a settings file the requests still name the configured model.
    ModelLiteral = QString::fromStdString(modelLiteralFor(settings_.model));
    if (!firstLine)
        return;
    // Without the file, DatabaseString stays empty and askDatabase() falls back to the demo
    // database path.
    DatabaseString = *firstLine;
}

// The last run's choices, or "Trial Balance" over last month on the first; the prompt box holds the
// kind's preset in the chosen language.
void Tf_llm::restoreWindowState() {
    const WindowState state = WindowState::load(QDate::currentDate());
    if (!state.geometry.isEmpty())
        restoreGeometry(state.geometry);
    // The blocker keeps ComboBox1Change from firing on the restored index and replacing the
    // prompt; the prompt is set below with the saved language.
    const QSignalBlocker blockKind(ComboBox1);
    ComboBox1->setCurrentIndex(ComboBox1->findText(reportKindName(state.kind)));
    (state.arabic ? rbarabic : rbenglish)->setChecked(true);
    Edit1->setPlainText(presetPrompt(chosenKind(), state.arabic));
    fromdate->setDate(state.from);
    Todate->setDate(state.to);
}

void Tf_llm::closeEvent(QCloseEvent* event) {
    WindowState state;
    // A combo text that names no kind is saved as TrialBalance.
    state.kind = reportKindNamed(ComboBox1->currentText()).value_or(ReportKind::TrialBalance);
    state.arabic = rbarabic->isChecked();
    state.from = fromdate->date();
    state.to = Todate->date();
    state.geometry = saveGeometry();
    state.save();
    QWidget::closeEvent(event);
}

void Tf_llm::RzBitBtn2Click() {
    close();
}

ReportKind Tf_llm::chosenKind() const {
    return reportKindNamed(ComboBox1->currentText()).value_or(ReportKind::StockTransactions);
}

void Tf_llm::ComboBox1Change() {
    Edit1->setPlainText(presetPrompt(chosenKind(), false));
}

void Tf_llm::setReplacePrompt(ReplacePrompt prompt) {
    replacePrompt_ = std::move(prompt);
}

// A prompt the user wrote is kept unless they agree to replace it; a preset just follows the language.
void Tf_llm::rbarabicClick() {
    // A preset prompt is replaced without asking; only text that matches no preset needs the
    // user's consent.
    if (!isPresetPrompt(Edit1->toPlainText())) {
        const bool replace =
            replacePrompt_
                ? replacePrompt_()
                : QMessageBox::question(
                      this, windowTitle(), QStringLiteral("Replace the edited prompt with the preset?"),
                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
        if (!replace)
            return;
    }
    Edit1->setPlainText(presetPrompt(chosenKind(), rbarabic->isChecked()));
}

std::string Tf_llm::MYJASONalls(ledger::Query& myquery) {
    // The rows are serialised with the locale's separators; showRowsRead reports the count and
    // last picture before the text is returned.
    ledger::RowSet rows = ledger::serializeRows(myquery, ledger::Separators::fromLocale(QLocale()));
    showRowsRead(rows.count, rows.lastPicture);
    return std::move(rows.text);
}

bool Tf_llm::askRunning() const {
    return runner_->isRunning();
}

// A second click while an ask runs is ignored. asking_ keeps a copy of the request made before the
// move, to be paired with the outcome in noteAskInHistory. If start() refuses, none of the display
// changes below are made.
void Tf_llm::Button1Click() {
    if (askRunning())
        return;
    AskRequest request;
    request.kind = chosenKind();
    request.from = fromdate->date();
    request.to = Todate->date();
    request.prompt = Edit1->toPlainText();
    request.arabic = rbarabic->isChecked();
    request.database = askDatabase();
    request.settings = settings_;
    SystemContent = QString::fromStdString(systemContentFor(*request.prompt));
    asking_ = request;
    if (!runner_->start(std::move(request)))
        return;
    // figures_ is cleared so an ask cancelled before it was measured shows a plain "Cancelled.".
    figures_.clear();
    askFigures->clear();
    setAnswerGreyed(true);
    // The wait cursor stays while the rows are read; the window keeps painting and Cancel works.
    setWaitCursor(true);
    setAskRunning(true);
}

void Tf_llm::CancelAskClick() {
    runner_->cancel();
}

void Tf_llm::showRowsRead(int count, const std::optional<QByteArray>& picture) {
    // Reading is done, so the wait cursor ends here; later slots also clear it, and repeated calls
    // do nothing.
    setWaitCursor(false);
    if (askRunning())
        askStage->setText(QStringLiteral("Count: %1").arg(count));
    else
        memoAppendLine(QStringLiteral("Count: %1").arg(count));
    if (picture) {
        QPixmap pixmap;
        // The picture is decoded as JPEG; if decoding fails, the pixmap stays null and the image
        // is cleared.
        pixmap.loadFromData(*picture, "JPEG");
        Image1->setPixmap(pixmap);
    }
}

void Tf_llm::showSending() {
    // The previous answer stays in the box, greyed, until the new one arrives. The rows text is
    // never put there: a 100,000-row text would only cost seconds of layout.
    askStage->setText(QString::fromLatin1(kConnectingLine));
}

void Tf_llm::showMeasured(const RequestSize& size) {
    // figures_ is kept so finishAsk can append the outcome to the same line.
    figures_ = figuresLine(size);
    const QString notice = cutNotice(size, QStringLiteral("send the summary"));
    askFigures->setText(notice.isEmpty() ? figures_ : figures_ + QStringLiteral("  ⚠ ") + notice);
}

void Tf_llm::askBudget(const RequestSize& rows, const RequestSize& summary) {
    const long long budget = tokenBudget(settings_, std::nullopt);
    setWaitCursor(false);
    // decideBudget wakes the worker, which waits for it; budgetPrompt_ replaces the dialog when
    // set.
    runner_->decideBudget(budgetPrompt_ ? budgetPrompt_(rows, summary, budget)
                                        : askBudgetChoice(this, rows, summary, budget, settings_));
}

void Tf_llm::finishAsk(const AskOutcome& outcome) {
    setWaitCursor(false);
    setAskRunning(false);
    setAnswerGreyed(false);
    askStage->clear();
    // Cancelled, NotSent and OverBudget return before the answer box is touched, so the previous
    // answer stays, now shown normally again; with figures_ "X", a cancel shows "X · Cancelled.".
    switch (outcome.kind) {
    case AskOutcome::Kind::Cancelled:
        askFigures->setText(figures_.isEmpty() ? QStringLiteral("Cancelled.")
                                               : figures_ + QStringLiteral(" · Cancelled."));
        return;
    case AskOutcome::Kind::NotSent:
        reportError(outcome.message);
        return;
    case AskOutcome::Kind::OverBudget:
        askFigures->setText(figures_ + QStringLiteral(" · not sent: over the budget"));
        return;
    default:
        break;
    }
    // The text is set before showFigureCheck, which searches this document to place its marks.
    memoSetText(displayText(outcome));
    showFigureCheck(outcome);
    if (outcome.reply.usage)
        askFigures->setText(askFigures->text() + QStringLiteral(" · used ") +
                            usageLine(*outcome.reply.usage, settings_));
    noteAskInHistory(outcome);
}

void Tf_llm::noteAskInHistory(const AskOutcome& outcome) {
    // asking_ holds the request of the ask that just ended; shownAsk_ is what the report preview
    // prints.
    if (asking_)
        shownAsk_ = historyEntry(*asking_, outcome);
    if (!outcome.historyWarning.isEmpty()) {
        askFigures->setText(askFigures->text() + QStringLiteral("  ⚠ ") + outcome.historyWarning);
        askFigures->setToolTip(outcome.historyWarning);
    }
}

void Tf_llm::setAskRunning(bool running) {
    Button1->setEnabled(!running);
    askProgress->setVisible(running);
    askCancel->setVisible(running);
    askCancel->setEnabled(running);
}

// The answer box's text in the disabled text colour: still readable, plainly not the new answer.
void Tf_llm::setAnswerGreyed(bool greyed) {
    // The greyed colour is the palette's disabled text colour. The normal colour comes from the
    // application palette for memo1, so greying can be undone without a saved copy.
    QPalette palette = memo1->palette();
    palette.setColor(QPalette::Active, QPalette::Text,
                     greyed ? palette.color(QPalette::Disabled, QPalette::Text)
                            : QApplication::palette(memo1).color(QPalette::Active, QPalette::Text));
    // Inactive copies Active so the colour holds when the window loses focus.
    palette.setColor(QPalette::Inactive, QPalette::Text, palette.color(QPalette::Active, QPalette::Text));
    memo1->setPalette(palette);
}

void Tf_llm::setWaitCursor(bool on) {
    // The guard keeps exactly one override cursor pushed while on, however many slots ask for it.
    if (on == waitCursor_)
        return;
    waitCursor_ = on;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void Tf_llm::setSpeaker(output::Speaker* newSpeaker) {
    // Deleting the old speaker also drops its connections, so only the new speaker drives the
    // button.
    delete speaker;
    speaker = newSpeaker;
    speaker->setParent(this);
    connect(speaker, &output::Speaker::started, this, [this] {
        RzBitBtn1->setText(QStringLiteral("Stop"));
        RzBitBtn1->setIcon(buttonIcon(ButtonPicture::Stop));
    });
    auto showPlay = [this] {
        RzBitBtn1->setText(QStringLiteral("Play"));
        RzBitBtn1->setIcon(buttonIcon(ButtonPicture::Play));
    };
    connect(speaker, &output::Speaker::finished, this, showPlay);
    // A failure restores the Play face first, so the button is right while the error box is open.
    connect(speaker, &output::Speaker::failed, this, [this, showPlay](const QString& message) {
        showPlay();
        reportError(message);
    });
}

void Tf_llm::RzBitBtn1Click() {
    // The one button toggles between stopping speech and speaking the answer box's current text.
    if (speaker->isSpeaking())
        speaker->stop();
    else
        (void)speaker->speak(memo1->toPlainText());
}

void Tf_llm::HistoryClick() {
    HistoryDialog dialog(settings_.historyPath(), this);
    // The pointer is to a dialog on the stack and is valid only until this function returns.
    emit historyReady(&dialog);
    if (dialog.exec() == QDialog::Accepted && dialog.chosen())
        openHistoryEntry(*dialog.chosen());
}

// The figures line is rebuilt from what the entry recorded. Example: a size line "A" and a usage
// line "B" give "A · used B"; an older entry that has only a check line gets it appended after " ·
// ".
void Tf_llm::openHistoryEntry(const history::Entry& entry) {
    memoSetText(entry.answer);
    QString figures;
    if (const std::optional<RequestSize> size = recordedSize(entry))
        figures = figuresLine(*size);
    if (const std::optional<ai::TokenUsage> usage = recordedUsage(entry))
        figures += QStringLiteral(" · used ") + usageLine(*usage, settings_);
    // The figures as the ask checked them: the same marks in the box and in its report. An entry kept
    // before figures were recorded has only the check's line.
    AskOutcome recorded;
    recorded.figures = recordedFigureCheck(entry);
    showFigureCheck(recorded);
    if (entry.figureCheck && !recorded.figures)
        figures += (figures.isEmpty() ? QString() : QStringLiteral(" · ")) + *entry.figureCheck;
    figures_ = figures;
    askFigures->setText(figures);
    askFigures->setToolTip(QString());
    // The report preview now prints this entry rather than the last ask.
    shownAsk_ = entry;
}

void Tf_llm::RzBitBtn3Click() {
    frxReport1->setAsk(shownAsk_);
    // The export name uses the window's current kind and dates, not those recorded in a history
    // entry.
    frxReport1->setExportBaseName(exportBaseName(ComboBox1->currentText(), fromdate->date(), Todate->date()));
    frxReport1->preview(this, QDir(settingsDir_).filePath(QStringLiteral("result.fr3")), lcaseno->text(),
                        memo1->toPlainText());
}

QString Tf_llm::FetchXRayImage(const QString& ApiKey, const ai::ImageField* ImageField,
                               const QString& Question) const {
    // The locale's decimal point is passed so that numbers are read and written as the user sees
    // them.
    return ai::FetchXRayImage(serviceConfigFor(settings_), ApiKey.toStdString(), ModelLiteral.toStdString(),
                              ImageField, Question, QLocale().decimalPoint().front());
}

QString Tf_llm::ExtractResponseText(const QString& JsonResponse) const {
    return ai::ExtractResponseText(JsonResponse, QLocale().decimalPoint().front());
}

void Tf_llm::Design1Click() {
    frxReport1->design(this);
}

void Tf_llm::openSettings() {
    SettingsDialog dialog(settings_, this);
    dialog.setDatabaseString(DatabaseString);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Settings are applied before the database string, which is written separately, and only when
    // it changed.
    applySettings(dialog.edited());
    if (dialog.databaseString() != DatabaseString)
        setDatabaseString(dialog.databaseString());
}

void Tf_llm::setDatabaseString(const QString& database) {
    const QString path = QDir(settingsDir_).filePath(QStringLiteral("openai.txt"));
    // Set before writing, so the new string serves this session even when the file cannot be
    // written.
    DatabaseString = database;
    try {
        writeSettingsFirstLine(path, database);
    } catch (const SettingsFileError&) {
        reportError(QStringLiteral("The database string is used until the program closes: the program's "
                                   "folder cannot be written. To keep it, put it as the first line of %1.")
                        .arg(QDir::toNativeSeparators(path)));
    }
}

QString Tf_llm::askDatabase() const {
    return DatabaseString.isEmpty() ? demo::defaultDatabasePath() : DatabaseString;
}

void Tf_llm::applySettings(const Settings& edited) {
    const QString newKey = edited.apiKey;
    const QString keptKey = settings_.apiKey;
    const Settings before = settings_;
    settings_ = edited;
    // An empty key in the dialog keeps the current one; only a non-empty new key goes to the
    // keyring.
    settings_.apiKey = newKey.isEmpty() ? keptKey : newKey;
    settings_.saveChangesToUserFile(before);
    ModelLiteral = QString::fromStdString(modelLiteralFor(settings_.model));
    if (!newKey.isEmpty())
        keyring::writeServiceKey(this, newKey, [this](const QString& error) {
            if (!error.isEmpty())
                reportError(
                    QStringLiteral("The service key is used until the program closes: the system keyring "
                                   "did not keep it (%1).")
                        .arg(error));
        });
}

void Tf_llm::showFigureCheck(const AskOutcome& outcome) {
    // The report gets the same check as the box, and an open figure list is closed because it
    // shows the previous check.
    figureCheck_ = outcome.figures;
    frxReport1->setFigureCheck(memo1->toPlainText(), figureCheck_);
    if (figuresList)
        figuresList->close();
    if (!figureCheck_) {
        askFiguresCheck->hide();
        return;
    }
    askFiguresCheck->setText(figureCheck_->line());
    askFiguresCheck->show();

    // The box may hold the answer with its line breaks made paragraphs, so each figure is looked for
    // from where the last one ended rather than taken at its offset.
    QTextDocument* document = memo1->document();
    const QString shown = document->toRawText();
    QTextCharFormat mark;
    mark.setUnderlineStyle(QTextCharFormat::DotLine);
    mark.setToolTip(QStringLiteral("not found in the data sent"));
    // Example: in "Sales 1,200 and 1,200 again" with figures 1,200 (found) then 1,200 (not found),
    // the first match sets from to 11, so the second search marks the later 1,200. A figure
    // missing from the text is skipped and leaves from unchanged.
    qsizetype from = 0;
    for (const figures::CheckedFigure& f : figureCheck_->figures) {
        const qsizetype at = shown.indexOf(f.figure.text, from);
        if (at < 0)
            continue;
        from = at + f.figure.text.size();
        if (f.found)
            continue;
        QTextCursor cursor(document);
        cursor.setPosition(static_cast<int>(at));
        cursor.setPosition(static_cast<int>(from), QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(mark);
    }
}

void Tf_llm::listFigures() {
    if (!figureCheck_)
        return;
    // Made once with this window as parent and reused; each call refills it with the current
    // check.
    if (!figuresList)
        figuresList = new FiguresDialog(this);
    figuresList->showCheck(*figureCheck_);
}

} // namespace app
