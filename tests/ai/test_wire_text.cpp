/*
 * Checks the two text escapers and the strict UTF-8 body decoder against tables of inputs. Each
 * escaper row gives the chat and JSON form of one input, and the escapes test also parses both
 * back with QJsonDocument, so every output must be valid JSON that returns the original text. A
 * long pseudo-random text is compared with a chain of replace-all steps. Decoding rows check
 * either the exact QString produced or, for ill-formed bytes, the EncodingError offset and
 * message.
 */
#include "ai/wire_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <optional>
#include <string>

using namespace Qt::StringLiterals;

class TestWireText : public QObject {
    Q_OBJECT

private slots:
    void escapes_data();
    void escapes();
    void escapesLongTextLikeRepeatedReplaceSteps();
    void decodesWellFormed_data();
    void decodesWellFormed();
    void rejectsIllFormed_data();
    void rejectsIllFormed();
};

void TestWireText::escapes_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("chat");
    // The two forms differ only in carriage returns: chat keeps a lone CR as \r and JSON turns it
    // into \n, while CR LF becomes \n in both.
    QTest::addColumn<QByteArray>("json");

    QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("plain") << QByteArray("abc 123") << QByteArray("abc 123") << QByteArray("abc 123");
    QTest::newRow("CR LF, lone CR, tab")
        << QByteArray("a\r\nb\rc\td") << QByteArray("a\\nb\\rc\\td") << QByteArray("a\\nb\\nc\\td");
    QTest::newRow("LF") << QByteArray("a\nb\n") << QByteArray("a\\nb\\n") << QByteArray("a\\nb\\n");
    // Trace: the first CR is lone and the second pairs with the LF, so chat gives \r then \n, and
    // JSON gives \n twice.
    QTest::newRow("CR CR LF") << QByteArray("\r\r\n") << QByteArray("\\r\\n") << QByteArray("\\n\\n");
    QTest::newRow("LF CR") << QByteArray("\n\r") << QByteArray("\\n\\r") << QByteArray("\\n\\n");
    QTest::newRow("CR at the end") << QByteArray("x\r") << QByteArray("x\\r") << QByteArray("x\\n");
    QTest::newRow("quotes") << QByteArray(R"(say "hi")") << QByteArray(R"(say \"hi\")")
                            << QByteArray(R"(say \"hi\")");
    // The backslash is doubled, so the n after it stays plain text instead of becoming a newline
    // escape.
    QTest::newRow("backslash n stays literal")
        << QByteArray(R"(a\nb)") << QByteArray(R"(a\\nb)") << QByteArray(R"(a\\nb)");
    QTest::newRow("backslash quote") << QByteArray(R"(\")") << QByteArray(R"(\\\")") << QByteArray(R"(\\\")");
    QTest::newRow("other controls as \\u00XX")
        << QByteArray("\x01\x08\x0c\x1f", 4) << QByteArray("\\u0001\\u0008\\u000C\\u001F")
        << QByteArray("\\u0001\\u0008\\u000C\\u001F");
    QTest::newRow("NUL") << QByteArray("a\0b", 3) << QByteArray("a\\u0000b") << QByteArray("a\\u0000b");
    QTest::newRow("DEL and non-ASCII pass")
        << QByteArray("\x7F\xC3\xA9") << QByteArray("\x7F\xC3\xA9") << QByteArray("\x7F\xC3\xA9");
    // Long runs go through the 16-byte scan; what needs work must be found at every offset.
    const QByteArray run(37, 'x');
    // Each run is 37 bytes, so the tab, quote and escape byte land at 37, 75 and 113, which are
    // offsets 5, 11 and 1 within a 16-byte block.
    QTest::newRow("long runs") << (run + '\t' + run + '"' + run + '\x1b')
                               << (run + "\\t" + run + "\\\"" + run + "\\u001B")
                               << (run + "\\t" + run + "\\\"" + run + "\\u001B");
    const QByteArray arabic = u"مرحبا \"عالم\"\r\n"_s.toUtf8();
    const QByteArray arabicOut = u"مرحبا \\\"عالم\\\"\\n"_s.toUtf8();
    QTest::newRow("Arabic") << arabic << arabicOut << arabicOut;
}

