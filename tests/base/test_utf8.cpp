/*
 * Checks the UTF-8 reader in base against hand-built byte rows and against Qt's own encoder.
 * readsOneSequence reads only the first sequence of each row and compares every field of the
 * result. wholeText runs one input through the prefix length, the well-formed check and the
 * replacing copy, and these three must agree. The two loop tests cover where a character falls
 * against skipped blocks and the whole scalar range. Every call goes through view(), so each byte
 * array must outlive the view taken of it.
 */
#include "base/utf8.h"

#include <QByteArray>
#include <QString>
#include <QTest>

#include <string_view>

namespace {

// Wraps the array's bytes in a string_view without copying, so the view holds only while b lives
// unchanged; the cast turns Qt's signed size into size_t, which works because a size is never
// negative.
std::string_view view(const QByteArray& b) {
    return {b.constData(), static_cast<std::size_t>(b.size())};
}

} // namespace

// Each slot with a _data twin is run by QTest once per row that the twin adds.
class TestUtf8 : public QObject {
    Q_OBJECT

private slots:
    void readsOneSequence_data();
    void readsOneSequence();
    void wholeText_data();
    void wholeText();
    void findsTheFaultAtEveryOffset();
    void everyCodePointReadsBack();
};

// Each row gives the bytes and what readUtf8 must report: whether they start a well-formed
// sequence, its code point (0 whenever ill-formed), how many bytes it takes, and errorAt, the
// offset of the first byte that breaks it (0 when nothing does). For a fault, length counts the
// maximal part that could still have started a valid sequence and is never below one, so a caller
// can always step past it.
void TestUtf8::readsOneSequence_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("wellFormed");
    QTest::addColumn<uint>("codePoint");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("errorAt");

    // Well-formed, each length at its bounds; only the first sequence is read.
    QTest::newRow("U+0000") << QByteArray::fromHex("00") << true << 0x0u << 1 << 0;
    QTest::newRow("U+007F, more after") << QByteArray::fromHex("7f41") << true << 0x7Fu << 1 << 0;
    QTest::newRow("U+0080") << QByteArray::fromHex("c280") << true << 0x80u << 2 << 0;
    QTest::newRow("U+07FF, more after") << QByteArray::fromHex("dfbfc280") << true << 0x7FFu << 2 << 0;
    QTest::newRow("U+0800") << QByteArray::fromHex("e0a080") << true << 0x800u << 3 << 0;
    // U+D7FF and U+E000 sit on either side of the surrogate block: the last three-byte value
    // before it and the first after it.
    QTest::newRow("U+D7FF") << QByteArray::fromHex("ed9fbf") << true << 0xD7FFu << 3 << 0;
    QTest::newRow("U+E000") << QByteArray::fromHex("ee8080") << true << 0xE000u << 3 << 0;
    QTest::newRow("U+FFFF") << QByteArray::fromHex("efbfbf") << true << 0xFFFFu << 3 << 0;
    QTest::newRow("U+10000") << QByteArray::fromHex("f0908080") << true << 0x10000u << 4 << 0;
    QTest::newRow("U+10FFFF") << QByteArray::fromHex("f48fbfbf") << true << 0x10FFFFu << 4 << 0;

    // Overlong forms: a first byte that begins none, or a second byte below the shortest form's.
    QTest::newRow("overlong 2 bytes, C0") << QByteArray::fromHex("c080") << false << 0u << 1 << 0;
    QTest::newRow("overlong 2 bytes, C1") << QByteArray::fromHex("c1bf") << false << 0u << 1 << 0;
    // With E0 or F0 first, the second byte is the fault, so errorAt is 1 while the part is the
    // lead alone; with C0 or C1 the lead itself is the fault and errorAt is 0.
    QTest::newRow("overlong 3 bytes") << QByteArray::fromHex("e080af") << false << 0u << 1 << 1;
    QTest::newRow("overlong 3 bytes, highest") << QByteArray::fromHex("e09fbf") << false << 0u << 1 << 1;
    QTest::newRow("overlong 4 bytes") << QByteArray::fromHex("f0808080") << false << 0u << 1 << 1;
    QTest::newRow("overlong 4 bytes, highest") << QByteArray::fromHex("f08fbfbf") << false << 0u << 1 << 1;

    // Surrogates fail at the second byte, like the three-byte overlongs: a one-byte part with
    // errorAt 1.
    QTest::newRow("surrogate, high") << QByteArray::fromHex("eda080") << false << 0u << 1 << 1;
    QTest::newRow("surrogate, low") << QByteArray::fromHex("edbfbf") << false << 0u << 1 << 1;

    // Past U+10FFFF, F4 is a valid lead whose second byte is out of range (errorAt 1); F5 and
    // every higher lead fail at the first byte.
    QTest::newRow("U+110000") << QByteArray::fromHex("f4908080") << false << 0u << 1 << 1;
    QTest::newRow("F5 first byte") << QByteArray::fromHex("f5808080") << false << 0u << 1 << 0;
    QTest::newRow("five-byte form") << QByteArray::fromHex("f888808080") << false << 0u << 1 << 0;
    QTest::newRow("FE") << QByteArray::fromHex("fe") << false << 0u << 1 << 0;
    QTest::newRow("FF") << QByteArray::fromHex("ff") << false << 0u << 1 << 0;

    // Cut off by the end of the bytes: the part is what was there, the fault the end.
    QTest::newRow("2 of 2, 1 there") << QByteArray::fromHex("c3") << false << 0u << 1 << 1;
    QTest::newRow("3 of 3, 1 there") << QByteArray::fromHex("e2") << false << 0u << 1 << 1;
    QTest::newRow("3 of 3, 2 there") << QByteArray::fromHex("e282") << false << 0u << 2 << 2;
    QTest::newRow("4 of 4, 2 there") << QByteArray::fromHex("f48f") << false << 0u << 2 << 2;
    QTest::newRow("4 of 4, 3 there") << QByteArray::fromHex("f09f98") << false << 0u << 3 << 3;

    // Cut off by a byte that does not continue it.
    QTest::newRow("2 bytes, ASCII second") << QByteArray::fromHex("c341") << false << 0u << 1 << 1;
    // A second lead byte stops the first sequence at offset 1 but is not taken into its part, so a
    // following read starts on it.
    QTest::newRow("2 bytes, first byte second") << QByteArray::fromHex("c3c3a9") << false << 0u << 1 << 1;
    QTest::newRow("3 bytes, ASCII third") << QByteArray::fromHex("e28241") << false << 0u << 2 << 2;
    QTest::newRow("4 bytes, ASCII fourth") << QByteArray::fromHex("f09f9841") << false << 0u << 3 << 3;

    // A continuation byte with no lead is a one-byte fault at offset 0, whatever follows it.
    QTest::newRow("stray continuation 80") << QByteArray::fromHex("80") << false << 0u << 1 << 0;
    QTest::newRow("stray continuation BF") << QByteArray::fromHex("bf41") << false << 0u << 1 << 0;
}

