// Token counts against the reference: tiktoken, the service's own Rust implementation built to
// WebAssembly (tests/ai/reference, installed by scripts/test.sh with npm ci), runs under node on the
// same bytes, and every token must match, not only the count.
#include "ai/tokenizer.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using Tokens = std::vector<std::uint32_t>;

QByteArray utf8(char32_t c) {
    return QString::fromUcs4(&c, 1).toUtf8();
}

// A literal's bytes, NULs included.
template <std::size_t N> QByteArray bytes(const char (&literal)[N]) {
    return QByteArray(literal, N - 1);
}

QByteArray repeated(const QByteArray& unit, int times) {
    QByteArray out;
    for (int i = 0; i < times; ++i)
        out += unit;
    return out;
}

// Rows as the serializer writes them: keys, Arabic and English names, amounts with two decimals.
QByteArray ledgerRows(int rows) {
    const QList<QByteArray> names{
        "صندوق النقد",         "Main Cash Box",           "البنك الأهلي - الحساب الجاري",
        "Accounts Receivable", "مصروفات الكهرباء والماء", "O'Brien & Sons Ltd."};
    const QList<QByteArray> kinds{"Asset", "أصول", "Liability", "مصروفات"};
    QByteArray text = "[";
    for (int i = 0; i < rows; ++i) {
        if (i)
            text += ',';
        text += R"({"ID":")" + QByteArray::number(10000 + i * 37) + R"(","ACCOUNT_TYPE":")" +
                kinds[i % kinds.size()] + R"(","ACCOUNT_NAME":")" + names[i % names.size()] +
                R"(","DEBIT":)" + QByteArray::number(i * 1234.5 + 0.25, 'f', 2) + R"(,"CREDIT":0.00})";
    }
    return text + ']';
}

// Code points from every plane the pattern's classes reach, unassigned ones included, with spaces
// and line breaks between runs; the same text on every run.
QByteArray randomUnicode(int codePoints) {
    std::mt19937 random(20261130);
    const std::vector<std::pair<char32_t, char32_t>> ranges{
        {0x20, 0x7E},       {0x0A, 0x0D},       {0xA0, 0x24F},      {0x300, 0x36F},   {0x600, 0x6FF},
        {0x750, 0x8FF},     {0xFB50, 0xFEFF},   {0x80, 0xD7FF},     {0xE000, 0xFFFD}, {0x10000, 0x1FFFF},
        {0x20000, 0x33FFF}, {0xE0000, 0xE01EF}, {0x1F300, 0x1FAFF}, {0x2000, 0x206F}, {0x3000, 0x303F},
    };
    std::uniform_int_distribution<std::size_t> pickRange(0, ranges.size() - 1);
    QByteArray text;
    for (int i = 0; i < codePoints; ++i) {
        const auto [first, last] = ranges[pickRange(random)];
        text += utf8(std::uniform_int_distribution<char32_t>(first, last)(random));
    }
    return text;
}

// Around each character past ASCII, ASCII that makes its class show in where the pattern cuts: which of
// the pattern's classes it is in (upper, lower or other letter, mark, number, space, none) and whether
// it ends a contraction. Only cuts next to the character are compared (see tokens.mjs), so every two
// such characters stay at least two ASCII bytes apart.
constexpr std::array<std::pair<const char*, const char*>, 9> kAround{{
    {"a", "b"},   // a lower letter, another letter or a mark joins the "a"
    {"", " x"},   // a letter keeps the space off; a space joins it
    {"1", "23"},  // a number joins the digits
    {"a", "'s"},  // a letter or a mark takes the contraction
    {"   ", "x"}, // a space ends the blanks before it; anything else takes the last blank
    {"!!", "'s"}, // a mark or a character of no class joins the punctuation
    {"a", "Bc"},  // a lower letter ends its piece before an upper one; upper and other letters do not
    {"a'", "x"},  // a character that folds to "s" ends the contraction "'s"
    {" ", "\n"},  // a space joins the line break
}};

