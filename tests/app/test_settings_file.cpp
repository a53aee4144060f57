#include "app/settings_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestSettingsFile : public QObject {
    Q_OBJECT
private slots:
    void firstLine_data();
    void firstLine();
    void missingFileGivesNothing();
    void unreadableFileRaises();
    void longLineIsNotCut();
};

void TestSettingsFile::firstLine_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty file") << QByteArray() << QString();
    QTest::newRow("path only") << QByteArray("/data/acc.fdb") << QStringLiteral("/data/acc.fdb");
    QTest::newRow("trailing spaces kept")
        << QByteArray("srv:/data/acc.fdb  \n") << QStringLiteral("srv:/data/acc.fdb  ");
    QTest::newRow("CR LF ends the line")
        << QByteArray("srv:C:\\acc.fdb\r\nsecond") << QStringLiteral("srv:C:\\acc.fdb");
    QTest::newRow("lone CR stays") << QByteArray("a\rb\nc") << QStringLiteral("a\rb");
    QTest::newRow("first line only") << QByteArray("one\ntwo\nthree\n") << QStringLiteral("one");
    QTest::newRow("empty first line") << QByteArray("\nsecond") << QString();
    QTest::newRow("UTF-8 BOM dropped")
        << QByteArray("\xEF\xBB\xBF/data/acc.fdb\n") << QStringLiteral("/data/acc.fdb");
    QTest::newRow("Arabic path as UTF-8")
        << QByteArray("/data/\xD8\xAD\xD8\xB3\xD8\xA7\xD8\xA8.fdb") << QStringLiteral("/data/حساب.fdb");
}

void TestSettingsFile::firstLine() {
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QFile file(dir.filePath("openai.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    const std::optional<QString> line = app::readSettingsFirstLine(file.fileName());
    QVERIFY(line.has_value());
    QCOMPARE(*line, expected);
}

void TestSettingsFile::missingFileGivesNothing() {
    QTemporaryDir dir;
    QVERIFY(!app::readSettingsFirstLine(dir.filePath("openai.txt")).has_value());
}

void TestSettingsFile::unreadableFileRaises() {
    // A folder in the file's place cannot be opened for reading, even by root.
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("openai.txt"));
    QVERIFY_THROWS_EXCEPTION(app::SettingsFileError,
                             (void)app::readSettingsFirstLine(dir.filePath("openai.txt")));
}

void TestSettingsFile::longLineIsNotCut() {
    QTemporaryDir dir;
    QFile file(dir.filePath("openai.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QByteArray longLine(100000, 'x');
    file.write(longLine + "\nnext");
    file.close();
    QCOMPARE(app::readSettingsFirstLine(file.fileName())->size(), longLine.size());
}

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "test_settings_file.moc"
