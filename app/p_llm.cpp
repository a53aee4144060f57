/*
 * The main window gathers an ask's kind, dates, language and prompt, hands it to an AskRunner with
 * the ledger queries, and shows each stage the runner signals: rows read, sending, measured size,
 * an over-budget choice and the finished answer. The finished answer fills the answer box and gets
 * its figure check, and the ask is kept in shownAsk_ for Print Preview. The History dialog can put
 * an earlier entry back the same way. FormShow runs once, on the first show: it restores the saved
 * choices and takes the database string from openai.txt. The settings dialog can later replace the
 * settings, the key and that database string.
 */
#include "app/p_llm.h"

#include "app/history_dialog.h"

#include "ai/chat.h"
#include "ai/image.h"
#include "app/answer_report.h"
#include "app/ask.h"
#include "app/ask_runner.h"
#include "app/date_box.h"
#include "app/icons.h"
#include "app/keyring.h"
#include "app/presets.h"
#include "app/settings_dialog.h"
#include "app/settings_file.h"
#include "app/window_state.h"
#include "demo/demo.h"
#include "ledger/connection.h"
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
namespace {

// Tahoma first, as the accounting office's machines have it; then the families with Arabic glyphs
// that the report falls back on too.
QFont tahoma(int pixelSize, bool bold = false) {
    QFont f;
    // Families are tried in list order, so the fallbacks serve glyphs the first family lacks or
    // stand in when it is not installed.
    f.setFamilies(QStringList{QStringLiteral("Tahoma")} + output::fallbackFamilies());
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

// The user's short date format, with a four-digit year so typed dates never land in another century.
QString shortDateFormat() {
    QString format = QLocale().dateFormat(QLocale::ShortFormat);
    // Example: a short format "M/d/yy" becomes "M/d/yyyy". A format already holding "yyyy" is left
    // alone, since replacing each "yy" in it would give "yyyyyyyy".
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return format;
}

// Shown by the date boxes until the window is first shown.
QDate builtInDate() {
    return QDate(2024, 1, 1);
}

} // namespace

Tf_llm::Tf_llm(const Settings& settings, const QString& settingsDir, QWidget* parent)
    : QWidget(parent)
    , settings_(settings)
    , settingsDir_(settingsDir) {
    setObjectName(QStringLiteral("f_llm"));
    setWindowTitle(QStringLiteral("Zelmora AI"));
    setFont(tahoma(11));
    resize(1183, 521);
    buildControls();

    // The connection starts on the demo database path with the configured user and code page.
    // FormShow and setDatabaseString later point it at the database string instead.
    ledger::ConnectionParams params;
    params.database = demo::defaultDatabasePath();
    params.user = settings_.dbUser;
    params.password = settings_.dbPassword;
    params.codePage = settings_.codePage;
    FDConnection1 = std::make_unique<ledger::Connection>(params);
    FDQuery1 = std::make_unique<ledger::Query>(ledger::makeLedgerQuery(*FDConnection1));
    procubes = std::make_unique<ledger::Query>(ledger::makeStockQuery(*FDConnection1));

    // A key kept in the desktop's keyring serves when the environment gives none.
    if (settings_.apiKey.isEmpty())
        keyring::readServiceKey(this, [this](const QString& key) {
            // The key is taken only if none is set by the time the callback runs, so a key already
            // entered in the settings dialog is not overwritten.
            if (settings_.apiKey.isEmpty())
                settings_.apiKey = key;
        });

    // Set through setSpeaker so the Play button's caption and icon follow the speaker's started,
    // finished and failed signals.
    setSpeaker(new output::Speaker(this));
    frxReport1 = new AnswerReport(this);

    runner_ = std::make_unique<AskRunner>();
    // Each stage of an ask arrives from the runner as a signal. overBudget is answered by
    // askBudget, which hands the user's choice back through decideBudget.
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
    // Both language buttons share one handler, which reads rbarabic's state to choose the preset's
    // language.
    wire(rbarabic, &QRadioButton::clicked, &Tf_llm::rbarabicClick);
    wire(rbenglish, &QRadioButton::clicked, &Tf_llm::rbarabicClick);
}

// Closing the window ends a pending ask (the runner cancels and waits); its answer has nowhere to go.
Tf_llm::~Tf_llm() {
    // Balances the override cursor if a wait cursor is still set, so the application's cursor
    // stack is not left with this window's wait cursor on it.
    setWaitCursor(false);
}

void Tf_llm::buildControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFrameShape(QFrame::StyledPanel);
    Panel2->setFixedHeight(41);
    Label1 = new QLabel(QStringLiteral("Caseno "), Panel2);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(1, 1, 80, 39);
    lcaseno = new QLabel(QStringLiteral("Caseno "), Panel2);
    lcaseno->setObjectName(QStringLiteral("lcaseno"));
    lcaseno->setGeometry(81, 1, 112, 39);