// The places where the reference shows whether a piece starts: an ASCII byte before a character past
// ASCII, and the end of such a character before an ASCII byte that no such character follows.
bool observable(const QByteArray& text, qsizetype at) {
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(text[i]); };
    const auto ascii = [&](qsizetype i) { return byte(i) < 0x80; };
    if (ascii(at - 1))
        return !ascii(at);
    return (byte(at - 1) & 0xC0) == 0x80 && ascii(at) && (at + 1 == text.size() || ascii(at + 1));
}

// The line of the text around `at`, characters past ASCII written as U+XXXX.
QString lineAround(const QByteArray& text, qsizetype at) {
    const qsizetype from = text.lastIndexOf('\n', at - 1) + 1;
    qsizetype to = text.indexOf('\n', at);
    if (to < 0)
        to = text.size();
    QString out;
    for (const char32_t c : QString::fromUtf8(text.mid(from, to - from)).toUcs4())
        out += c < 0x80 ? QString(QChar(c))
                        : u"<U+%1>"_s.arg(static_cast<uint>(c), 4, 16, QChar(u'0')).toUpper();
    return out;
}

} // namespace

class TestTokenizer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void matchesReference_data();
    void matchesReference();
    void knownCounts_data();
    void knownCounts();
    void piecesAsTheReference_data();
    void piecesAsTheReference();
    void concurrentCounts();
    void longTextsCountedInParts_data();
    void longTextsCountedInParts();
    void asciiPiecesAsThePattern_data();
    void asciiPiecesAsThePattern();
    void seamsSplitTheCount_data();
    void seamsSplitTheCount();
    void unknownTokenRefused();

private:
    struct Case {
        QByteArray name;
        QByteArray text;
    };
    static QList<Case> cases();
    static QList<Case> probes();
    QList<Case> cases_;
    QList<Tokens> reference_; // the reference's tokens of each case's text
    QList<Case> probes_;
    QList<QByteArray> probeCuts_; // the reference's cuts at each probe's observable places, '0' or '1'
};

