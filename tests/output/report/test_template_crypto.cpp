/*
 * Tests the password-sealed template format. encryptTemplate turns template bytes into a sealed
 * blob, decryptTemplate opens it again, isEncryptedTemplate recognises it, and
 * encryptedTemplateLimits reads the key-derivation cost back from it. Data-driven rows damage a
 * good blob one byte at a time and check that each fault surfaces as a ReportError with a telling
 * message. ReportEngine is then driven end to end: a sealed save, a load that asks the password
 * prompt once, a plain resave, refusals that leave the engine cleared, and a scan of every written
 * file for the password. All files live in the one QTemporaryDir, which initTestCase also makes
 * the home of user files.
 */
#include "output/report/report_engine.h"
#include "output/report/report_error.h"
#include "output/report/template_crypto.h"
#include "output/report/template_io.h"
#include "tests/output/report/report_fixture.h"

#include <QDirIterator>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace output;
using namespace reporttest;

// Templates sealed under a password: the file format, its faults, and loading through the engine.
class TestTemplateCrypto : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void roundTrip_data();
    void roundTrip();
    void damaged_data();
    void damaged();
    void interactiveLimits();
    void engineLoadsSealedTemplate();
    void engineRefuses_data();
    void engineRefuses();
    void passwordNeverWritten();

private:
    // Writes data to a file in the test directory and returns its path. It returns an empty string
    // when the file cannot be opened or when fewer than data.size() bytes were written.
    QString write(const QString& name, const QByteArray& data);
    // Holds every file the tests write, including the user configuration directory set in
    // initTestCase, so that passwordNeverWritten can walk all of them.
    QTemporaryDir dir_;
};

namespace {

// Cheap limits: the format and its checks do not depend on the cost, and tests should be quick.
const KdfLimits fast{1, 64 * 1024};

// Wraps a string as a TemplatePassword so that data rows can keep plain QStrings.
TemplatePassword pw(const QString& text) {
    return TemplatePassword(text);
}

// Seals the serialised sample design under the given password with the fast limits; the damage and
// refusal rows start from this blob.
QByteArray sealedDesign(const QString& password) {
    return encryptTemplate(writeTemplate(sampleDesign()), pw(password), fast);
}

} // namespace

void TestTemplateCrypto::initTestCase() {
    // Runs before any test, so settings and other user files written by the engine land under
    // dir_, where passwordNeverWritten looks for them.
    keepUserFilesIn(dir_.filePath(QStringLiteral("config")));
}

QString TestTemplateCrypto::write(const QString& name, const QByteArray& data) {
    const QString path = dir_.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        return QString();
    return path;
}

void TestTemplateCrypto::roundTrip_data() {
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QString>("password");
    QTest::newRow("built-in design") << writeTemplate(sampleDesign()) << QStringLiteral("correct horse");
    QTest::newRow("Arabic password") << writeTemplate(sampleDesign()) << QStringLiteral("كلمة السر ١٢٣");
    // The empty and binary rows show that the format seals any bytes, not only template text.
    QTest::newRow("empty content") << QByteArray() << QStringLiteral("x");
    QTest::newRow("binary content") << QByteArray("\0\1\2\xff\xfe", 5) << QStringLiteral("p");
}

void TestTemplateCrypto::roundTrip() {
    QFETCH(QByteArray, plain);
    QFETCH(QString, password);
    const QByteArray sealed = encryptTemplate(plain, pw(password), fast);
    QVERIFY(isEncryptedTemplate(sealed));
    QCOMPARE(decryptTemplate(sealed, pw(password)), plain);
    // The limits are read back from the sealed blob alone, with no password. Here they must be the
    // fast ones: 1 operation and 64 KiB (65536 bytes).
    const KdfLimits recorded = encryptedTemplateLimits(sealed);
    QCOMPARE(recorded.opsLimit, fast.opsLimit);
    QCOMPARE(recorded.memLimit, fast.memLimit);
    // Fresh salt and nonce each time: the same content never seals to the same bytes.
    QVERIFY(encryptTemplate(plain, pw(password), fast) != sealed);
    // Skipped for empty content, because every byte array contains the empty array.
    if (!plain.isEmpty())
        QVERIFY(!sealed.contains(plain));
    // The raw content, template or not, must not be taken for a sealed file, even when it is
    // empty.
    QVERIFY(!isEncryptedTemplate(plain));
}

