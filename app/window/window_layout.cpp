// The window's controls, where they stand and how they follow its size.
#include "app/window/p_llm.h"

#include "app/ask/values.h"
#include "app/window/answer_preview.h"
#include "app/window/date_box.h"
#include "app/window/icons.h"
#include "output/report/report_template.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QKeySequence>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextOption>
#include <QVBoxLayout>

namespace app {
namespace {

// Tahoma first, as the accounting office's machines have it; then the families with Arabic glyphs
// that the report falls back on too.
QFont tahoma(int pixelSize, bool bold = false) {
    QFont f;
    f.setFamilies(QStringList{QStringLiteral("Tahoma")} + output::fallbackFamilies());
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

// The user's short date format, with a four-digit year so typed dates never land in another century.
QString shortDateFormat() {
    QString format = QLocale().dateFormat(QLocale::ShortFormat);
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return format;
}

// Shown by the date boxes until the window is first shown.
QDate builtInDate() {
    return QDate(2024, 1, 1);
}

} // namespace

void Tf_llm::buildControls() {
    setFont(tahoma(11));
    // Order matters: buildHistoryCommand needs Panel1 and RzBitBtn3 from buildAskPanel,
    // buildSettingsCommand needs both panels, and layOutPanel1Right below needs historyButton,
    // RzBitBtn2 and RzBitBtn3.
    buildCaseBar();
    buildAnswerBox();
    buildAskPanel();
    buildHistoryCommand();
    buildSettingsCommand();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel2);
    // Only memo1 has a stretch factor, so it takes all the height the two fixed-height panels (41
    // and 197 pixels) leave.
    layout->addWidget(memo1, 1);
    layout->addWidget(Panel1);
    layout->addWidget(buildStatusBar());

    // Focus runs from the answer to Ask AI, the prompt, Exit, Print Preview, the two languages,
    // the kind, the dates and Play; memo1 and Edit1 pass Tab on through setTabChangesFocus, so the
    // chain can be walked by keyboard.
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
    // Places the right-hand buttons once now; eventFilter places them again on each later resize
    // of Panel1.
    layOutPanel1Right();
}

// The case number above the answer.
void Tf_llm::buildCaseBar() {
    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFrameShape(QFrame::StyledPanel);
    Panel2->setFixedHeight(41);
    Label1 = new QLabel(QStringLiteral("Caseno "), Panel2);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(1, 1, 80, 39);
    lcaseno = new QLabel(QStringLiteral("Caseno "), Panel2);
    lcaseno->setObjectName(QStringLiteral("lcaseno"));
    // Label1 spans x 1 to 80 and lcaseno starts at 81, so the two sit edge to edge.
    lcaseno->setGeometry(81, 1, 112, 39);
}

void Tf_llm::buildAnswerBox() {
    memo1 = new QTextEdit(this);
    memo1->setObjectName(QStringLiteral("memo1"));
    // Answers are plain text: whatever the service sends is never interpreted as markup.
    memo1->setAcceptRichText(false);
    memo1->setTabChangesFocus(true);
    memo1->setFont(tahoma(16, true));
    memo1->setLayoutDirection(Qt::RightToLeft);
    // With no horizontal scroll bar and wrapping anywhere, a long run without spaces, such as a
    // long figure, wraps instead of widening the text.
    memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Each paragraph takes the direction of its first strong letter, so Arabic reads right to left
    // and an English answer keeps its full stops at the end of the line.
    QTextOption option(Qt::AlignHCenter);
    option.setTextDirection(Qt::LayoutDirectionAuto);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    memo1->document()->setDefaultTextOption(option);
}

// The prompt, kind, dates, language and the buttons under the answer.
void Tf_llm::buildAskPanel() {
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::StyledPanel);
    Panel1->setFixedHeight(197);
    // Lets eventFilter see Panel1's resize events.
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
    for (const ReportKind kind : kReportKinds)
        ComboBox1->addItem(reportKindName(kind));
    // Items follow kReportKinds in order, so an index is a position in it; -1 starts with no kind
    // selected.
    ComboBox1->setCurrentIndex(-1);

    const QString dateFormat = shortDateFormat();
    // One pass per date row: the box and label members to fill, the object name, the caption and
    // the top edge, "To" at 70 being 27 pixels under "From" at 43. setBuddy ties each label to its
    // box, and both boxes share the one display format.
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
    // A range of 0 to 0 makes the bar a busy indicator with no percentage.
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
    // The light blue only fills the button because setAutoFillBackground makes it paint its
    // palette background.
    QPalette exitPalette = RzBitBtn2->palette();
    exitPalette.setColor(QPalette::Button, QColor(0xE1, 0xF0, 0xFF));
    RzBitBtn2->setPalette(exitPalette);
    RzBitBtn2->setAutoFillBackground(true);