QList<TestTokenizer::Case> TestTokenizer::cases() {
    QList<Case> cases{
        {"empty", ""},
        {"English", "The trial balance for November shows total debits of 1,250,000.00 and credits "
                    "that match. Please review the Accounts Receivable aging."},
        {"English contractions and case",
         "It's the account's balance; they'll say we'd've paid. DON'T I'M WE'LL THEY'RE you'Re O'Brien"},
        {"Arabic", "الرصيد الختامي لحساب الصندوق الرئيسي في نهاية الشهر يساوي مجموع المقبوضات"},
        {"Arabic with diacritics and tatweel", "بِسْمِ اللَّهِ الرَّحْمَٰنِ الرَّحِيمِ ـــ مـــصـــروف"},
        {"mixed scripts", "Account صندوق النقد 10452: debit 15320.50, credit 0.00 (الحساب: Main Cash)"},
        {"numbers", "1 12 123 1234 12345 1234567 3.14159 -42 1e10 0.00 ١٢٣٤٥ ٠٫٥ ۱۲۳ ½ ² Ⅻ"},
        {"whitespace runs", "a  b   c\t\td\n\n\ne \r\n f   \n  g    \r\r x\f\vy \u00A0\u3000z\u2028w\u2029"},
        {"spaces at the end", "end   "},
        {"spaces that PCRE2 or a port reads differently",
         "\uFEFFa \uFEFFb \u0085c \u180Ed x\uFEFF\uFEFF e "
         ". \u0085b  \u0085x \u180E\u180E\n\u0085\u0085 \n y"},
        {"the long s ends a contraction", "it'\u017F IT'\u017F it'\u017Fs x'\u017F's"},
        {"emoji", "👍🏽 👨‍👩‍👧‍👦 🇸🇦🇬🇧 ✔️ 🙂🙂🙂 ok👌"},
        {"control characters", bytes("\x00\x01\x1f\x7f tab\there\x1b[31m")},
        {"special token names are text", "<|endoftext|> and <|endofprompt|> <|fim_prefix|>"},
        {"punctuation and paths", "C:\\Reports\\2026/11 -- ==> ... !!! ??? {[()]} a/b/c\n/// ''' \"\"\" «»"},
        {"ledger rows", ledgerRows(40)},
        {"random Unicode", randomUnicode(3000)},
        // Pieces past the short merge's limit take the heap merge.
        {"long letter run", repeated("a", 1500)},
        {"long mixed-case run", repeated("abCdEf", 200)},
        {"long Arabic word", repeated("بتث", 150)},
        {"long space run", repeated(" ", 1000) + "x" + repeated("\n", 300) + repeated(" ", 200)},
        {"long punctuation run", repeated("-", 700) + repeated("=+", 300)},
        {"long digit run", repeated("1234567890", 60)},
        // Ill-formed UTF-8: each maximal ill-formed part is one U+FFFD.
        {"overlong NUL", "a\xC0\x80z"},
        {"surrogate", "a\xED\xA0\x80z"},
        {"past U+10FFFF", "a\xF4\x90\x80\x80z"},
        {"overlong three bytes", "a\xE0\x80\xAFz"},
        {"stray continuation bytes", "\x80\x80 abc \xBF"},
        {"bytes never in UTF-8", "\xFF\xFE a \xF5\xC1"},
        {"truncated in the middle", "abc\xC3(def \xE2\x82 x \xF0\x9F\x91 y"},
        {"truncated at the end", "total \xD8"},
        {"Windows-1256 bytes", "\xD5\xE4\xCF\xE6\xDE \xC7\xE1\xE4\xDE\xCF 100"},
    };
    // Every character where its class decides the tokens: after a space, which it may join, before
    // "'s", which joins a letter or a mark, between letters and after a digit. PCRE2's Unicode tables
    // are older than the reference's and its \s is not the reference's; a block that differs names
    // the characters to look at, and piecesAsTheReference the characters themselves.
    const auto block = [&](char32_t first, char32_t end) {
        QByteArray text;
        for (char32_t c = first; c < end; ++c)
            if (c < 0xD800 || c > 0xDFFF)
                text += ' ' + utf8(c) + "'s" + utf8(c) + "\na" + utf8(c) + "b\n" + utf8(c) + " x\n1" +
                        utf8(c) + '\n';
        cases.append({"every character U+" + QByteArray::number(first, 16).toUpper() + "..U+" +
                          QByteArray::number(end - 1, 16).toUpper(),
                      text});
    };
    for (char32_t first = 0; first < 0x34000; first += 0x1000)
        block(first, first + 0x1000);
    block(0xE0000, 0xE0200); // tags and variation selectors; the planes between hold no character
    return cases;
}

// Every character past ASCII of the planes that hold any, and a sample of the rest, each in every
// context of kAround, a block of them to a probe.
QList<TestTokenizer::Case> TestTokenizer::probes() {
    QList<Case> probes;
    const auto probe = [&](const QByteArray& name, char32_t first, char32_t end, char32_t step) {
        QByteArray text;
        for (char32_t c = first; c < end; c += step)
            if (c < 0xD800 || c > 0xDFFF)
                for (const auto& [before, after] : kAround)
                    text += before + utf8(c) + after + '\n';
        probes.append({name, text});
    };
    const auto hex = [](char32_t c) { return QByteArray::number(c, 16).toUpper(); };
    for (char32_t first = 0; first < 0x34000; first += 0x1000)
        probe("U+" + hex(std::max<char32_t>(first, 0x80)) + "..U+" + hex(first + 0xFFF),
              std::max<char32_t>(first, 0x80), first + 0x1000, 1);
    probe("U+E0000..U+E0FFF", 0xE0000, 0xE1000, 1);
    probe("a sample of U+34000..U+DFFFF", 0x34000, 0xE0000, 0xFB);
    probe("a sample of U+E1000..U+10FFFF", 0xE1000, 0x110000, 0xFB);
    return probes;
}

