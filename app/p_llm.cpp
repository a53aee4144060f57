#include "p_llm.h"

#include "icons.h"
#include "presets.h"
#include "settings_file.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextOption>
#include <QVBoxLayout>

namespace app {
namespace {

// Tahoma first, as the accounting office's machines have it; then families with Arabic glyphs.
QFont tahoma(int pixelSize, bool bold = false)
{
    QFont f;
    f.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Noto Sans"), QStringLiteral("Noto Sans Arabic"),
                   QStringLiteral("DejaVu Sans")});
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

// The user's short date format, with a four-digit year so typed dates never land in another century.
QString shortDateFormat()
{
    QString format = QLocale().dateFormat(QLocale::ShortFormat);
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return format;
}

// Shown by the date boxes until the window is first shown.
QDate builtInDate() { return QDate(2024, 1, 1); }

} // namespace

Tf_llm::Tf_llm(const Settings& settings, const QString& settingsDir, QWidget* parent)
    : QWidget(parent)
    , settings_(settings)
    , settingsDir_(settingsDir)
{
    setObjectName(QStringLiteral("f_llm"));
    setWindowTitle(QStringLiteral("Zelmora AI"));
    setFont(tahoma(11));
    resize(1183, 521);
    buildControls();

    wire(RzBitBtn2, &QPushButton::clicked, &Tf_llm::RzBitBtn2Click);
    wire(ComboBox1, &QComboBox::currentIndexChanged, &Tf_llm::ComboBox1Change);
    wire(rbarabic, &QRadioButton::clicked, &Tf_llm::rbarabicClick);
    wire(rbenglish, &QRadioButton::clicked, &Tf_llm::rbarabicClick);
}

Tf_llm::~Tf_llm() = default;

void Tf_llm::buildControls()
{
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
    ComboBox1->setCurrentIndex(-1);

    const QString dateFormat = shortDateFormat();
    for (auto [box, name, top] : {std::tuple{&fromdate, "fromdate", 43}, std::tuple{&Todate, "Todate", 70}}) {
        *box = new QDateEdit(builtInDate(), Panel1);
        (*box)->setObjectName(QString::fromLatin1(name));
        (*box)->setGeometry(40, top, 152, 21);
        (*box)->setCalendarPopup(true);
        (*box)->setDisplayFormat(dateFormat);
    }

    Button1 = new QPushButton(QStringLiteral("Ask AI"), Panel1);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(16, 97, 241, 61);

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
    RzBitBtn3->setContextMenuPolicy(Qt::ActionsContextMenu);

    layout->addWidget(Panel2);
    layout->addWidget(memo1, 1);
    layout->addWidget(Panel1);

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
void Tf_llm::layOutPanel1Right()
{
    const QRect inner = Panel1->contentsRect();
    RzBitBtn3->setGeometry(inner.right() + 1 - 132, inner.top(), 132, inner.height());
    RzBitBtn2->setGeometry(inner.right() + 1 - 132 - 160, inner.top(), 160, inner.height());
}

bool Tf_llm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Panel1 && event->type() == QEvent::Resize)
        layOutPanel1Right();
    return QWidget::eventFilter(watched, event);
}

void Tf_llm::setErrorReport(ErrorReport report)
{
    errorReport_ = std::move(report);
}

void Tf_llm::reportError(const QString& text)
{
    if (errorReport_)
        errorReport_(text);
    else
        QMessageBox::critical(this, windowTitle(), text);
}

void Tf_llm::memoAppendLine(const QString& line)
{
    if (memo1->document()->isEmpty()) {
        memo1->setPlainText(line);
        return;
    }
    QTextCursor cursor(memo1->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock();
    cursor.insertText(line);
}

void Tf_llm::memoSetText(const QString& text)
{
    memo1->setPlainText(text);
}

void Tf_llm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!shown_) {
        shown_ = true;
        guarded([this] { FormShow(); });
    }
}

void Tf_llm::FormShow()
{
    const std::optional<QString> firstLine =
        readSettingsFirstLine(QDir(settingsDir_).filePath(QStringLiteral("openai.txt")));
    // Without a settings file the requests still name the configured model.
    ModelLiteral = QLatin1Char('"') + settings_.model + QLatin1Char('"');
    if (!firstLine)
        return;
    DatabaseString = *firstLine;
    fromdate->setDate(QDate::currentDate());
    Todate->setDate(QDate::currentDate());
}

void Tf_llm::RzBitBtn2Click()
{
    close();
}

void Tf_llm::ComboBox1Change()
{
    Edit1->setPlainText(presetPrompt(ComboBox1->currentText(), false));
}

void Tf_llm::rbarabicClick()
{
    Edit1->setPlainText(presetPrompt(ComboBox1->currentText(), rbarabic->isChecked()));
}

} // namespace app
