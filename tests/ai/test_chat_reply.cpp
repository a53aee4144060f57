/*
 * Table-driven tests of ParseChatReply, which turns a reply body and a decimal separator into the
 * text to show, and of the usage counts read by readChatReply. reply() wraps one JSON content
 * value in a minimal one-choice completion, so most rows vary only that value. Strings, booleans,
 * null and numbers become text. Malformed JSON, objects, arrays and empty strings give kFallback.
 * Broken structure gives a "Parsing Crash:" line, and an error member gives "API Error:" with its
 * raw JSON.
 */
#include "ai/chat.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// contentJson is substituted verbatim, so it must already be JSON, a quoted string included.
QString reply(const QString& contentJson) {
    return uR"({"id":"x","choices":[{"index":0,"message":{"role":"assistant","content":%1}}]})"_s.arg(
        contentJson);
}

// The fallback text as a QString, for comparison with ParseChatReply's result.
const QString kFallback = QString::fromLatin1(ai::kChatFallback);

} // namespace

class TestChatReply : public QObject {
    Q_OBJECT

private slots:
    void parses_data();
    void parses();
    void readsUsage_data();
    void readsUsage();
};

void TestChatReply::parses_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("expected");

    const QChar dot = u'.';
    const QChar comma = u',';

    // Content strings and the three replacements, in their order.
    QTest::newRow("plain content") << reply(uR"("The balance is even.")"_s) << dot
                                   << u"The balance is even."_s;
    // JSON escapes for line breaks decode to real ones, and those stay as they are.
    QTest::newRow("real line breaks kept") << reply(uR"("a\nb\r\nc")"_s) << dot << u"a\nb\r\nc"_s;
    // After JSON decoding, the content holds a literal backslash and n, which becomes CR LF;
    // backslash-quote then becomes a quote and two backslashes become one, in that order.
    QTest::newRow("backslash n becomes CR LF") << reply(uR"("a\\nb")"_s) << dot << u"a\r\nb"_s;
    QTest::newRow("backslash quote becomes quote")
        << reply(uR"("say \\\"hi\\\"")"_s) << dot << u"say \"hi\""_s;
    QTest::newRow("two backslashes become one") << reply(uR"("a\\\\b")"_s) << dot << u"a\\b"_s;
    // Decoded, the content is x, two backslashes, n, y; the backslash-n rule runs first on the
    // second backslash, leaving x, one backslash, CR LF, y.
    QTest::newRow("backslash n wins over two backslashes")
        << reply(uR"("x\\\\ny")"_s) << dot << u"x\\\r\ny"_s;
    QTest::newRow("escaped unicode and Arabic")
        << reply(uR"("\u0627\u0644 مرحبا")"_s) << dot << u"ال مرحبا"_s;

    // Content of other kinds.
    QTest::newRow("content null") << reply(u"null"_s) << dot << u"null"_s;
    QTest::newRow("content true") << reply(u"true"_s) << dot << u"true"_s;
    QTest::newRow("content false") << reply(u"false"_s) << dot << u"false"_s;
    // The trailing zero of 2.50 is dropped, and the next row shows the separator taking the place
    // of the point.
    QTest::newRow("number 2.50") << reply(u"2.50"_s) << dot << u"2.5"_s;
    QTest::newRow("number 2.50, comma locale") << reply(u"2.50"_s) << comma << u"2,5"_s;
    QTest::newRow("number 1e3") << reply(u"1e3"_s) << dot << u"1000"_s;
    QTest::newRow("number -0.1") << reply(u"-0.1"_s) << dot << u"-0.1"_s;
    QTest::newRow("eleven digits as double") << reply(u"12345678901"_s) << dot << u"12345678901"_s;
    QTest::newRow("twelve digits as integer") << reply(u"123456789012"_s) << dot << u"123456789012"_s;
    QTest::newRow("integer past 64 bits keeps digits")
        << reply(u"123456789012345678901234567890"_s) << dot << u"123456789012345678901234567890"_s;
    // As a double, 1234567890123456789.5 rounds to 1234567890123456800, which has no fraction
    // left, so no separator appears.
    QTest::newRow("twenty digits with a point")
        << reply(u"1234567890123456789.5"_s) << comma << u"1234567890123456800"_s;
    QTest::newRow("small number") << reply(u"0.000125"_s) << comma << u"0,000125"_s;
    // RapidJSON refuses a number beyond the double range as malformed JSON.
    QTest::newRow("number beyond double range") << reply(u"1e400"_s) << dot << kFallback;
    QTest::newRow("content object") << reply(uR"({"a":1})"_s) << dot << kFallback;
    QTest::newRow("content array") << reply(u"[1,2]"_s) << dot << kFallback;
    QTest::newRow("content empty string") << reply(uR"("")"_s) << dot << kFallback;

    // The error member.
    QTest::newRow("error object")
        << uR"({"error":{"message":"Incorrect API key provided","type":"invalid_request_error","param":null,"code":"invalid_api_key"}})"_s
        << dot
        << uR"(API Error: {"message":"Incorrect API key provided","type":"invalid_request_error","param":null,"code":"invalid_api_key"})"_s;
    // The error member is checked before choices, so a valid answer beside it is never shown.
    QTest::newRow("error beside choices") << uR"({"choices":[{"message":{"content":"x"}}],"error":"quota"})"_s
                                          << dot << uR"(API Error: "quota")"_s;
    // Error numbers keep their written form, unaffected by the comma separator; strings are
    // written decoded, with only their quotes escaped again, and the spaces between tokens are
    // dropped.
    QTest::newRow("error numbers as written, strings raw but quotes")
        << uR"({"error" : { "code" : 1.50, "list" : [ 1e3 , true, false, null ], "msg" : "a \"b\" \\n \\ c" }})"_s
        << comma << uR"(API Error: {"code":1.50,"list":[1e3,true,false,null],"msg":"a \"b\" \n \ c"})"_s;
    QTest::newRow("error null") << uR"({"error":null,"choices":[]})"_s << dot << u"API Error: null"_s;
    // With duplicate names, the first member is the one read.
    QTest::newRow("first error member wins") << uR"({"error":1,"error":2})"_s << dot << u"API Error: 1"_s;
    QTest::newRow("member names are exact") << uR"({"Error":1,"choices":[]})"_s << dot << kFallback;

    // The structure around the content.
    QTest::newRow("empty choices") << uR"({"choices":[]})"_s << dot << kFallback;
    QTest::newRow("no choices") << uR"({"id":"x"})"_s << dot
                                << u"Parsing Crash: the reply has no \"choices\" member"_s;
    QTest::newRow("choices not an array")
        << uR"({"choices":{}})"_s << dot << u"Parsing Crash: \"choices\" is not an array"_s;
    QTest::newRow("first choice not an object")
        << uR"({"choices":[1]})"_s << dot << u"Parsing Crash: the first choice is not an object"_s;
    QTest::newRow("no message") << uR"({"choices":[{"index":0}]})"_s << dot
                                << u"Parsing Crash: the first choice has no \"message\" member"_s;
    QTest::newRow("message not an object")
        << uR"({"choices":[{"message":"hi"}]})"_s << dot
        << u"Parsing Crash: the first choice's \"message\" is not an object"_s;
    QTest::newRow("no content") << uR"({"choices":[{"message":{"role":"assistant"}}]})"_s << dot
                                << u"Parsing Crash: the message has no \"content\" member"_s;
    // Only choices[0] is read, so a malformed second choice is ignored.
    QTest::newRow("only the first choice counts")
        << uR"({"choices":[{"message":{"content":"one"}},{"x":1}]})"_s << dot << u"one"_s;

    // The text around the value.
    QTest::newRow("BOM skipped") << (u"\uFEFF"_s + reply(uR"("ok")"_s)) << dot << u"ok"_s;
    QTest::newRow("leading and trailing white space")
        << (u" \t\r\n"_s + reply(uR"("ok")"_s) + u"\r\n "_s) << dot << u"ok"_s;
    // Anything but white space after the value, a NUL included, makes the text malformed and gives
    // the fallback.
    QTest::newRow("trailing junk") << (reply(uR"("ok")"_s) + u"x"_s) << dot << kFallback;
    QTest::newRow("NUL then junk") << (reply(uR"("ok")"_s) + QChar(u'\0') + u"x"_s) << dot << kFallback;
    QTest::newRow("two values") << (reply(uR"("ok")"_s) + u"{}"_s) << dot << kFallback;
    QTest::newRow("cut off") << reply(uR"("ok")"_s).chopped(3) << dot << kFallback;
    QTest::newRow("empty text") << QString() << dot << kFallback;
    // A displayText status warning is not JSON, so passing it back through the parser gives only
    // the fallback.
    QTest::newRow("status warning") << uR"(Network Status Warning (401): {"error":{"message":"x"}})"_s << dot
                                    << kFallback;
    QTest::newRow("top level array") << uR"([{"choices":[]}])"_s << dot
                                     << u"Parsing Crash: the reply is not a JSON object"_s;
    QTest::newRow("top level string")
        << uR"("hello")"_s << dot << u"Parsing Crash: the reply is not a JSON object"_s;
    // A depth limit of 1000 turns a million nested arrays into a crash message instead of a very
    // deep parse.
    QTest::newRow("nested a million deep")
        << (QString(1000000, u'[') + QString(1000000, u']')) << dot
        << u"Parsing Crash: the reply is nested more than 1000 levels deep"_s;
}