    RzBitBtn3 = new QPushButton(buttonIcon(ButtonPicture::Preview), QStringLiteral("Print Preview"), Panel1);
    RzBitBtn3->setObjectName(QStringLiteral("RzBitBtn3"));
    // With ActionsContextMenu, right-clicking Print Preview lists its actions: Design here and
    // History, added in buildHistoryCommand.
    Design1 = new QAction(QStringLiteral("Design"), RzBitBtn3);
    Design1->setObjectName(QStringLiteral("Design1"));
    RzBitBtn3->addAction(Design1);
    RzBitBtn3->setContextMenuPolicy(Qt::ActionsContextMenu);
}

// Settings from anywhere in the window: its shortcut, and a right-click on either panel.
void Tf_llm::buildSettingsCommand() {
    settingsAction = new QAction(QStringLiteral("Settings..."), this);
    settingsAction->setObjectName(QStringLiteral("settingsAction"));
    settingsAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
    connect(settingsAction, &QAction::triggered, this, [this] { guarded([this] { openSettings(); }); });
    // Added to the window itself so the shortcut works anywhere in it; adding it to each panel
    // puts it in their right-click menus.
    addAction(settingsAction);
    for (QWidget* panel : {static_cast<QWidget*>(Panel1), static_cast<QWidget*>(Panel2)}) {
        panel->addAction(settingsAction);
        panel->setContextMenuPolicy(Qt::ActionsContextMenu);
    }
}

// The request's figures, the figure check and the stage of an ask under way.
QStatusBar* Tf_llm::buildStatusBar() {
    auto* statusBar = new QStatusBar(this);
    statusBar->setObjectName(QStringLiteral("statusBar"));
    statusBar->setSizeGripEnabled(false);
    askFigures = new QLabel(statusBar);
    askFigures->setObjectName(QStringLiteral("askFigures"));
    askFigures->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // askFigures stretches over the left; buildFiguresCheck and askStage add permanent widgets on
    // the right, in that order.
    statusBar->addWidget(askFigures, 1);
    buildFiguresCheck(statusBar);
    askStage = new QLabel(statusBar);
    askStage->setObjectName(QStringLiteral("askStage"));
    statusBar->addPermanentWidget(askStage);
    return statusBar;
}

// "Print Preview" sits at the right edge and "Exit" just left of it, both the panel's full height.
void Tf_llm::layOutPanel1Right() {
    const QRect inner = Panel1->contentsRect();
    // History shares Print Preview's column: an answer from it is what gets previewed.
    constexpr int kHistoryHeight = 44;
    // QRect::right() is left + width - 1, hence the + 1. With an inner rect at x 1 to 898, top 1
    // and height 195, Print Preview spans x 767 to 898 over y 1 to 151, History fills y 152 to 195
    // under it, and Exit covers x 607 to 766 at full height.
    RzBitBtn3->setGeometry(inner.right() + 1 - 132, inner.top(), 132, inner.height() - kHistoryHeight);
    historyButton->setGeometry(inner.right() + 1 - 132, inner.bottom() + 1 - kHistoryHeight, 132,
                               kHistoryHeight);
    RzBitBtn2->setGeometry(inner.right() + 1 - 132 - 160, inner.top(), 160, inner.height());
}

bool Tf_llm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Panel1 && event->type() == QEvent::Resize)
        layOutPanel1Right();
    // Only repositions; the event still goes on through the base filter.
    return QWidget::eventFilter(watched, event);
}

void Tf_llm::buildHistoryCommand() {
    // No geometry here; layOutPanel1Right gives historyButton its place, so this has to run before
    // it.
    historyButton = new QPushButton(QStringLiteral("History"), Panel1);
    historyButton->setObjectName(QStringLiteral("historyButton"));
    historyButton->setToolTip(QStringLiteral("Earlier asks and their answers (Ctrl+H)"));
    historyAction = new QAction(QStringLiteral("History..."), this);
    historyAction->setObjectName(QStringLiteral("historyAction"));
    historyAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+H")));
    addAction(historyAction);
    // On the window for Ctrl+H anywhere, and on Print Preview so History shows in its right-click
    // menu beside Design; the button and the action both lead to HistoryClick.
    RzBitBtn3->addAction(historyAction);
    wire(historyButton, &QPushButton::clicked, &Tf_llm::HistoryClick);
    wire(historyAction, &QAction::triggered, &Tf_llm::HistoryClick);
}

void Tf_llm::buildFiguresCheck(QStatusBar* statusBar) {
    askFiguresCheck = new QPushButton(statusBar);
    askFiguresCheck->setObjectName(QStringLiteral("askFiguresCheck"));
    askFiguresCheck->setFlat(true);
    askFiguresCheck->setCursor(Qt::PointingHandCursor);
    askFiguresCheck->setToolTip(
        QStringLiteral("Each figure of the answer and what it matched in the data sent"));
    // Hidden at first; it is added as a permanent widget ahead of askStage.
    askFiguresCheck->hide();
    statusBar->addPermanentWidget(askFiguresCheck);
    connect(askFiguresCheck, &QPushButton::clicked, this, [this] { guarded([this] { listFigures(); }); });
}

} // namespace app