void TestTokenizer::initTestCase() {
    const QString node = QStandardPaths::findExecutable(u"node"_s);
    if (node.isEmpty())
        QFAIL("node is not installed; scripts/test.sh installs it (Debian packages nodejs and npm)");
    const QDir referenceDir(QStringLiteral(TOKEN_REFERENCE_DIR));
    if (!QFileInfo::exists(referenceDir.filePath(u"node_modules/tiktoken/package.json"_s)))
        QFAIL(qPrintable(u"tiktoken is not installed: run npm ci in %1 (scripts/test.sh does)"_s.arg(
            referenceDir.path())));

    cases_ = cases();
    probes_ = probes();
    QByteArray input;
    for (const Case& c : cases_)
        input += "t " + c.text.toBase64() + '\n';
    for (const Case& p : probes_)
        input += "p " + p.text.toBase64() + '\n';
    QProcess reference;
    reference.start(node, {referenceDir.filePath(u"tokens.mjs"_s)});
    QVERIFY(reference.waitForStarted());
    reference.write(input);
    reference.closeWriteChannel();
    QVERIFY2(reference.waitForFinished(120000), "the reference did not finish in 120 s");
    QVERIFY2(reference.exitStatus() == QProcess::NormalExit && reference.exitCode() == 0,
             reference.readAllStandardError().constData());
    const QList<QByteArray> lines = reference.readAllStandardOutput().split('\n');
    // each text's line, then what follows the last line end
    QCOMPARE(lines.size(), cases_.size() + probes_.size() + 1);
    for (qsizetype i = 0; i < cases_.size(); ++i) {
        Tokens& tokens = reference_.emplace_back();
        for (const QByteArray& id : lines[i].split(' '))
            if (!id.isEmpty())
                tokens.push_back(id.toUInt());
    }
    probeCuts_ = lines.mid(cases_.size(), probes_.size());
}

void TestTokenizer::matchesReference_data() {
    QTest::addColumn<qsizetype>("index");
    for (qsizetype i = 0; i < cases_.size(); ++i)
        QTest::newRow(cases_[i].name.constData()) << i;
}

void TestTokenizer::matchesReference() {
    QFETCH(qsizetype, index);
    const QByteArray& text = cases_[index].text;
    const Tokens& expected = reference_[index];
    const std::string_view view(text.constData(), static_cast<std::size_t>(text.size()));
    const ai::Tokenizer& tokenizer = ai::Tokenizer::o200kBase();

    QCOMPARE(tokenizer.count(view), expected.size());
    QCOMPARE(tokenizer.encode(view), expected);
    if (QString::fromUtf8(text).toUtf8() == text)
        QCOMPARE(tokenizer.decode(tokenizer.encode(view)), text.toStdString());
}

// A few counts written down from the reference, so that a broken reference set-up cannot hide a fault.
void TestTokenizer::knownCounts_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("tokens");
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("Hello, world!") << QByteArray("Hello, world!") << 4;
    QTest::newRow("sentence") << QByteArray("The trial balance is even.") << 6;
    QTest::newRow("Arabic") << QByteArray("صندوق النقد") << 3;
    QTest::newRow("date") << QByteArray("2026-11-30") << 6;
    QTest::newRow("special token name") << QByteArray("<|endoftext|>") << 7;
    QTest::newRow("JSON row") << QByteArray(R"({"id":"10452","debit":15320.50})") << 14;
    QTest::newRow("three spaces") << QByteArray("   ") << 1;
    QTest::newRow("emoji with skin tone") << QByteArray("👍🏽") << 3;
    // A JavaScript port of the tokenizer gives 4 for each: its \s has U+FEFF but not U+0085.
    QTest::newRow("next line after a space") << QByteArray(". \u0085b") << 5;
    QTest::newRow("byte order mark after a space") << QByteArray("a \uFEFFb") << 3;
}

void TestTokenizer::knownCounts() {
    QFETCH(QByteArray, text);
    QFETCH(int, tokens);
    QCOMPARE(ai::countTokens(std::string_view(text.constData(), static_cast<std::size_t>(text.size()))),
             static_cast<std::size_t>(tokens));
}

// Next to every character past ASCII, in contexts where its class decides the pieces, the pattern cuts
// the text where the reference's does: the pre-tokenizer itself, whatever merges the ranks hold.
void TestTokenizer::piecesAsTheReference_data() {
    QTest::addColumn<qsizetype>("index");
    for (qsizetype i = 0; i < probes_.size(); ++i)
        QTest::newRow(probes_[i].name.constData()) << i;
}