void TestChatReply::parses() {
    QFETCH(QString, text);
    QFETCH(QChar, separator);
    QFETCH(QString, expected);
    QCOMPARE(ai::ParseChatReply(text, separator), expected);
}

void TestChatReply::readsUsage_data() {
    QTest::addColumn<QString>("usage");
    // -1 means no usage is expected; the completion value is then not compared.
    QTest::addColumn<long long>("prompt"); // -1: no usage read
    QTest::addColumn<long long>("completion");
    QTest::newRow("both counts")
        << uR"({"prompt_tokens":31210,"completion_tokens":512,"total_tokens":31722})"_s << 31210LL << 512LL;
    QTest::newRow("no usage") << QString() << -1LL << 0LL;
    // Both counts must be present as non-negative integers; otherwise usage is empty, yet the
    // answer itself is still read.
    QTest::newRow("one count missing") << uR"({"prompt_tokens":3})"_s << -1LL << 0LL;
    QTest::newRow("negative") << uR"({"prompt_tokens":-3,"completion_tokens":1})"_s << -1LL << 0LL;
    QTest::newRow("fraction") << uR"({"prompt_tokens":3.5,"completion_tokens":1})"_s << -1LL << 0LL;
    QTest::newRow("text") << uR"({"prompt_tokens":"3","completion_tokens":1})"_s << -1LL << 0LL;
    QTest::newRow("not an object") << uR"([1,2])"_s << -1LL << 0LL;
}

void TestChatReply::readsUsage() {
    QFETCH(QString, usage);
    QFETCH(long long, prompt);
    QFETCH(long long, completion);
    // chopped(1) removes the outer closing brace, so usage is added as a last member and the brace
    // restored: ...}]} becomes ...}],"usage":{...}}.
    const QString text = usage.isEmpty() ? reply(uR"("ok")"_s)
                                         : reply(uR"("ok")"_s).chopped(1) + u",\"usage\":"_s + usage + u'}';
    const ai::ChatResult result = ai::readChatReply(text, u'.');
    QCOMPARE(result.kind, ai::ChatResult::Kind::Answer);
    QCOMPARE(result.usage.has_value(), prompt >= 0);
    if (result.usage) {
        QCOMPARE(result.usage->promptTokens, prompt);
        QCOMPARE(result.usage->completionTokens, completion);
    }
}

// QTEST_APPLESS_MAIN creates no application object; parsing needs no event loop.
QTEST_APPLESS_MAIN(TestChatReply)
#include "test_chat_reply.moc"