// codePoint and errorAt are compared even on rows where they are expected to be 0, so every field
// must be set on every path.
void TestUtf8::readsOneSequence() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, wellFormed);
    QFETCH(uint, codePoint);
    QFETCH(int, length);
    QFETCH(int, errorAt);
    const base::Utf8Sequence s = base::readUtf8(view(bytes));
    QCOMPARE(s.wellFormed, wellFormed);
    QCOMPARE(static_cast<uint>(s.codePoint), codePoint);
    QCOMPARE(static_cast<int>(s.length), length);
    QCOMPARE(static_cast<int>(s.errorAt), errorAt);
}

// Each row gives a text, the length of its well-formed prefix and the expected replaced output,
// where each ill-formed part becomes one U+FFFD (fffd holds its UTF-8 bytes). For a well-formed
// text, replaced is the text itself.
void TestUtf8::wholeText_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("prefix");
    QTest::addColumn<QByteArray>("replaced");

    const QByteArray fffd = QByteArray::fromHex("efbfbd");
    // mixed holds characters of each encoded length from one to four bytes, so its prefix is its
    // whole size.
    const QByteArray mixed = QString::fromUtf8("a\u00e9\u0635\u20ac\U0001F600z").toUtf8();
    QTest::newRow("empty") << QByteArray() << 0 << QByteArray();
    QTest::newRow("ASCII") << QByteArray("plain text") << 10 << QByteArray("plain text");
    QTest::newRow("every length") << mixed << int(mixed.size()) << mixed;
    // A byte order mark is plain well-formed text: it is neither stripped nor treated as a fault.
    QTest::newRow("byte order mark kept")
        << QByteArray::fromHex("efbbbf41") << 4 << QByteArray::fromHex("efbbbf41");
    QTest::newRow("cut off at the end") << QByteArray::fromHex("616263e282") << 3 << "abc" + fffd;
    // Two stray continuations give two replacements, and the well-formed two-byte character after
    // them is kept; the prefix stops at 1.
    QTest::newRow("stray continuations")
        << QByteArray::fromHex("618081c3a962") << 1 << "a" + fffd + fffd + "\xC3\xA9" + "b";
    // These are replaced byte by byte, because readsOneSequence expects each of them to yield a
    // part of length one.
    QTest::newRow("overlong slash") << QByteArray::fromHex("c0af") << 0 << fffd + fffd;
    QTest::newRow("surrogate") << QByteArray::fromHex("eda080") << 0 << fffd + fffd + fffd;
    QTest::newRow("past U+10FFFF") << QByteArray::fromHex("f4908080") << 0 << fffd + fffd + fffd + fffd;
    // The Unicode standard's own example of replacing maximal parts.
    QTest::newRow("maximal parts") << QByteArray::fromHex("61f18080e180c262806380bf64") << 1
                                   << "a" + fffd + fffd + fffd + "b" + fffd + "c" + fffd + fffd + "d";
    // Reading resumes right after the fault, so the well-formed two-byte character that follows
    // survives unchanged.
    QTest::newRow("well-formed after a fault")
        << QByteArray::fromHex("ffd8b5") << 0 << fffd + QByteArray::fromHex("d8b5");
}