void TestTemplateCrypto::damaged_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    const QByteArray good = sealedDesign(QStringLiteral("secret"));
    const QString wrong = QStringLiteral("Wrong password, or the encrypted report template is damaged");
    const QString shortFile = QStringLiteral("cut short");
    const QString header = QStringLiteral("header is damaged");
    // Copies the good blob with one bit flipped at the given offset. For example, flipped(12,
    // 0x02) toggles the second-lowest bit of byte 12.
    const auto flipped = [&](qsizetype at, char bit = 0x01) {
        QByteArray d = good;
        d[at] = static_cast<char>(d[at] ^ bit);
        return d;
    };
    // Passwords are case sensitive: 'Secret' fails against 'secret'. It fails with the same
    // message as damage, so a wrong password is not told apart from a broken file.
    QTest::newRow("wrong password") << good << QStringLiteral("Secret") << wrong;
    QTest::newRow("empty password") << good << QString() << wrong;
    // The 8- and 64-byte prefixes are reported as cut short. The blob less one byte, or cut to
    // half, gives the wrong-password message instead.
    QTest::newRow("magic only") << good.left(8) << QStringLiteral("secret") << shortFile;
    QTest::newRow("header only") << good.left(64) << QStringLiteral("secret") << shortFile;
    QTest::newRow("one byte short") << good.chopped(1) << QStringLiteral("secret") << wrong;
    QTest::newRow("half the content") << good.left(good.size() / 2) << QStringLiteral("secret") << wrong;
    // Flipping byte 8 must give a message naming format version 0, and flipping byte 10 a
    // damaged-header message, rather than the generic wrong-password one.
    QTest::newRow("flipped version") << flipped(8) << QStringLiteral("secret")
                                     << QStringLiteral("format version 0");
    QTest::newRow("flipped cipher") << flipped(10) << QStringLiteral("secret") << header;
    // Limits, salt and nonce are all covered by the tag.
    QTest::newRow("flipped ops limit") << flipped(12, 0x02) << QStringLiteral("secret") << wrong;
    QTest::newRow("flipped salt") << flipped(30) << QStringLiteral("secret") << wrong;
    QTest::newRow("flipped nonce") << flipped(50) << QStringLiteral("secret") << wrong;
    QTest::newRow("flipped content") << flipped(good.size() / 2) << QStringLiteral("secret") << wrong;
    QTest::newRow("flipped tag") << flipped(good.size() - 1) << QStringLiteral("secret") << wrong;
    // A header asking for 16 EiB of memory is refused before any key derivation is tried.
    QByteArray greedy = good;
    // Overwrites the 8 bytes from offset 16 with 0xff, the largest value 8 bytes can hold;
    // decryption must refuse this as a damaged header.
    greedy.replace(16, 8, QByteArray(8, '\xff'));
    QTest::newRow("memory limit out of range") << greedy << QStringLiteral("secret") << header;
    // Plain template bytes are refused as not encrypted, rather than as a wrong password.
    QTest::newRow("not sealed") << writeTemplate(sampleDesign()) << QStringLiteral("secret")
                                << QStringLiteral("Not an encrypted");
}

void TestTemplateCrypto::damaged() {
    QFETCH(QByteArray, data);
    QFETCH(QString, password);
    QFETCH(QString, message);
    try {
        // Any row that decrypts is a failure; the failure message reports how many bytes came out.
        const QByteArray plain = decryptTemplate(data, pw(password));
        QFAIL(qPrintable(QStringLiteral("opened %1 bytes").arg(plain.size())));
    } catch (const ReportError& e) {
        // Only a substring is matched, so the full error text can carry more detail than the row's
        // message.
        QVERIFY2(QString::fromUtf8(e.what()).contains(message), e.what());
    }
}