    memo1 = new QTextEdit(this);
    memo1->setObjectName(QStringLiteral("memo1"));
    // Answers are plain text: whatever the service sends is never interpreted as markup.
    memo1->setAcceptRichText(false);
    memo1->setTabChangesFocus(true);
    memo1->setFont(tahoma(16, true));
    // Right to left for the widget itself, which puts the scroll bar on the left. Each paragraph's
    // text direction is set separately below.
    memo1->setLayoutDirection(Qt::RightToLeft);
    memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Each paragraph takes the direction of its first strong letter, so Arabic reads right to left
    // and an English answer keeps its full stops at the end of the line.
    QTextOption option(Qt::AlignHCenter);
    option.setTextDirection(Qt::LayoutDirectionAuto);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    memo1->document()->setDefaultTextOption(option);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::StyledPanel);
    Panel1->setFixedHeight(197);
    // Lets eventFilter see Panel1's resizes, so the right-hand buttons are placed again each time
    // the panel changes size.
    Panel1->installEventFilter(this);

    Label2 = new QLabel(QStringLiteral("Ask"), Panel1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(313, 6, 17, 13);

    Edit1 = new QPlainTextEdit(Panel1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(336, 6, 479, 99);
    Edit1->setFont(tahoma(13));
    Edit1->setTabChangesFocus(true);

    ComboBox1 = new QComboBox(Panel1);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setGeometry(16, 16, 257, 21);
    ComboBox1->setEditable(false);
    ComboBox1->addItem(QString::fromUtf16(kTrialBalance));
    ComboBox1->addItem(QString::fromUtf16(kStockTransactions));
    // No kind is chosen until restoreWindowState selects the saved one.
    ComboBox1->setCurrentIndex(-1);

    const QString dateFormat = shortDateFormat();
    // Builds the From and To boxes and their labels alike. Only the member pointers, object names,
    // captions and row top (43 and 70) differ.
    for (auto [box, label, name, caption, top] : {std::tuple{&fromdate, &fromLabel, "fromdate", "From", 43},
                                                  std::tuple{&Todate, &toLabel, "Todate", "To", 70}}) {
        *box = new DateBox(builtInDate(), Panel1);
        (*box)->setObjectName(QString::fromLatin1(name));
        (*box)->setGeometry(52, top, 152, 21);
        (*box)->setDisplayFormat(dateFormat);
        *label = new QLabel(QString::fromLatin1(caption), Panel1);
        (*label)->setObjectName(QString::fromLatin1(name) + QStringLiteral("Label"));
        (*label)->setGeometry(16, top, 34, 21);
        (*label)->setBuddy(*box);
    }

    Button1 = new QPushButton(QStringLiteral("Ask AI"), Panel1);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(16, 97, 241, 61);

    // Shown only while an answer is being fetched.
    askProgress = new QProgressBar(Panel1);
    askProgress->setObjectName(QStringLiteral("askProgress"));
    askProgress->setGeometry(16, 166, 160, 20);
    // A range of 0 to 0 makes the bar a busy indicator with no percentage, since an ask's length
    // is not known ahead.
    askProgress->setRange(0, 0);
    askProgress->setTextVisible(false);
    askProgress->hide();
    askCancel = new QPushButton(QStringLiteral("Cancel"), Panel1);
    askCancel->setObjectName(QStringLiteral("askCancel"));
    askCancel->setIcon(buttonIcon(ButtonPicture::Stop));
    askCancel->setGeometry(182, 162, 75, 28);
    askCancel->hide();

    Image1 = new QLabel(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(32, 104, 105, 81);
    Image1->setScaledContents(true);
    Image1->hide();

    RzBitBtn1 = new QPushButton(buttonIcon(ButtonPicture::Play), QStringLiteral("Play"), Panel1);
    RzBitBtn1->setObjectName(QStringLiteral("RzBitBtn1"));
    RzBitBtn1->setGeometry(544, 120, 137, 57);

    rbenglish = new QRadioButton(QStringLiteral("English"), Panel1);
    rbenglish->setObjectName(QStringLiteral("rbenglish"));
    rbenglish->setGeometry(824, 7, 60, 15);
    rbenglish->setChecked(true);
    rbarabic = new QRadioButton(QStringLiteral("Arabic"), Panel1);
    rbarabic->setObjectName(QStringLiteral("rbarabic"));
    rbarabic->setGeometry(824, 28, 60, 15);

    RzBitBtn2 = new QPushButton(buttonIcon(ButtonPicture::Exit), QStringLiteral("Exit"), Panel1);
    RzBitBtn2->setObjectName(QStringLiteral("RzBitBtn2"));
    RzBitBtn2->setFont(tahoma(13, true));
    QPalette exitPalette = RzBitBtn2->palette();
    exitPalette.setColor(QPalette::Button, QColor(0xE1, 0xF0, 0xFF));
    RzBitBtn2->setPalette(exitPalette);
    RzBitBtn2->setAutoFillBackground(true);

    RzBitBtn3 = new QPushButton(buttonIcon(ButtonPicture::Preview), QStringLiteral("Print Preview"), Panel1);
    RzBitBtn3->setObjectName(QStringLiteral("RzBitBtn3"));
    Design1 = new QAction(QStringLiteral("Design"), RzBitBtn3);
    Design1->setObjectName(QStringLiteral("Design1"));
    RzBitBtn3->addAction(Design1);
    // Design is reached only through Print Preview's right-click menu, which buildHistoryCommand
    // also gives a History entry.
    RzBitBtn3->setContextMenuPolicy(Qt::ActionsContextMenu);

    // Must come after RzBitBtn3 exists, because History is added to its menu. It must also come
    // before layOutPanel1Right below, which places historyButton.
    buildHistoryCommand();

    settingsAction = new QAction(QStringLiteral("Settings..."), this);
    settingsAction->setObjectName(QStringLiteral("settingsAction"));
    settingsAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
    // Ctrl+, works anywhere in the window, and the two panels' right-click menus offer the same
    // action.
    connect(settingsAction, &QAction::triggered, this, [this] { guarded([this] { openSettings(); }); });
    addAction(settingsAction);
    for (QWidget* panel : {static_cast<QWidget*>(Panel1), static_cast<QWidget*>(Panel2)}) {
        panel->addAction(settingsAction);
        panel->setContextMenuPolicy(Qt::ActionsContextMenu);
    }

    auto* statusBar = new QStatusBar(this);
    statusBar->setObjectName(QStringLiteral("statusBar"));
    statusBar->setSizeGripEnabled(false);
    askFigures = new QLabel(statusBar);
    askFigures->setObjectName(QStringLiteral("askFigures"));
    askFigures->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Stretch 1 gives the figures line the bar's free width. The figure-check button and the stage
    // label are permanent widgets kept at the right, in that order.
    statusBar->addWidget(askFigures, 1);
    buildFiguresCheck(statusBar);
    askStage = new QLabel(statusBar);
    askStage->setObjectName(QStringLiteral("askStage"));
    statusBar->addPermanentWidget(askStage);

    layout->addWidget(Panel2);
    layout->addWidget(memo1, 1);
    layout->addWidget(Panel1);
    layout->addWidget(statusBar);

    // Tab goes answer box, Ask, prompt, Exit, Print Preview, Arabic, English, kind, From, To, then
    // Play.
    setTabOrder(memo1, Button1);
    setTabOrder(Button1, Edit1);
    setTabOrder(Edit1, RzBitBtn2);
    setTabOrder(RzBitBtn2, RzBitBtn3);
    setTabOrder(RzBitBtn3, rbarabic);
    setTabOrder(rbarabic, rbenglish);
    setTabOrder(rbenglish, ComboBox1);
    setTabOrder(ComboBox1, fromdate);
    setTabOrder(fromdate, Todate);
    setTabOrder(Todate, RzBitBtn1);
    layOutPanel1Right();
}

// "Print Preview" sits at the right edge and "Exit" just left of it, both the panel's full height.
void Tf_llm::layOutPanel1Right() {
    const QRect inner = Panel1->contentsRect();
    // History shares Print Preview's column: an answer from it is what gets previewed.
    constexpr int kHistoryHeight = 44;
    // Example: an inner rect ending at x 1180 and 195 high puts Print Preview at x 1049 to 1180,
    // 151 high, with History below it, 44 high. Exit spans x 889 to 1048 at the full 195.
    RzBitBtn3->setGeometry(inner.right() + 1 - 132, inner.top(), 132, inner.height() - kHistoryHeight);
    historyButton->setGeometry(inner.right() + 1 - 132, inner.bottom() + 1 - kHistoryHeight, 132,
                               kHistoryHeight);
    RzBitBtn2->setGeometry(inner.right() + 1 - 132 - 160, inner.top(), 160, inner.height());
}

bool Tf_llm::eventFilter(QObject* watched, QEvent* event) {
    // The filter only reacts and never consumes: every event, the resize too, is passed on.
    if (watched == Panel1 && event->type() == QEvent::Resize)
        layOutPanel1Right();
    return QWidget::eventFilter(watched, event);
}

void Tf_llm::setBudgetPrompt(BudgetPrompt prompt) {
    // When set, askBudget calls this instead of showing its message box.
    budgetPrompt_ = std::move(prompt);
}

void Tf_llm::setErrorReport(ErrorReport report) {
    // When set, reportError calls this instead of showing a message box.
    errorReport_ = std::move(report);
}

void Tf_llm::reportError(const QString& text) {
    if (errorReport_)
        errorReport_(text);
    else
        QMessageBox::critical(this, windowTitle(), text);
}

void Tf_llm::memoAppendLine(const QString& line) {
    // An empty document takes the line as its whole text. Otherwise a new block is added at the
    // end, so the line becomes its own paragraph without a blank first one.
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
    // Only the first show runs FormShow. A later show must not reload the saved choices or repoint
    // the connection.
    if (!shown_) {
        shown_ = true;
        guarded([this] { FormShow(); });
    }
}

void Tf_llm::FormShow() {
    restoreWindowState();
    const std::optional<QString> firstLine =
        readSettingsFirstLine(QDir(settingsDir_).filePath(QStringLiteral("openai.txt")));
    // Without a settings file the requests still name the configured model.
    ModelLiteral = QString::fromStdString(modelLiteralFor(settings_.model));
    // Without a first line, the connection keeps the database it was built with.
    if (!firstLine)
        return;
    DatabaseString = *firstLine;
    // Closed first so the connection is not left open on the old database.
    if (FDConnection1->isOpen())
        FDConnection1->close();
    FDConnection1->setDatabase(DatabaseString);
}

// The last run's choices, or "Trial Balance" over last month on the first; the prompt box holds the
// kind's preset in the chosen language.
void Tf_llm::restoreWindowState() {
    const WindowState state = WindowState::load(QDate::currentDate());
    if (!state.geometry.isEmpty())
        restoreGeometry(state.geometry);
    // Blocks ComboBox1Change while the kind is set, since that handler would fill the English
    // preset even when Arabic was saved. The prompt is filled explicitly below.
    const QSignalBlocker blockKind(ComboBox1);
    // A saved kind not in the list gives index -1. That leaves no kind chosen, and the preset is
    // looked up for empty text.
    ComboBox1->setCurrentIndex(ComboBox1->findText(state.kind));
    (state.arabic ? rbarabic : rbenglish)->setChecked(true);
    Edit1->setPlainText(presetPrompt(ComboBox1->currentText(), state.arabic));
    fromdate->setDate(state.from);
    Todate->setDate(state.to);
}

void Tf_llm::closeEvent(QCloseEvent* event) {
    // Runs on every close, and Exit goes through close() too.
    WindowState state;
    state.kind = ComboBox1->currentText();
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

void Tf_llm::ComboBox1Change() {
    Edit1->setPlainText(presetPrompt(ComboBox1->currentText(), false));
}

void Tf_llm::setReplacePrompt(ReplacePrompt prompt) {
    replacePrompt_ = std::move(prompt);
}

// A prompt the user wrote is kept unless they agree to replace it; a preset just follows the language.
void Tf_llm::rbarabicClick() {
    // Blank text also counts as a preset.
    const QString current = Edit1->toPlainText();
    bool isPreset = current.trimmed().isEmpty();
    // Example: text equal to the Arabic trial balance preset counts as a preset, so switching
    // language replaces it without asking. One changed letter makes it the user's own, and the
    // question is asked.
    for (const char16_t* kind : {kTrialBalance, kStockTransactions})
        for (const bool arabic : {false, true})
            isPreset = isPreset || current == presetPrompt(QStringView(kind), arabic);
    if (!isPreset) {
        const bool replace =
            replacePrompt_
                ? replacePrompt_()
                : QMessageBox::question(
                      this, windowTitle(), QStringLiteral("Replace the edited prompt with the preset?"),
                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
        if (!replace)
            return;
    }
    Edit1->setPlainText(presetPrompt(ComboBox1->currentText(), rbarabic->isChecked()));
}

} // namespace app

namespace app {

std::string Tf_llm::MYJASONalls(ledger::Query& myquery) {
    // Separators follow the user's locale. The count and any last picture are shown through
    // showRowsRead, and the text is moved out of the row set rather than copied.
    ledger::RowSet rows = ledger::serializeRows(myquery, ledger::Separators::fromLocale(QLocale()));
    showRowsRead(rows.count, rows.lastPicture);
    return std::move(rows.text);
}

bool Tf_llm::askRunning() const {
    return runner_->isRunning();
}

void Tf_llm::Button1Click() {
    // A click while an ask runs is ignored. setAskRunning also disables the button then.
    if (askRunning())
        return;
    AskRequest request;
    request.kind = ComboBox1->currentText();
    request.from = fromdate->date();
    request.to = Todate->date();
    request.prompt = Edit1->toPlainText();
    request.arabic = rbarabic->isChecked();
    request.database = FDConnection1->database();
    request.settings = settings_;
    SystemContent = QString::fromStdString(systemContentFor(*request.prompt));
    // Copied before the request is moved into the runner, because noteAskInHistory builds the
    // history entry from it.
    asking_ = request;
    // If the runner does not start, the window is left as it was: no greying, no wait cursor, no
    // progress bar.
    if (!runner_->start(std::move(request), LedgerQueries{*FDConnection1, *FDQuery1, *procubes}))
        return;
    figures_.clear();
    askFigures->clear();
    setAnswerGreyed(true);
    // The wait cursor stays while the rows are read; the window keeps painting and Cancel works.
    setWaitCursor(true);
    setAskRunning(true);
}

void Tf_llm::CancelAskClick() {
    // No control changes here. They are restored only when finishAsk runs.
    runner_->cancel();
}

void Tf_llm::showRowsRead(int count, const std::optional<QByteArray>& picture) {
    // The wait cursor ends once rows are read, but the progress bar stays until finishAsk. During
    // an ask the count goes to the status bar; otherwise it is appended to the answer box.
    setWaitCursor(false);
    if (askRunning())
        askStage->setText(QStringLiteral("Count: %1").arg(count));
    else
        memoAppendLine(QStringLiteral("Count: %1").arg(count));
    if (picture) {
        QPixmap pixmap;
        // The picture is read as JPEG. Data that does not load leaves a null pixmap, which clears
        // the label.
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
    // Kept so finishAsk can add "Cancelled." or the over-budget note to the same line.
    figures_ = figuresLine(size);
    const QString notice = cutNotice(size, QStringLiteral("send the summary"));
    askFigures->setText(notice.isEmpty() ? figures_ : figures_ + QStringLiteral("  ⚠ ") + notice);
}

void Tf_llm::askBudget(const RequestSize& rows, const RequestSize& summary) {
    const long long budget = tokenBudget(settings_, std::nullopt);
    // Cancel stands unless a choice is made: closing the box without pressing either send button
    // keeps it.
    BudgetChoice choice = BudgetChoice::Cancel;
    if (budgetPrompt_) {
        choice = budgetPrompt_(rows, summary, budget);
    } else {
        // Dropped so the message box gets a normal pointer.
        setWaitCursor(false);
        QMessageBox box(
            QMessageBox::Question, windowTitle(),
            QStringLiteral("This request is %1; the model takes %2 tokens (%3 less %4 kept for the "
                           "answer).\n\nInstead, the summary can be sent: %5.")
                .arg(figuresLine(rows), grouped(budget), grouped(settings_.contextTokens),
                     grouped(settings_.replyReserveTokens), sizeLine(summary)),
            QMessageBox::NoButton, this);
        QPushButton* sendSummary = box.addButton(QStringLiteral("Send the summary"), QMessageBox::AcceptRole);
        QPushButton* sendAnyway = box.addButton(QStringLiteral("Send anyway"), QMessageBox::DestructiveRole);
        box.addButton(QMessageBox::Cancel);
        box.setDefaultButton(sendSummary);
        box.exec();
        if (box.clickedButton() == sendSummary)
            choice = BudgetChoice::SendSummary;
        else if (box.clickedButton() == sendAnyway)
            choice = BudgetChoice::SendAnyway;
    }
    // The choice goes back to the runner whichever path produced it.
    runner_->decideBudget(choice);
}

void Tf_llm::finishAsk(const AskOutcome& outcome) {
    setWaitCursor(false);
    setAskRunning(false);
    setAnswerGreyed(false);
    askStage->clear();
    // Cancelled, not sent and over budget leave the earlier answer in the box, no longer greyed,
    // and leave shownAsk_ as it was.
    switch (outcome.kind) {
    case AskOutcome::Kind::Cancelled:
        // Example: a measured line gets " · Cancelled." appended; with no measure yet, the line is
        // just "Cancelled.".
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
    // The text goes in first, because showFigureCheck reads the box's text to place its
    // underlines. The usage is added to the line the check left.
    memoSetText(displayText(outcome));
    showFigureCheck(outcome);
    if (outcome.reply.usage)
        askFigures->setText(askFigures->text() + QStringLiteral(" · used ") +
                            usageLine(*outcome.reply.usage, settings_));
    noteAskInHistory(outcome);
}

void Tf_llm::noteAskInHistory(const AskOutcome& outcome) {
    // asking_ is only set by Button1Click. Without it, shownAsk_ keeps the earlier entry.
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
    QPalette palette = memo1->palette();
    // Active text takes the disabled colour, or goes back to the application's normal colour.
    palette.setColor(QPalette::Active, QPalette::Text,
                     greyed ? palette.color(QPalette::Disabled, QPalette::Text)
                            : QApplication::palette(memo1).color(QPalette::Active, QPalette::Text));
    // The inactive group copies the active colour, so the grey holds when the window loses focus.
    palette.setColor(QPalette::Inactive, QPalette::Text, palette.color(QPalette::Active, QPalette::Text));
    memo1->setPalette(palette);
}

void Tf_llm::setWaitCursor(bool on) {
    // The override cursor is a stack, so this tracks its own state. A second set would need a
    // second restore, and a restore without a set would pop another cursor.
    if (on == waitCursor_)
        return;
    waitCursor_ = on;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void Tf_llm::setSpeaker(output::Speaker* newSpeaker) {
    // The old speaker is deleted, and its connections go with it. The new one is parented to the
    // window, so it is deleted with it.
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
    connect(speaker, &output::Speaker::failed, this, [this, showPlay](const QString& message) {
        showPlay();
        reportError(message);
    });
}

void Tf_llm::RzBitBtn1Click() {
    // One button plays and stops. Its caption follows the speaker's signals rather than this
    // method, and the result of speak is not used here.
    if (speaker->isSpeaking())
        speaker->stop();
    else
        (void)speaker->speak(memo1->toPlainText());
}

void Tf_llm::buildHistoryCommand() {
    historyButton = new QPushButton(QStringLiteral("History"), Panel1);
    historyButton->setObjectName(QStringLiteral("historyButton"));
    historyButton->setToolTip(QStringLiteral("Earlier asks and their answers (Ctrl+H)"));
    historyAction = new QAction(QStringLiteral("History..."), this);
    historyAction->setObjectName(QStringLiteral("historyAction"));
    historyAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+H")));
    addAction(historyAction);
    // History also appears in Print Preview's right-click menu, beside Design.
    RzBitBtn3->addAction(historyAction);
    wire(historyButton, &QPushButton::clicked, &Tf_llm::HistoryClick);
    wire(historyAction, &QAction::triggered, &Tf_llm::HistoryClick);
}

void Tf_llm::HistoryClick() {
    HistoryDialog dialog(settings_.historyPath(), this);
    // Emitted before exec, so a receiver can reach the dialog while it is open. The pointer is
    // good only until this method returns.
    emit historyReady(&dialog);
    if (dialog.exec() == QDialog::Accepted && dialog.chosen())
        openHistoryEntry(*dialog.chosen());
}

void Tf_llm::openHistoryEntry(const history::Entry& entry) {
    memoSetText(entry.answer);
    QString figures;
    // The size line is rebuilt only when rows, bytes and tokens were all recorded. An entry
    // without rowsInRange takes its row count for it.
    if (entry.rows && entry.bytes && entry.tokens) {
        RequestSize size;
        size.form = entry.form == QLatin1String("summary") ? RequestForm::Summary : RequestForm::Rows;
        size.rows = static_cast<int>(*entry.rows);
        size.rowsInRange = entry.rowsInRange.value_or(*entry.rows);
        size.bytes = *entry.bytes;
        size.tokens = *entry.tokens;
        size.tokensEstimated = entry.tokensEstimated;
        figures = figuresLine(size);
    }
    if (entry.usagePromptTokens && entry.usageCompletionTokens)
        figures +=
            QStringLiteral(" · used ") +
            usageLine(ai::TokenUsage{*entry.usagePromptTokens, *entry.usageCompletionTokens}, settings_);
    // The check's figures are not kept: its line is shown as the ask recorded it, without marks.
    showFigureCheck(AskOutcome{});
    if (entry.figureCheck)
        figures += (figures.isEmpty() ? QString() : QStringLiteral(" · ")) + *entry.figureCheck;
    figures_ = figures;
    askFigures->setText(figures);
    askFigures->setToolTip(QString());
    // Print Preview now shows this entry rather than the last ask.
    shownAsk_ = entry;
}

void Tf_llm::RzBitBtn3Click() {
    frxReport1->setAsk(shownAsk_);
    // The export name comes from the kind and dates now on screen, which are not taken from a
    // history entry being shown.
    frxReport1->setExportBaseName(exportBaseName(ComboBox1->currentText(), fromdate->date(), Todate->date()));
    frxReport1->preview(this, QDir(settingsDir_).filePath(QStringLiteral("result.fr3")), lcaseno->text(),
                        memo1->toPlainText());
}

QString Tf_llm::FetchXRayImage(const QString& ApiKey, const ai::ImageField* ImageField,
                               const QString& Question) const {
    // Only the first character of the locale's decimal point is passed.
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
    applySettings(dialog.edited());
    // Only a changed database string is written and repointed, so an unchanged one leaves an open
    // connection as it is.
    if (dialog.databaseString() != DatabaseString)
        setDatabaseString(dialog.databaseString());
}

void Tf_llm::setDatabaseString(const QString& database) {
    const QString path = QDir(settingsDir_).filePath(QStringLiteral("openai.txt"));
    DatabaseString = database;
    if (FDConnection1->isOpen())
        FDConnection1->close();
    FDConnection1->setDatabase(database);
    // The connection is repointed before the write, so a failed write still leaves the new
    // database in use for this run.
    try {
        writeSettingsFirstLine(path, database);
    } catch (const SettingsFileError&) {
        reportError(QStringLiteral("The database string is used until the program closes: the program's "
                                   "folder cannot be written. To keep it, put it as the first line of %1.")
                        .arg(QDir::toNativeSeparators(path)));
    }
}

void Tf_llm::applySettings(const Settings& edited) {
    const QString newKey = edited.apiKey;
    const QString keptKey = settings_.apiKey;
    const Settings before = settings_;
    settings_ = edited;
    // A key left empty in the dialog keeps the current one; a typed key replaces it. The settings
    // from before the edit are passed to saveChangesToUserFile.
    settings_.apiKey = newKey.isEmpty() ? keptKey : newKey;
    settings_.saveChangesToUserFile(before);
    ModelLiteral = QString::fromStdString(modelLiteralFor(settings_.model));
    // Only a newly typed key goes to the keyring. A non-empty error from it is reported, and the
    // key stays in use for this run.
    if (!newKey.isEmpty())
        keyring::writeServiceKey(this, newKey, [this](const QString& error) {
            if (!error.isEmpty())
                reportError(
                    QStringLiteral("The service key is used until the program closes: the system keyring "
                                   "did not keep it (%1).")
                        .arg(error));
        });
}

void Tf_llm::buildFiguresCheck(QStatusBar* statusBar) {
    askFiguresCheck = new QPushButton(statusBar);
    askFiguresCheck->setObjectName(QStringLiteral("askFiguresCheck"));
    askFiguresCheck->setFlat(true);
    askFiguresCheck->setCursor(Qt::PointingHandCursor);
    askFiguresCheck->setToolTip(
        QStringLiteral("Each figure of the answer and what it matched in the data sent"));
    // Hidden until showFigureCheck has a check to show.
    askFiguresCheck->hide();
    statusBar->addPermanentWidget(askFiguresCheck);
    connect(askFiguresCheck, &QPushButton::clicked, this, [this] { guarded([this] { listFigures(); }); });
}

void Tf_llm::showFigureCheck(const AskOutcome& outcome) {
    figureCheck_ = outcome.figures;
    // The report gets the current answer text and check on every call, so the preview pairs them
    // with what the box shows.
    frxReport1->setFigureCheck(memo1->toPlainText(), figureCheck_);
    // An open figures list belongs to the previous check, so it is closed.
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
    // Example: in "12 and 12" with two figures "12", the first is found at 0 and from becomes 2,
    // so the second is found at 7, not at 0 again.
    qsizetype from = 0;
    for (const figures::CheckedFigure& f : figureCheck_->figures) {
        const qsizetype at = shown.indexOf(f.figure.text, from);
        // A figure not in the shown text is skipped without moving from, so the next search starts
        // where the last found figure ended.
        if (at < 0)
            continue;
        from = at + f.figure.text.size();
        // Found figures move the search on but are left unmarked. Only figures not found get the
        // dotted underline and tooltip.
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
    // The dialog is built once and kept as the window's child. Later calls refill its table with
    // the current check.
    if (!figuresList) {
        figuresList = new QDialog(this);
        figuresList->setObjectName(QStringLiteral("figuresList"));
        figuresList->setWindowTitle(QStringLiteral("Figures of the answer"));
        auto* layout = new QVBoxLayout(figuresList);
        auto* table = new QTableWidget(figuresList);
        table->setObjectName(QStringLiteral("figuresTable"));
        table->setColumnCount(2);
        table->setHorizontalHeaderLabels({QStringLiteral("Figure"), QStringLiteral("In the data sent")});
        table->horizontalHeader()->setStretchLastSection(true);
        table->verticalHeader()->hide();
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        layout->addWidget(table);
        figuresList->resize(560, 360);
    }
    auto* table = figuresList->findChild<QTableWidget*>(QStringLiteral("figuresTable"));
    table->setRowCount(figureCheck_->total());
    int row = 0;
    for (const figures::CheckedFigure& f : figureCheck_->figures) {
        table->setItem(row, 0, new QTableWidgetItem(f.figure.text));
        table->setItem(row, 1, new QTableWidgetItem(f.found ? f.match : QStringLiteral("not found")));
        ++row;
    }
    table->resizeColumnToContents(0);
    // The title shows the same line as the status-bar button.
    figuresList->setWindowTitle(figureCheck_->line());
    figuresList->show();
    figuresList->raise();
}

} // namespace app
