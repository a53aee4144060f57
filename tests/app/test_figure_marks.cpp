// The answer's figures in the window: figures not found in the data sent are marked in the answer box,
// the status bar gives the check's line, and clicking it lists each figure with what it matched. The
// window runs on the offscreen platform against the embedded demo database and the local HTTPS server.
#include "app/window/figures_dialog.h"
#include "app/window/p_llm.h"

#include "demo/demo.h"
#include "tests/support/test_server.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QToolTip>

#include <memory>

using namespace Qt::StringLiterals;
using testsupport::Reply;
using testsupport::TestServer;

class TestFigureMarks : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void marksAndList();

private:
    // Asks about March 2025's ledger entries and waits for the answer.
    void ask();
    // The format of the answer box's text at the start of `text`.
    QTextCharFormat formatAt(const QString& text) const;

    QTemporaryDir data_;
    std::unique_ptr<TestServer> server_;
    std::unique_ptr<QTemporaryDir> settingsDir_;
    std::unique_ptr<app::Tf_llm> window_;
    QStringList errors_;
};

void TestFigureMarks::initTestCase() {
    const QString database = QDir(data_.path()).filePath("demo.fdb");
    demo::ensureDatabase(database);
    server_ = std::make_unique<TestServer>();
    qputenv("SSL_CERT_FILE", QByteArray::fromStdString(server_->caFile()));
    settingsDir_ = std::make_unique<QTemporaryDir>();
    QFile settingsFile(QDir(settingsDir_->path()).filePath("openai.txt"));
    QVERIFY(settingsFile.open(QIODevice::WriteOnly));
    settingsFile.write(database.toUtf8() + "\r\n");
    settingsFile.close();
    app::Settings settings;
    settings.apiKey = u"sk-test-window-key"_s;
    settings.baseUrl = QString::fromStdString(server_->baseUrl());
    settings.dbUser = u"SYSDBA"_s;
    settings.dbPassword = u"not-checked-embedded"_s;
    settings.codePage = u"WIN1256"_s;
    window_ = std::make_unique<app::Tf_llm>(settings, settingsDir_->path());
    window_->setErrorReport([this](const QString& text) { errors_ << text; });
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void TestFigureMarks::cleanupTestCase() {
    window_.reset();
    server_.reset();
}

void TestFigureMarks::ask() {
    window_->ComboBox1->setCurrentIndex(window_->ComboBox1->findText(u"Trial Balance"_s));
    window_->fromdate->setDate(QDate(2025, 3, 1));
    window_->Todate->setDate(QDate(2025, 3, 31));
    QTest::mouseClick(window_->Button1, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([this] { return !window_->askRunning(); }, 20000));
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
}

QTextCharFormat TestFigureMarks::formatAt(const QString& text) const {
    const qsizetype at = window_->memo1->document()->toRawText().indexOf(text);
    if (at < 0)
        return {};
    QTextCursor cursor(window_->memo1->document());
    cursor.setPosition(static_cast<int>(at) + 1); // the format of the character before the cursor
    return cursor.charFormat();
}

void TestFigureMarks::marksAndList() {
    // A first ask shows which rows go out; the debit total is one of their facts.
    server_->enqueue(Reply::chat(u"No figures here."_s));
    ask();
    QCOMPARE(window_->askFiguresCheck->text(), u"Figures: 0 of 0 found in the data"_s);
    const QJsonArray messages =
        QJsonDocument::fromJson(server_->requests().back().body).object().value("messages").toArray();
    const QString rows = messages.last()["content"].toString();
    // Amounts carry the locale's decimal separator, so they are read off the text.
    int count = 0;
    const auto sum = [&](const QString& key) {
        double sum = 0.0;
        count = 0;
        QRegularExpressionMatchIterator it =
            QRegularExpression(uR"("%1":(-?\d+)[.,](\d\d))"_s.arg(key)).globalMatch(rows);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            sum += (m.captured(1) + u'.' + m.captured(2)).toDouble();
            ++count;
        }
        return QLocale(QLocale::English).toString(sum, 'f', 2);
    };
    const QString credits = sum(u"credit"_s);
    const QString total = sum(u"debit"_s);
    QVERIFY(count > 2);

    const QString answer = u"Debits came to %1.\nThe budget was 987,654,321.09 on 2025-03-31."_s.arg(total);
    server_->enqueue(Reply::chat(answer));
    ask();
    QCOMPARE(window_->memo1->toPlainText(), answer);
    QVERIFY(window_->askFiguresCheck->isVisible());
    QCOMPARE(window_->askFiguresCheck->text(), u"Figures: 1 of 2 found in the data"_s);

    // The figure not found carries a dotted underline and its tooltip; the one found, the date and the
    // prose none.
    const QTextCharFormat missing = formatAt(u"987,654,321.09"_s);
    QCOMPARE(missing.underlineStyle(), QTextCharFormat::DotLine);
    QCOMPARE(missing.toolTip(), u"not found in the data sent"_s);
    for (const QString& plain : {total, u"2025-03-31"_s, u"budget"_s}) {
        QVERIFY2(formatAt(plain).underlineStyle() == QTextCharFormat::NoUnderline, qPrintable(plain));
        QVERIFY(formatAt(plain).toolTip().isEmpty());
    }

    // Hovering the mark shows the tooltip.
    QTextCursor cursor(window_->memo1->document());
    cursor.setPosition(static_cast<int>(answer.indexOf(u"654")));
    const QPoint over = window_->memo1->cursorRect(cursor).center();
    QHelpEvent hover(QEvent::ToolTip, over, window_->memo1->viewport()->mapToGlobal(over));
    QApplication::sendEvent(window_->memo1->viewport(), &hover);
    QTRY_COMPARE(QToolTip::text(), u"not found in the data sent"_s);
    QToolTip::hideText();

    // Clicking the line lists each figure with the fact it matched.
    QTest::mouseClick(window_->askFiguresCheck, Qt::LeftButton);
    QVERIFY(window_->figuresList && window_->figuresList->isVisible());
    const auto* table = window_->figuresList->findChild<QTableWidget*>(u"figuresTable"_s);
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(0, 0)->text(), total);
    // A balanced range's debit total is its credit total too, and the list says so.
    QCOMPARE(table->item(0, 1)->text(), total == credits ? u"whole range · debit total = credit total"_s
                                                         : u"whole range · debit total"_s);
    QCOMPARE(table->item(1, 0)->text(), u"987,654,321.09"_s);
    QCOMPARE(table->item(1, 1)->text(), u"not found"_s);

    // The next ask clears the marks' line and closes the list until its own answer comes.
    server_->enqueue(Reply::json(500, R"({"error":"busy"})"));
    ask();
    QVERIFY(!window_->askFiguresCheck->isVisible());
    QVERIFY(!window_->figuresList->isVisible());
}

QTEST_MAIN(TestFigureMarks)
#include "test_figure_marks.moc"