// What a save uses by default: libsodium's interactive cost, recorded in the file.
void TestTemplateCrypto::interactiveLimits() {
    const KdfLimits limits = KdfLimits::interactive();
    // The interactive memory cost is at least 64 MiB (67108864 bytes), which is at least 1024
    // times the fast limits' 64 KiB.
    QVERIFY(limits.memLimit >= 64u * 1024 * 1024);
    // No limits are passed, so this seal uses the default, which the file must record as the
    // interactive memory limit.
    const QByteArray sealed = encryptTemplate("<report/>", pw(QStringLiteral("p")));
    QCOMPARE(encryptedTemplateLimits(sealed).memLimit, limits.memLimit);
    QCOMPARE(decryptTemplate(sealed, pw(QStringLiteral("p"))), QByteArray("<report/>"));
    // Sealing refuses an empty password and a 1-byte memory limit, each with a ReportError instead
    // of writing a file.
    QVERIFY_THROWS_EXCEPTION(ReportError, (void)encryptTemplate("x", pw(QString()), fast));
    QVERIFY_THROWS_EXCEPTION(ReportError,
                             (void)encryptTemplate("x", pw(QStringLiteral("p")), KdfLimits{1, 1}));
}

void TestTemplateCrypto::engineLoadsSealedTemplate() {
    ReportTemplate changed = sampleDesign();
    // Changes one object's text, so the comparison after loading proves the file's content was
    // read rather than a default design.
    changed.bands[0].objects[1].text = QStringLiteral("Case [notes.\"ref\"]");
    ReportEngine writer;
    writer.setReportTemplate(changed);
    const QString path = dir_.filePath(QStringLiteral("sealed.fr3"));
    writer.saveEncryptedToFile(path, pw(QStringLiteral("open sesame")), fast);
    QVERIFY(writer.fileEncrypted());

    NotesFixture f(QStringLiteral("Caseno "), shortArabic());
    QStringList asked;
    // The prompt records each path it is asked about and always answers the right password, so the
    // asked list shows how often and for which file it was called.
    f.engine.setPasswordPrompt([&](const QString& p) {
        asked << p;
        return std::optional<TemplatePassword>(pw(QStringLiteral("open sesame")));
    });
    QVERIFY(f.engine.loadFromFile(path));
    QCOMPARE(asked, QStringList{path});
    QCOMPARE(f.engine.reportTemplate(), changed);
    QVERIFY(f.engine.loadErrors().isEmpty());
    QVERIFY(f.engine.fileEncrypted());
    QCOMPARE(f.engine.fileName(), path);
    // Preparing the loaded template must print the fixture's 'Caseno' word on the first line, so
    // the loaded design is usable and not merely equal.
    QVERIFY(
        words(f.engine.prepare(printTime).pages.at(0).lines.at(0).text).contains(QStringLiteral("Caseno")));

    // A plain save afterwards is plain again, and is loaded without asking.
    f.engine.saveToFile(path);
    QVERIFY(!f.engine.fileEncrypted());
    QVERIFY(f.engine.loadFromFile(path));
    // The count stays at 1: the plain file was loaded without calling the prompt.
    QCOMPARE(asked.size(), 1);
    QCOMPARE(f.engine.reportTemplate(), changed);
}

