/*
 * Tests two readers behind the application's settings. readSettingsFirstLine returns the first
 * line of the settings text file: an empty optional when the file is missing, and an exception
 * when it exists but cannot be read. Settings::load and readWholeNumber accept common ways of
 * writing whole numbers, and otherwise fall back to defaults with a problem reported. The INI
 * tests write the user's real configuration file through QSettings, so they skip unless run inside
 * an isolated home and configuration folder.
 */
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
    void wholeNumbersAsWritten_data();
    void wholeNumbersAsWritten();
};

void TestSettingsFile::firstLine_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");

    // An empty file still gives a value, the empty string, unlike a missing file.
    QTest::newRow("empty file") << QByteArray() << QString();
    QTest::newRow("path only") << QByteArray("/data/acc.fdb") << QStringLiteral("/data/acc.fdb");
    QTest::newRow("trailing spaces kept")
        << QByteArray("srv:/data/acc.fdb  \n") << QStringLiteral("srv:/data/acc.fdb  ");
    // Only LF ends the line; a CR right before it is dropped, while a CR elsewhere stays in the
    // line, as the next row shows.
    QTest::newRow("CR LF ends the line")
        << QByteArray("srv:C:\\acc.fdb\r\nsecond") << QStringLiteral("srv:C:\\acc.fdb");
    QTest::newRow("lone CR stays") << QByteArray("a\rb\nc") << QStringLiteral("a\rb");
    QTest::newRow("first line only") << QByteArray("one\ntwo\nthree\n") << QStringLiteral("one");
    QTest::newRow("empty first line") << QByteArray("\nsecond") << QString();
    // A leading UTF-8 byte order mark is not part of the returned path.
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
    // The exception separates an existing but unreadable file from a missing one, which gives an
    // empty optional instead.
    QVERIFY_THROWS_EXCEPTION(app::SettingsFileError,
                             (void)app::readSettingsFirstLine(dir.filePath("openai.txt")));
}

