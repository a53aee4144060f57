/*
 * Asks a question about one JPEG picture through the responses endpoint and turns the outcome into
 * an ImageResult. prepareImageRequest runs the local checks and, when they pass, reads the field's
 * bytes and builds the body. exchangeImage posts that body, keeps replies outside 2xx as
 * HttpStatus and passes the rest to readResponseReply. askImage removes the key from the texts,
 * and displayText or FetchXRayImage render the result. Refusals carry complete "Error..." texts,
 * while Failures carry the class and message of a caught exception.
 */
#include "ai/image.h"

#include "ai/key_text.h"

#include "ai/json_tree.h"
#include "ai/wire_text.h"

#include <QFile>
#include <QFileInfo>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace ai {
namespace {

// The error's class name, as the platform's error objects carry it ("ai::TransportError").
QString kindOf(const std::exception& e) {
    // typeid on a reference to a polymorphic type names the dynamic class, so a FieldError passed
    // as std::exception reports as FieldError.
    const char* mangled = typeid(e).name();
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, released here with std::free. On failure status is
    // nonzero and the mangled name is used instead.
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    return QString::fromUtf8(status == 0 && demangled ? demangled.get() : mangled);
}

ImageResult failure(const std::exception& e) {
    ImageResult r;
    r.kind = ImageResult::Kind::Failure;
    r.errorClass = kindOf(e);
    r.text = QString::fromUtf8(e.what());
    return r;
}

ImageResult refused(const char* text) {
    return ImageResult{ImageResult::Kind::Refused, QString::fromUtf8(text), 0, {}, {}};
}

std::string_view trimControls(std::string_view s) {
    // Bytes 0 through 32 are stripped from both ends, so " abc\r\n" becomes "abc". The unsigned
    // cast keeps bytes 128 and above, which are negative as char, from being stripped.
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32)
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32)
        s.remove_suffix(1);
    return s;
}

} // namespace

QByteArray FileImageField::bytes() const {
    // Checked before opening: a device such as /dev/zero never ends and a FIFO without a writer
    // never answers.
    const QFileInfo info(path_);
    // A path that does not exist passes these checks and fails at open with the system's error
    // text.
    if (info.exists() && !info.isFile())
        throw FieldError("Cannot read " + path_.toStdString() + ": not a regular file");
    if (info.size() > kMaxPictureBytes)
        throw FieldError(path_.toStdString() + " holds " + std::to_string(info.size()) +
                         " bytes; the service takes pictures up to 20 MB");
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        throw FieldError("Cannot read " + path_.toStdString() + ": " + file.errorString().toStdString());
    // Asking for one byte past the limit tells whether the file grew after the size check: a read
    // of 20971521 bytes means it did.
    QByteArray bytes = file.read(kMaxPictureBytes + 1);
    if (bytes.size() > kMaxPictureBytes)
        throw FieldError(path_.toStdString() + " grew past 20 MB while it was read");
    return bytes;
}

std::string buildImageBody(std::string_view modelLiteral, std::string_view questionUtf8,
                           const QByteArray& jpeg) {
    // modelLiteral is pasted as an already-quoted JSON string, while the question is escaped here
    // to sit inside the text string.
    const std::string question = JsonEscapeText(questionUtf8);
    const QByteArray base64 = jpeg.toBase64(); // standard alphabet, padded, no line breaks
    std::string body;
    // The 160 bytes of headroom cover the fixed JSON around the three parts. Base64 takes 4
    // characters per 3 bytes, so a 3000-byte JPEG adds 4000.
    body.reserve(160 + modelLiteral.size() + question.size() + static_cast<std::size_t>(base64.size()));
    body.append(R"({"model":)").append(modelLiteral).append(",");
    body.append(R"("input":[{"role":"user","content":[{"type":"input_text","text":")").append(question);
    body.append(R"("},{"type":"input_image","image_url":"data:image/jpeg;base64,)");
    body.append(base64.constData(), static_cast<std::size_t>(base64.size()));
    body.append(R"("}]}]})");
    return body;
}

QString displayText(const ImageResult& result) {
    using Kind = ImageResult::Kind;
    switch (result.kind) {
    case Kind::Answer:
    case Kind::Refused:
        // Refused texts already carry their "Error..." wording, so both kinds show the text
        // unchanged.
        return result.text;
    case Kind::HttpStatus:
        return QStringLiteral("HTTP Status: ") + QString::number(result.httpStatus) +
               QStringLiteral("\r\nStatus Text: ") + QString::fromUtf8(result.statusText) +
               QStringLiteral("\r\n\r\nOpenAI Response:\r\n") + result.text;
    case Kind::Failure:
        return QStringLiteral("FetchXRayImage Error:\r\n") + result.errorClass + QStringLiteral(": ") +
               result.text;
    case Kind::Cancelled:
        return QString::fromLatin1(kCancelled);
    }
    return result.text;
}