// When the prefix reaches the end, the text is well-formed and replaceIllFormedUtf8 must return
// nothing; only then does the expected output fall back to the input.
void TestUtf8::wholeText() {
    QFETCH(QByteArray, text);
    QFETCH(int, prefix);
    QFETCH(QByteArray, replaced);
    QCOMPARE(base::wellFormedUtf8Prefix(view(text)), static_cast<std::size_t>(prefix));
    QCOMPARE(base::isWellFormedUtf8(view(text)), prefix == text.size());
    const std::optional<std::string> out = base::replaceIllFormedUtf8(view(text));
    QCOMPARE(out.has_value(), prefix != text.size());
    QCOMPARE(out ? QByteArray::fromStdString(*out) : text, replaced);
}

// Runs of ASCII are skipped many bytes at a time: a fault, and a well-formed character, must be seen
// wherever they stand against those blocks.
void TestUtf8::findsTheFaultAtEveryOffset() {
    const QByteArray sad = QString::fromUtf8("\u0635").toUtf8(); // two bytes
    // Offsets 0 to 39 put the two-byte character at every position within any block of up to 40
    // bytes. The 20 bytes after it let a block also end inside the tail.
    for (int at = 0; at < 40; ++at) {
        const QByteArray before(at, 'a');
        const QByteArray after(20, 'b');
        const QByteArray good = before + sad + after;
        QCOMPARE(base::wellFormedUtf8Prefix(view(good)), static_cast<std::size_t>(good.size()));
        // Only the lead byte stays, followed by 'b', so the fault is the lead itself and the
        // prefix is exactly the a's; e.g. at 3 the prefix is 3.
        const QByteArray cut = before + sad.left(1) + after;
        QCOMPARE(base::wellFormedUtf8Prefix(view(cut)), static_cast<std::size_t>(at));
        // A lone continuation byte right after well-formed text must stop the prefix at
        // good.size().
        const QByteArray stray = good + sad.right(1) + after;
        QCOMPARE(base::wellFormedUtf8Prefix(view(stray)), static_cast<std::size_t>(good.size()));
    }
}

// Against Qt's encoder: every Unicode scalar value's bytes read back as that value, and as well-formed.
void TestUtf8::everyCodePointReadsBack() {
    // Covers all 1,114,112 code points minus the 2,048 surrogates, which have no UTF-8 form, so
    // 1,112,064 values are checked. QFAIL stops at the first mismatch, and its message prints both
    // values in at least four hex digits.
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        // Qt encodes the value, and the reader must give it back, take the whole encoding and
        // accept it as well-formed text.
        const QByteArray bytes = QStringView(QChar::fromUcs4(c)).toUtf8();
        const base::Utf8Sequence s = base::readUtf8(view(bytes));
        if (!s.wellFormed || s.codePoint != c || s.length != bytes.size() ||
            !base::isWellFormedUtf8(view(bytes)))
            QFAIL(qPrintable(QStringLiteral("U+%1 read as U+%2, %3 bytes")
                                 .arg(uint(c), 4, 16, QLatin1Char('0'))
                                 .arg(uint(s.codePoint), 4, 16, QLatin1Char('0'))
                                 .arg(s.length)));
    }
}

// Runs the slots without creating an application object.
QTEST_APPLESS_MAIN(TestUtf8)
#include "test_utf8.moc"