void TestWireText::escapes() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, chat);
    QFETCH(QByteArray, json);
    // The length is passed explicitly, so an embedded NUL, as in the NUL row, stays part of the
    // view.
    const std::string_view in(input.constData(), static_cast<std::size_t>(input.size()));
    QCOMPARE(QByteArray::fromStdString(ai::ChatEscape(in)), chat);
    QCOMPARE(QByteArray::fromStdString(ai::JsonEscapeText(in)), json);

    // A strict parser reads both back to the text, CR LF as LF (and a lone CR as LF for the question).
    const auto readBack = [](const QByteArray& escaped) {
        QJsonParseError error;
        // QJsonDocument accepts only an array or an object at the top level, so the escaped text
        // becomes the one string of an array; a parse failure returns a marker that no row
        // expects.
        const QJsonDocument doc = QJsonDocument::fromJson("[\"" + escaped + "\"]", &error);
        return error.error == QJsonParseError::NoError ? doc.array().at(0).toString() : u"(invalid JSON)"_s;
    };
    // replace changes text in place, so the chat comparison must come before the JSON one, which
    // also maps a lone CR to LF.
    QString text = QString::fromUtf8(input).replace(u"\r\n"_s, u"\n"_s);
    QCOMPARE(readBack(chat), text);
    QCOMPARE(readBack(json), text.replace(u'\r', u'\n'));
}

// The one-pass escapers must give what the step-by-step replace-all definition gives.
void TestWireText::escapesLongTextLikeRepeatedReplaceSteps() {
    QByteArray text;
    const char alphabet[] = {'a', '\\', '"', '\r', '\n', '\t', 'n', ' '};
    // A fixed seed gives the same 20000 characters on every run, drawn mostly from the characters
    // the escapers treat specially.
    quint32 state = 12345;
    for (int i = 0; i < 20000; ++i) {
        state = state * 1103515245u + 12345u;
        text += alphabet[(state >> 16) % sizeof alphabet];
    }
    QString chat = QString::fromLatin1(text);
    // Backslashes are doubled first, so the backslashes added by later steps are not doubled
    // again; CR LF is replaced before a lone CR or LF, so the pair becomes one \n.
    chat.replace(u"\\"_s, u"\\\\"_s)
        .replace(u"\""_s, u"\\\""_s)
        .replace(u"\r\n"_s, u"\\n"_s)
        .replace(u"\n"_s, u"\\n"_s)
        .replace(u"\r"_s, u"\\r"_s)
        .replace(u"\t"_s, u"\\t"_s);
    QString json = QString::fromLatin1(text);
    // In the JSON chain a lone CR also becomes \n; this step runs before the LF step, and it adds
    // no raw LF for that step to find.
    json.replace(u"\\"_s, u"\\\\"_s)
        .replace(u"\""_s, u"\\\""_s)
        .replace(u"\r\n"_s, u"\\n"_s)
        .replace(u"\r"_s, u"\\n"_s)
        .replace(u"\n"_s, u"\\n"_s)
        .replace(u"\t"_s, u"\\t"_s);
    const std::string_view in(text.constData(), static_cast<std::size_t>(text.size()));
    QCOMPARE(QString::fromStdString(ai::ChatEscape(in)), chat);
    QCOMPARE(QString::fromStdString(ai::JsonEscapeText(in)), json);
}

