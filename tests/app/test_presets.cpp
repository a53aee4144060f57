#include "app/p_llm.h"
#include "app/presets.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QString kAuditor =
    QStringLiteral("You Are Accounting Auditor make conclusion of accounting Transactions.");
const QString kStock =
    QStringLiteral("You Are a Stock Manager ,make conclusion  to Director About Stock Transactions.");
} // namespace

class TestPresets : public QObject {
    Q_OBJECT
private slots:
    void prompt_data();
    void prompt();
    void eventOrders_data();
    void eventOrders();
};

void TestPresets::prompt_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("arabic");
    QTest::addColumn<QString>("expected");
    QTest::newRow("trial balance, English") << "Trial Balance" << false << kAuditor;
    QTest::newRow("trial balance, Arabic") << "Trial Balance" << true << kAuditor + "In arabic";
    QTest::newRow("stock, English") << "Stock Transactions" << false << kStock;
    QTest::newRow("stock, Arabic") << "Stock Transactions" << true << kStock + "In Arabic";
    QTest::newRow("no kind, English") << "" << false << kStock;
    QTest::newRow("case matters") << "trial balance" << false << kStock;
}

void TestPresets::prompt() {
    QFETCH(QString, kind);
    QFETCH(bool, arabic);
    QFETCH(QString, expected);
    QCOMPARE(app::presetPrompt(kind, arabic), expected);
}

// Each step: "kind:N" picks list item N, "ar"/"en" clicks a language button, "type:TEXT" types into the box.
void TestPresets::eventOrders_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nothing chosen") << QStringList{} << QString();
    QTest::newRow("language before any kind") << QStringList{"ar"} << kStock + "In Arabic";
    QTest::newRow("Arabic checked, then kind gives English") << QStringList{"ar", "kind:0"} << kAuditor;
    QTest::newRow("kind then Arabic") << QStringList{"kind:0", "ar"} << kAuditor + "In arabic";
    QTest::newRow("kind, Arabic, back to English") << QStringList{"kind:1", "ar", "en"} << kStock;
    QTest::newRow("typed text stays") << QStringList{"kind:0", "type:my own prompt"} << "my own prompt";
    QTest::newRow("typed text replaced by a language click")
        << QStringList{"kind:0", "type:my own prompt", "en"} << kAuditor;
    QTest::newRow("typed text replaced by a kind change")
        << QStringList{"kind:0", "type:mine", "kind:1"} << kStock;
}

void TestPresets::eventOrders() {
    QFETCH(QStringList, steps);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    app::Tf_llm window(app::Settings{}, dir.path());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    for (const QString& step : steps) {
        if (step.startsWith("kind:")) {
            window.ComboBox1->setCurrentIndex(step.mid(5).toInt());
        } else if (step == "ar") {
            QTest::mouseClick(window.rbarabic, Qt::LeftButton);
        } else if (step == "en") {
            QTest::mouseClick(window.rbenglish, Qt::LeftButton);
        } else if (step.startsWith("type:")) {
            window.Edit1->clear();
            QTest::keyClicks(window.Edit1, step.mid(5));
        }
    }
    QCOMPARE(window.Edit1->toPlainText(), expected);
}

QTEST_MAIN(TestPresets)
#include "test_presets.moc"
