#include "app/ask/settings.h"
#include "app/ask/settings_file.h"

#include <QDir>
#include <QFile>
#include <QSettings>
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
    void numbersInTheUserFile_data();
    void numbersInTheUserFile();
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

// A number the user mistyped in the INI file falls back to its default instead of a zero limit.
void TestSettingsFile::numbersInTheUserFile_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<qlonglong>("expected");
    QTest::newRow("a context") << "service/contextTokens"
                               << "32000" << 32000LL;
    QTest::newRow("a negative context") << "service/contextTokens"
                                        << "-5" << 128000LL;
    QTest::newRow("no number") << "service/receiveTimeout"
                               << "two minutes" << 120LL;
    QTest::newRow("too large for its type") << "service/receiveTimeout"
                                            << "99999999999" << 120LL;
    QTest::newRow("zero") << "database/connectTimeout"
                          << "0" << 30LL;
    QTest::newRow("a read limit") << "database/readTimeout"
                                  << "15" << 15LL;
    QTest::newRow("a reserve as large as the context") << "service/replyReserveTokens"
                                                       << "128000" << 4000LL;
}

void TestSettingsFile::numbersInTheUserFile() {
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(qlonglong, expected);
    {
        QSettings file(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Zelmora"),
                       QStringLiteral("Zelmora AI"));
        // Only a configuration folder of the test's own (tests/isolated.sh) may be written.
        const QString own = qEnvironmentVariable("XDG_CONFIG_HOME");
        if (!QDir::homePath().contains(QLatin1String("zelmora-test-home")) || own.isEmpty() ||
            !file.fileName().startsWith(own))
            QSKIP("needs a configuration folder of its own: run through tests/isolated.sh");
        file.clear();
        file.setValue(key, value);
        file.sync();
    }
    const app::Settings s = app::Settings::load();
    const QHash<QString, qlonglong> read{{"service/contextTokens", s.contextTokens},
                                         {"service/receiveTimeout", s.receiveTimeoutSeconds},
                                         {"database/connectTimeout", s.dbConnectTimeoutSeconds},
                                         {"database/readTimeout", s.dbReadTimeoutSeconds},
                                         {"service/replyReserveTokens", s.replyReserveTokens}};
    QCOMPARE(read.value(key, -1), expected);
}

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "test_settings_file.moc"