void TestTemplateCrypto::engineRefuses_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("given"); // "<none>": the prompt is cancelled; "<no prompt>": none is set
    const QByteArray good = sealedDesign(QStringLiteral("right"));
    QByteArray flipped = good;
    // Flips bit 0x40 of byte 100, past the first 64 bytes of the blob.
    flipped[100] = static_cast<char>(flipped[100] ^ 0x40);
    QTest::newRow("wrong password") << good << QStringLiteral("wrong");
    QTest::newRow("prompt cancelled") << good << QStringLiteral("<none>");
    QTest::newRow("no prompt") << good << QStringLiteral("<no prompt>");
    // Drops the last 20 bytes while keeping the right password.
    QTest::newRow("cut short") << good.left(good.size() - 20) << QStringLiteral("right");
    QTest::newRow("one byte flipped") << flipped << QStringLiteral("right");
    // Sealed content that is not a template: refused like any unreadable template.
    QTest::newRow("sealed garbage") << encryptTemplate("object frxReport1", pw(QStringLiteral("right")), fast)
                                    << QStringLiteral("right");
}

// Nothing is half-loaded: a failed load leaves the report cleared, with no file name.
void TestTemplateCrypto::engineRefuses() {
    QFETCH(QByteArray, content);
    QFETCH(QString, given);
    // Every row rewrites the same refused.fr3 with its own content.
    const QString path = write(QStringLiteral("refused.fr3"), content);
    // The engine starts with the sample design, so the test can see a failed load clear it.
    ReportEngine engine(sampleDesign());
    QVERIFY(!engine.reportTemplate().isEmpty());
    // The '<no prompt>' row leaves no prompt set. The lambda captures given by value because it
    // outlives this function's frame inside the engine.
    if (given != QLatin1String("<no prompt>"))
        engine.setPasswordPrompt([given](const QString&) {
            return given == QLatin1String("<none>") ? std::nullopt
                                                    : std::optional<TemplatePassword>(pw(given));
        });
    // Every row must throw, whether the failure comes from getting the password, from decrypting,
    // or from reading the decrypted bytes as a template.
    QVERIFY_THROWS_EXCEPTION(ReportError, engine.loadFromFile(path));
    QVERIFY(engine.reportTemplate().isEmpty());
    QVERIFY(engine.fileName().isEmpty());
    QVERIFY(!engine.fileEncrypted());
    QVERIFY(engine.loadErrors().isEmpty());
}

// The password goes nowhere: not into the file (in any encoding), not into the user's settings.
void TestTemplateCrypto::passwordNeverWritten() {
    const QString password = QStringLiteral("Zq7-unusual-password-ش");
    // Writes a probe value so that a settings file exists on disk for the scan to read.
    QSettings(QStringLiteral("Report Tests"), QStringLiteral("crypto")).setValue(QStringLiteral("probe"), 1);
    ReportEngine engine(sampleDesign());
    const QString path = dir_.filePath(QStringLiteral("secret.fr3"));
    engine.saveEncryptedToFile(path, pw(password), fast);
    // Both a save and a load run before the scan, so a password kept by either step would be
    // found.
    engine.setPasswordPrompt([&](const QString&) { return std::optional<TemplatePassword>(pw(password)); });
    QVERIFY(engine.loadFromFile(path));

    // Covers three encodings. UTF-8; Latin-1, where QString::toLatin1 turns the non-Latin-1 letter
    // into '?'; and the raw UTF-16 code units in host byte order, two bytes per unit.
    const QList<QByteArray> forms{
        password.toUtf8(), password.toLatin1(),
        QByteArray(reinterpret_cast<const char*>(password.utf16()), password.size() * 2)};
    int files = 0;
    // Walks every file under the temporary directory, subdirectories included.
    for (QDirIterator it(dir_.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        QFile file(it.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        for (const QByteArray& form : forms)
            QVERIFY2(!bytes.contains(form), qPrintable(file.fileName()));
        ++files;
    }
    QVERIFY(files >= 2); // the template and the settings file were both looked at
    QFile sealed(path);
    QVERIFY(sealed.open(QIODevice::ReadOnly));
    // Besides the password, this plain-text string must not show through the sealed bytes.
    QVERIFY(!sealed.readAll().contains("data-source"));
}

QTEST_MAIN(TestTemplateCrypto)
#include "test_template_crypto.moc"