void TestSettingsFile::longLineIsNotCut() {
    QTemporaryDir dir;
    QFile file(dir.filePath("openai.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // 100,000 characters show that the first line is returned whole, with the exact length
    // compared.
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
    // contextTokens defaults to 128000; the negative value is replaced by that default, not
    // clamped.
    QTest::newRow("a negative context") << "service/contextTokens"
                                        << "-5" << 128000LL;
    QTest::newRow("no number") << "service/receiveTimeout"
                               << "two minutes" << 120LL;
    // 99999999999 is out of range for the timeout setting, so the default 120 applies instead of a
    // wrapped value.
    QTest::newRow("too large for its type") << "service/receiveTimeout"
                                            << "99999999999" << 120LL;
    QTest::newRow("zero") << "database/connectTimeout"
                          << "0" << 30LL;
    QTest::newRow("a read limit") << "database/readTimeout"
                                  << "15" << 15LL;
    // A reserve of 128000, equal to the default context, is refused and gives 4000.
    QTest::newRow("a reserve as large as the context") << "service/replyReserveTokens"
                                                       << "128000" << 4000LL;
}

void TestSettingsFile::numbersInTheUserFile() {
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(qlonglong, expected);
    {
        // Scoped so the QSettings object is synced and destroyed before Settings::load reads the
        // same file.
        QSettings file(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Zelmora"),
                       QStringLiteral("Zelmora AI"));
        // Only a configuration folder of the test's own (tests/isolated.sh) may be written.
        const QString own = qEnvironmentVariable("XDG_CONFIG_HOME");
        // Requires an isolated home and an INI file under XDG_CONFIG_HOME before clear() erases
        // it; otherwise the test skips.
        if (!QDir::homePath().contains(QLatin1String("zelmora-test-home")) || own.isEmpty() ||
            !file.fileName().startsWith(own))
            QSKIP("needs a configuration folder of its own: run through tests/isolated.sh");
        file.clear();
        file.setValue(key, value);
        file.sync();
    }
    const app::Settings s = app::Settings::load();
    // Maps each INI key to its loaded field, so one table covers all five settings; an unknown key
    // reads -1 and fails.
    const QHash<QString, qlonglong> read{{"service/contextTokens", s.contextTokens},
                                         {"service/receiveTimeout", s.receiveTimeoutSeconds},
                                         {"database/connectTimeout", s.dbConnectTimeoutSeconds},
                                         {"database/readTimeout", s.dbReadTimeoutSeconds},
                                         {"service/replyReserveTokens", s.replyReserveTokens}};
    QCOMPARE(read.value(key, -1), expected);
    // A default in place of what was written is always said, naming the key and the file.
    QCOMPARE(s.problems.isEmpty(), QString::number(expected) == value);
    // section('/', 1) takes the part after the group, e.g. contextTokens from
    // service/contextTokens.
    for (const QString& problem : s.problems)
        QVERIFY2(problem.contains(key.section('/', 1)) && problem.contains(QStringLiteral("Zelmora AI.ini")),
                 qPrintable(problem));
}

// Numbers as people write them; anything that could mean two things is no number.
void TestSettingsFile::wholeNumbersAsWritten_data() {
    QTest::addColumn<QString>("written");
    QTest::addColumn<qlonglong>("value"); // -1: not a number
    const auto row = [](const char* name, const QString& written, qlonglong value) {
        QTest::newRow(name) << written << value;
    };
    row("plain", QStringLiteral("128000"), 128000);
    row("surrounding spaces", QStringLiteral(" 128000 "), 128000);
    // Separators are taken only as groups of three: 1,280,000 reads 1280000, but 30,00 and 1,0000
    // are no number.
    row("comma groups", QStringLiteral("1,280,000"), 1280000);
    row("space groups", QStringLiteral("1 280 000"), 1280000);
    row("no-break space groups", QStringLiteral("1\u00A0280\u00A0000"), 1280000);
    row("narrow no-break space groups", QStringLiteral("128\u202F000"), 128000);
    // A k suffix multiplies by 1000, with or without a space and in either case: 2.5k gives 2500,
    // but four decimals before k, or an m suffix, are refused.
    row("k", QStringLiteral("128k"), 128000);
    row("K with a space", QStringLiteral("128 K"), 128000);
    row("decimal k", QStringLiteral("2.5k"), 2500);
    row("zero", QStringLiteral("0"), 0);
    row("mixed separators", QStringLiteral("1,280 000"), -1);
    row("a group of two", QStringLiteral("30,00"), -1);
    row("a group of four", QStringLiteral("1,0000"), -1);
    // A point is allowed only as a decimal before k; 30.000 could be thirty thousand or thirty,
    // and 30.5 is not whole, so both are refused.
    row("a point between thousands", QStringLiteral("30.000"), -1);
    row("a decimal", QStringLiteral("30.5"), -1);
    // Signs are refused outright, so a default applies instead of a negative value.
    row("negative", QStringLiteral("-5"), -1);
    row("plus", QStringLiteral("+5"), -1);
    row("a word", QStringLiteral("abc"), -1);
    row("k with too many decimals", QStringLiteral("2.5005k"), -1);
    row("m", QStringLiteral("2m"), -1);
    // Only ASCII digits count as digits.
    row("Arabic digits", QStringLiteral("\u0663\u0660\u0660\u0660\u0660"), -1);
    // About 1e20 is above the largest signed 64-bit value, about 9.2e18. In the k row the digits
    // alone, about 1e17, fit and overflow only once multiplied by 1000.
    row("past the largest", QStringLiteral("99999999999999999999"), -1);
    row("k past the largest", QStringLiteral("99999999999999999k"), -1);
}

void TestSettingsFile::wholeNumbersAsWritten() {
    QFETCH(QString, written);
    QFETCH(qlonglong, value);
    // -1 can mark "no number" only because negative input is never accepted.
    QCOMPARE(app::readWholeNumber(written).value_or(-1), value);
}

// No window is involved, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestSettingsFile)
#include "test_settings_file.moc"
