#include "output/report/report_engine.h"
#include "output/report/ui/report_printer.h"
#include "tests/output/report/report_fixture.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTest>

using namespace output;
using namespace reporttest;

// Printing through a real CUPS queue: the private scheduler scripts/start-cups.sh starts, whose queue
// writes each job to a PDF file. Skipped where that scheduler is not running.
class TestReportPrint : public QObject {
    Q_OBJECT
private slots:
    void printsTheRightPages();
};

void TestReportPrint::printsTheRightPages() {
    const QString queue = qEnvironmentVariable("ZELMORA_TEST_CUPS_QUEUE");
    const QString output = qEnvironmentVariable("ZELMORA_TEST_CUPS_OUTPUT");
    if (queue.isEmpty() || output.isEmpty())
        QSKIP("no test CUPS queue: source scripts/start-cups.sh");
    QVERIFY2(QPrinterInfo::printerInfo(queue).printerName() == queue, qPrintable(queue));
    QFile::remove(output);

    NotesFixture f(QStringLiteral("Caseno "), longArabic(44));
    const ReportPages pages = f.engine.prepare(printTime);
    QCOMPARE(pages.pages.size(), size_t{3});
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(queue);
    QCOMPARE(printer.outputFormat(), QPrinter::NativeFormat);
    printer.setDocName(QStringLiteral("Zelmora AI"));
    printPages(printer, pages);

    // The job is done once its file reads as a whole PDF.
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo(output).size() > 0 && pdfPages(output) == 3; }, 30000));
    const QStringList printed = pdfText(output).split(QLatin1Char('\f'));
    QVERIFY(printed.size() >= 3);
    QVERIFY(printed[0].contains(QLatin1String("Caseno")));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(printed[i].split(QLatin1Char('\n'), Qt::SkipEmptyParts).last().trimmed(),
                 QString::number(i + 1));
    QCOMPARE(arabicWords(printed.join(QLatin1Char('\n'))), arabicWords(longArabic(44)));
}

int main(int argc, char** argv) {
    // Before the first printer call: libcups reads its server once.
    if (const QByteArray server = qgetenv("ZELMORA_TEST_CUPS_SERVER"); !server.isEmpty())
        qputenv("CUPS_SERVER", server);
    QApplication app(argc, argv);
    TestReportPrint test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_report_print.moc"
