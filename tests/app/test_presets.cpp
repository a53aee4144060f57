/*
 * Checks the preset system prompt chosen from a report kind and a language, first through
 * reportKindNamed and presetPrompt directly, then through a real window. Each eventOrders row is a
 * list of steps (list selections, language clicks, typing) replayed in order on a fresh window,
 * and setReplacePrompt supplies the answer to the question asked before an edited prompt is
 * replaced. Only Edit1's final text is compared, which settles which event wins when kind and
 * language changes interleave.
 */
#include "app/ask/presets.h"
#include "app/window/p_llm.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

namespace {
// The Arabic suffix is appended with no space, and its case differs between presets: "In arabic"
// for the auditor and "In Arabic" for stock.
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
    // An empty or unmatched name falls back to the stock preset, and matching is case-sensitive,
    // so lowercase "trial balance" does not give the auditor.
    QTest::newRow("no kind, English") << "" << false << kStock;
    QTest::newRow("case matters") << "trial balance" << false << kStock;
}

void TestPresets::prompt() {
    QFETCH(QString, kind);
    QFETCH(bool, arabic);
    QFETCH(QString, expected);
    // As the window reads its list: the exact name, and stock movements for any other text.
    const app::ReportKind chosen = app::reportKindNamed(kind).value_or(app::ReportKind::StockTransactions);
    QCOMPARE(app::presetPrompt(chosen, arabic), expected);
}

// Each step: "kind:N" picks list item N, "ar"/"en" clicks a language button, "type:TEXT" types into the box.
// A window starts as on a first run: "Trial Balance" with its English preset. Replacing an edited prompt
// with a preset is asked first; `replace` is the answer.
void TestPresets::eventOrders_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("replace");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nothing chosen") << QStringList{} << true << kAuditor;
    QTest::newRow("language first") << QStringList{"ar"} << true << kAuditor + "In arabic";
    // Choosing a kind brings back English: Arabic clicked first, then item 1, ends with the plain
    // stock preset.
    QTest::newRow("Arabic checked, then kind gives English") << QStringList{"ar", "kind:1"} << true << kStock;
    // Index -1 leaves no kind selected; Arabic then uses the stock preset, like the no-kind
    // fallback.
    QTest::newRow("list emptied, then Arabic gives the stock manager")
        << QStringList{"kind:-1", "ar"} << true << kStock + "In Arabic";
    QTest::newRow("kind then Arabic") << QStringList{"kind:0", "ar"} << true << kAuditor + "In arabic";
    QTest::newRow("kind, Arabic, back to English") << QStringList{"kind:1", "ar", "en"} << true << kStock;
    QTest::newRow("typed text stays")
        << QStringList{"kind:0", "type:my own prompt"} << true << "my own prompt";
    QTest::newRow("typed text replaced by a language click, as agreed")
        << QStringList{"kind:0", "type:my own prompt", "ar"} << true << kAuditor + "In arabic";
    QTest::newRow("typed text kept when the replacing is declined")
        << QStringList{"kind:0", "type:my own prompt", "ar"} << false << "my own prompt";
    // A kind change replaces typed text even when the replace answer is false, unlike a language
    // click.
    QTest::newRow("typed text replaced by a kind change")
        << QStringList{"kind:0", "type:mine", "kind:1"} << false << kStock;
}

void TestPresets::eventOrders() {
    QFETCH(QStringList, steps);
    QFETCH(bool, replace);
    QFETCH(QString, expected);
    // A fresh settings folder per row, so nothing saved by another row changes the starting state.
    QTemporaryDir dir;
    app::Tf_llm window(app::Settings{}, dir.path());
    window.setReplacePrompt([replace] { return replace; });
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
            // Cleared first so the typed text replaces the preset instead of being added to it.
            window.Edit1->clear();
            QTest::keyClicks(window.Edit1, step.mid(5));
        }
    }
    QCOMPARE(window.Edit1->toPlainText(), expected);
}

QTEST_MAIN(TestPresets)
#include "test_presets.moc"