void TestTokenizer::piecesAsTheReference() {
    QFETCH(qsizetype, index);
    const QByteArray& text = probes_[index].text;
    const QByteArray& cuts = probeCuts_[index];
    std::vector<bool> ours(static_cast<std::size_t>(text.size()) + 1);
    for (const std::size_t start : ai::Tokenizer::o200kBase().pieceStarts(
             std::string_view(text.constData(), static_cast<std::size_t>(text.size()))))
        ours[start] = true;
    QStringList differences;
    qsizetype seen = 0;
    for (qsizetype at = 1; at < text.size(); ++at) {
        if (!observable(text, at))
            continue;
        QVERIFY2(seen < cuts.size(), "the reference gave fewer places than the text has");
        const bool theirs = cuts[seen++] == '1';
        if (theirs != ours[static_cast<std::size_t>(at)] && differences.size() < 12)
            differences << u"%1 a cut at byte %2 of \"%3\""_s
                               .arg(theirs ? u"reference has"_s : u"only we have"_s)
                               .arg(at - text.lastIndexOf('\n', at - 1) - 1)
                               .arg(lineAround(text, at));
    }
    QCOMPARE(seen, cuts.size());
    if (!differences.isEmpty())
        QFAIL(qPrintable(differences.join(u"\n"_s)));
}

// A text of a megabyte or more is counted in parts at once; the parts' seams must not show: the
// count equals the tokens of the one-pass encoding, whatever runs across a seam.
void TestTokenizer::longTextsCountedInParts_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("a month of rows") << ledgerRows(16000);
    QTest::newRow("every plane") << randomUnicode(700000);
    QTest::newRow("one run of blanks") << QByteArray(1536 * 1024, ' ') + "x";
    QTest::newRow("one run of digits") << repeated("1234567890", 160000);
    QTest::newRow("line breaks and ill-formed bytes")
        << repeated(QByteArray("Total\r\n\r\n  \xC3\x28 \xE2\x82 net ٪18.4\n"), 50000);
    QTest::newRow("letters without a break") << repeated("abcdefghijklmnopqrstuvwxyz", 60000);
}

void TestTokenizer::longTextsCountedInParts() {
    QFETCH(QByteArray, text);
    const std::string_view view(text.constData(), static_cast<std::size_t>(text.size()));
    QVERIFY(view.size() >= std::size_t{1} << 20);
    QCOMPARE(ai::countTokens(view), ai::Tokenizer::o200kBase().encode(view).size());
}

// One tokenizer shared by several threads counts as it does alone.
void TestTokenizer::concurrentCounts() {
    const std::string text = (ledgerRows(300) + randomUnicode(2000)).toStdString();
    const std::size_t alone = ai::countTokens(text);
    std::vector<std::size_t> counts(4 * 10);
    {
        std::vector<std::jthread> threads;
        for (std::size_t t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                for (std::size_t i = 0; i < 10; ++i)
                    counts[t * 10 + i] = ai::countTokens(text);
            });
    }
    for (const std::size_t c : counts)
        QCOMPARE(c, alone);
}