void TestWireText::decodesWellFormed_data() {
    QTest::addColumn<std::optional<QByteArray>>("body");
    QTest::addColumn<QString>("text");

    QTest::newRow("absent") << std::optional<QByteArray>() << QString();
    QTest::newRow("empty") << std::optional<QByteArray>(QByteArray("")) << QString();
    QTest::newRow("ASCII") << std::optional<QByteArray>("{\"a\":1}") << u"{\"a\":1}"_s;
    // A leading byte-order mark is not stripped; it decodes to U+FEFF like any other character.
    QTest::newRow("BOM kept") << std::optional<QByteArray>("\xEF\xBB\xBFok") << u"\uFEFFok"_s;
    QTest::newRow("Arabic") << std::optional<QByteArray>(u"مرحبا"_s.toUtf8()) << u"مرحبا"_s;
    // The expected characters sit at each end of the one-, two- and three-byte ranges and on
    // either side of the surrogate gap, and all of them must be accepted.
    QTest::newRow("range edges") << std::optional<QByteArray>(
                                        "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80"
                                        "\xEF\xBF\xBF")
                                 << u"\u007F\u0080\u07FF\u0800\uD7FF\uE000\uFFFF"_s;
    QTest::newRow("four bytes") << std::optional<QByteArray>(
                                       "\xF0\x90\x80\x80\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF")
                                << QString::fromUcs4(U"\U00010000\U0001F600\U0010FFFF");
    QTest::newRow("NUL") << std::optional<QByteArray>(QByteArray("a\0b", 3)) << QString(u"a\0b"_s);
    // ASCII runs are widened sixteen bytes at a time: runs of every length around the blocks.
    QString runs;
    // Runs of 0 to 39 ASCII characters cover every position around the 16- and 32-byte marks. A
    // two- or four-byte character ends each run, so the block path must stop and start again.
    for (int k = 0; k < 40; ++k)
        runs += QString(k, u'x') + (k % 2 ? u"\u0635"_s : QString::fromUcs4(U"\U0001F600"));
    QTest::newRow("ASCII runs of every length") << std::optional<QByteArray>(runs.toUtf8()) << runs;
}

void TestWireText::decodesWellFormed() {
    QFETCH(std::optional<QByteArray>, body);
    QFETCH(QString, text);
    QCOMPARE(ai::DecodeUtf8Body(body), text);
}

void TestWireText::rejectsIllFormed_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<qulonglong>("offset");

    QTest::newRow("lone continuation") << QByteArray("ab\x80") << 2ull;
    QTest::newRow("continuation first") << QByteArray("\xBF") << 0ull;
    QTest::newRow("overlong two bytes C0") << QByteArray("\xC0\x80") << 0ull;
    QTest::newRow("overlong two bytes C1") << QByteArray("\xC1\xBF") << 0ull;
    // With an E0 lead the fault is found at the second byte, giving offset 1, whereas C0 and C1
    // are refused as leads at offset 0.
    QTest::newRow("overlong three bytes") << QByteArray("\xE0\x9F\xBF") << 1ull;
    QTest::newRow("overlong four bytes") << QByteArray("\xF0\x8F\xBF\xBF") << 1ull;
    QTest::newRow("surrogate high") << QByteArray("x\xED\xA0\x80") << 2ull;
    QTest::newRow("surrogate low") << QByteArray("\xED\xBF\xBF") << 1ull;
    QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << 1ull;
    QTest::newRow("F5 lead") << QByteArray("\xF5\x80\x80\x80") << 0ull;
    QTest::newRow("FF byte") << QByteArray("ok\xFF") << 2ull;
    // A sequence cut off by the end is reported at the length, 5 here; one cut off by an ASCII
    // byte is reported at that byte.
    QTest::newRow("truncated at end") << QByteArray("abc\xE2\x82") << 5ull;
    QTest::newRow("truncated before ASCII") << QByteArray("\xE2\x82z") << 2ull;
    // The lone Latin-1 byte at offset 3 is taken as a lead, and the space after it, at offset 4,
    // is where the sequence breaks.
    QTest::newRow("Latin-1 text") << QByteArray("caf\xE9 ok") << 4ull;
    QTest::newRow("bad after long valid text") << (QByteArray(100000, 'a') + "\x80") << 100000ull;
}

void TestWireText::rejectsIllFormed() {
    QFETCH(QByteArray, body);
    QFETCH(qulonglong, offset);
    try {
        const QString text = ai::DecodeUtf8Body(body);
        // Reaching here means nothing was thrown; the first 40 decoded characters go into the
        // failure message.
        QFAIL(qPrintable(u"decoded to \"%1\" instead of raising"_s.arg(text.left(40))));
    } catch (const ai::EncodingError& e) {
        QCOMPARE(e.offset(), offset);
        QVERIFY2(QByteArray(e.what()).contains("offset " + QByteArray::number(offset)), e.what());
    }
}

// QTEST_APPLESS_MAIN builds no application object, which is enough because these tests use no
// widgets or event loop.
QTEST_APPLESS_MAIN(TestWireText)
#include "test_wire_text.moc"