ImageRequest prepareImageRequest(std::string_view apiKey, std::string_view modelLiteral,
                                 const ImageField* field, const QString& question) {
    ImageRequest r;
    // Only this emptiness test uses the trimmed key, so a key of spaces alone is refused here.
    if (trimControls(apiKey).empty())
        r.refusal = refused("Error: OpenAI API key is empty.");
    else if (!field)
        r.refusal = refused("Error: Image BLOB field is not assigned.");
    else if (field->isNull())
        r.refusal = refused("Error: X-ray BLOB field is NULL.");
    // The cheap checks run before bytes(), so a missing or null field is never read.
    if (r.refusal)
        return r;
    QByteArray jpeg;
    try {
        // A read failure, such as a FieldError from FileImageField, becomes a Failure naming the
        // error's class rather than a Refused text.
        jpeg = field->bytes();
    } catch (const std::runtime_error& e) {
        r.refusal = failure(e);
        return r;
    }
    // The checks run in order, so a 1-byte BLOB is "too small" and never reaches the signature
    // test. 0xFF 0xD8 is the JPEG start-of-image marker.
    if (jpeg.isEmpty())
        r.refusal = refused("Error: X-ray BLOB is empty.");
    else if (jpeg.size() < 2)
        r.refusal = refused("Error: Image data is too small.");
    else if (static_cast<unsigned char>(jpeg[0]) != 0xFF || static_cast<unsigned char>(jpeg[1]) != 0xD8)
        r.refusal = refused("Error: BLOB does not contain a valid JPEG image.");
    else
        r.body = buildImageBody(modelLiteral, question.toStdString(), jpeg);
    return r;
}

namespace {

ImageResult exchangeImage(const ServiceConfig& config, std::string_view apiKey, std::string_view modelLiteral,
                          const ImageField* field, const QString& question, QChar decimalSeparator,
                          const CancelToken* cancel) {
    const ImageRequest request = prepareImageRequest(apiKey, modelLiteral, field, question);
    if (request.refusal)
        return *request.refusal;
    try {
        // The header sends the trimmed key, so surrounding spaces or line breaks in a stored key
        // do not reach the service.
        const HeaderList headers{
            {"Authorization", "Bearer " + std::string(trimControls(apiKey))},
            {"Content-Type", "application/json; charset=utf-8"},
            {"Accept", "application/json"},
        };
        const HttpReply reply = postRequest(config, "/responses", headers, request.body, cancel);
        if (reply.status < 200 || reply.status > 299) {
            // Only shown to the user, so a body that is not UTF-8 is shown with replacement
            // characters rather than hiding the service's answer behind an encoding error.
            return ImageResult{ImageResult::Kind::HttpStatus,
                               QString::fromUtf8(reply.body),
                               static_cast<int>(reply.status),
                               reply.statusText,
                               {}};
        }
        // Unlike the error path, a 2xx body is decoded with DecodeUtf8Body before it is read.
        return readResponseReply(DecodeUtf8Body(reply.body), decimalSeparator);
    } catch (const TransportError& e) {
        if (e.kind() == TransportError::Kind::Cancelled)
            return ImageResult{ImageResult::Kind::Cancelled, {}, 0, {}, {}};
        return failure(e);
    } catch (const std::runtime_error& e) {
        return failure(e);
    }
}

} // namespace

ImageResult askImage(const ServiceConfig& config, std::string_view apiKey, std::string_view modelLiteral,
                     const ImageField* field, const QString& question, QChar decimalSeparator,
                     const CancelToken* cancel) {
    ImageResult result =
        exchangeImage(config, apiKey, modelLiteral, field, question, decimalSeparator, cancel);
    // Some services quote the key they refused.
    result.text = withoutKey(result.text, apiKey);
    // The status text is bytes, so it goes through Latin-1 to be filtered like the text; each byte
    // maps to one character and back unchanged.
    result.statusText = withoutKey(QString::fromLatin1(result.statusText), apiKey).toLatin1();
    return result;
}

QString FetchXRayImage(const ServiceConfig& config, std::string_view apiKey, std::string_view modelLiteral,
                       const ImageField* field, const QString& question, QChar decimalSeparator,
                       const CancelToken* cancel) {
    return displayText(askImage(config, apiKey, modelLiteral, field, question, decimalSeparator, cancel));
}

ImageResult readResponseReply(const QString& jsonResponse, QChar decimalSeparator) {
    json::Node root;
    try {
        // A syntax error gives a Refused text, while the depth limit thrown by the parser becomes
        // a Failure.
        if (!json::parse(jsonResponse, root))
            return refused("Error parsing OpenAI JSON response.");
    } catch (const ReplyError& e) {
        return failure(e);
    }
    if (root.type != json::Node::Type::Object)
        return failure(ReplyError("the reply is not a JSON object"));
    const json::Node* output = root.member("output");
    if (!output || output->type != json::Node::Type::Array)
        return refused("Error: output array not found.");
    // Items that are not message objects with an array content are skipped, and the first
    // output_text part with a text member wins. For example, output
    // [{"type":"reasoning"},{"type":"message","content":[{"type":"output_text","text":"Hi"}]}]
    // gives "Hi".
    for (const json::Node& item : output->children) {
        if (item.type != json::Node::Type::Object)
            continue;
        const json::Node* type = item.member("type");
        if (!type || type->type != json::Node::Type::String || type->text != "message")
            continue;
        const json::Node* content = item.member("content");
        if (!content || content->type != json::Node::Type::Array)
            continue;
        for (const json::Node& part : content->children) {
            if (part.type != json::Node::Type::Object)
                continue;
            const json::Node* partType = part.member("type");
            const json::Node* text = part.member("text");
            if (partType && partType->type == json::Node::Type::String && partType->text == "output_text" &&
                text)
                return ImageResult{
                    ImageResult::Kind::Answer, json::valueText(*text, decimalSeparator), 0, {}, {}};
        }
    }
    return refused("Error: output_text not found.");
}

QString ExtractResponseText(const QString& jsonResponse, QChar decimalSeparator) {
    const ImageResult result = readResponseReply(jsonResponse, decimalSeparator);
    // A Failure is turned back into an exception, so this function returns only answers or Refused
    // texts.
    if (result.kind == ImageResult::Kind::Failure)
        throw ReplyError(result.text.toStdString());
    return displayText(result);
}

} // namespace ai