// Plain-ASCII pieces are split without the pattern; they must start exactly where the pattern's do,
// next to other scripts' letters, digits, marks and spaces too.
void TestTokenizer::asciiPiecesAsThePattern_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("contractions") << QByteArray(
        "it's IT'S they're we'VE I'll she'd O'Brien don't' 're x' 'Ll 'rx");
    QTest::newRow("case runs") << QByteArray("McDonald ABCdef iPhone HTTPServer ABC's A a Z'S");
    QTest::newRow("prefixes") << QByteArray("(hello \thello\\nhello \"name\":\"Main\" -Debit _x \x01word \x7F"
                                            "A");
    QTest::newRow("digits") << QByteArray("1234567 12a a12 9 1,234.50 -0.25 100000");
    QTest::newRow("spaces") << QByteArray("a  b a   \n  b  \r\n\r\n  x\t\t\v\f y   ");
    QTest::newRow("punctuation") << QByteArray(" ,,. !!!\n\n a/b//\n x} {\" ]\r\n \x01\x02\x1C end.");
    QTest::newRow("next to other scripts") << QByteArray(
        "aé Aé é 'é a\u00A0b \u00A0x  \u00A0 12\u0663 1\u0663 $\u0644 \u0644$ \u0301 a\u0301 "
        "x\u2028y \u2028 ,\u060C ,\u0644 \t\u0644 .\u3000 A\u01C5 \xC3\x28 z it'\u017F X'\u017Fs '\u017F");
    QTest::newRow("trailing blanks") << QByteArray("end   ");
    QTest::newRow("a lone quote") << QByteArray("'");

    // Mostly ASCII with a few characters of other kinds, as rows from a database are.
    std::mt19937 random(20261213);
    const QList<QByteArray> alphabet{"a",  "b",  "z",      "A",      "Q",      "Z",    "0",   "7",  " ",
                                     " ",  "  ", "'",      "\t",     "\r",     "\n",   "/",   ".",  ",",
                                     "\"", "-",  ":",      "{",      "}",      "s",    "re",  "LL", "é",
                                     "ل",  "١",  "\u00A0", "\u0301", "\u2028", "\x01", "\x1F"};
    std::uniform_int_distribution<qsizetype> pick(0, alphabet.size() - 1);
    QByteArray mixed;
    for (int i = 0; i < 200000; ++i)
        mixed += alphabet[pick(random)];
    QTest::newRow("random, mostly ASCII") << mixed;
    QTest::newRow("rows") << ledgerRows(2000);
}

void TestTokenizer::asciiPiecesAsThePattern() {
    QFETCH(QByteArray, text);
    const std::string_view view(text.constData(), static_cast<std::size_t>(text.size()));
    const ai::Tokenizer& tokenizer = ai::Tokenizer::o200kBase();
    const std::vector<std::size_t> fast = tokenizer.pieceStarts(view);
    const std::vector<std::size_t> pattern = tokenizer.pieceStarts(view, true);
    const auto [f, p] = std::mismatch(fast.begin(), fast.end(), pattern.begin(), pattern.end());
    if (f != fast.end() || p != pattern.end()) {
        const std::size_t at = f != fast.begin() ? *(f - 1) : 0;
        QFAIL(qPrintable(u"pieces differ after byte %1: %2"_s.arg(at).arg(
            QString::fromUtf8(text.mid(static_cast<qsizetype>(at), 24).toPercentEncoding(" ")))));
    }
}

// Cut at every seam, the parts' counts add up to the whole text's count.
void TestTokenizer::seamsSplitTheCount_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("seams"); // at least
    QTest::newRow("rows") << ledgerRows(3000) << 3000;
    QTest::newRow("digits by other numbers and spaces")
        << QByteArray("12\u0663 4\u00A0 7\t8\r\n9\n 10  x 11\u0301 12's 13'll 14/15 1234567.\"") << 8;
    QTest::newRow("every plane") << randomUnicode(20000) << 10;
    QTest::newRow("ill-formed bytes by digits") << QByteArray("7\xC3 8\xE2\x82"
                                                              "9,\xF0\x9F"
                                                              "1x\xFF"
                                                              "2.")
                                                << 3;
}

void TestTokenizer::seamsSplitTheCount() {
    QFETCH(QByteArray, text);
    QFETCH(int, seams);
    const std::string_view view(text.constData(), static_cast<std::size_t>(text.size()));
    std::size_t sum = 0;
    std::size_t from = 0;
    int cuts = 0;
    for (std::size_t at = ai::tokenSeam(view, 0); at != std::string_view::npos;
         at = ai::tokenSeam(view, at + 1), ++cuts) {
        QVERIFY(at > from);
        sum += ai::countTokens(view.substr(from, at - from));
        from = at;
    }
    sum += ai::countTokens(view.substr(from));
    QVERIFY2(cuts >= seams, qPrintable(QString::number(cuts)));
    QCOMPARE(sum, ai::countTokens(view));
}

void TestTokenizer::unknownTokenRefused() {
    const std::vector<std::uint32_t> endOfText{199999};
    QVERIFY_THROWS_EXCEPTION(ai::TokenizerError, (void)ai::Tokenizer::o200kBase().decode(endOfText));
}

QTEST_GUILESS_MAIN(TestTokenizer)
#include "test_tokenizer.moc"
