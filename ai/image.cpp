#include "image.h"

#include "json_tree.h"
#include "wire_text.h"

#include <QFile>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace ai {
namespace {

// The error's class name, as the platform's error objects carry it ("ai::TransportError").
QString kindOf(const std::exception& e) {
    const char* mangled = typeid(e).name();
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    return QString::fromUtf8(status == 0 && demangled ? demangled.get() : mangled);
}

QString failureText(const std::exception& e) {
    return QStringLiteral("FetchXRayImage Error:\r\n") + kindOf(e) + QStringLiteral(": ") +
           QString::fromUtf8(e.what());
}

std::string_view trimControls(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32)
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32)
        s.remove_suffix(1);
    return s;
}

} // namespace

QByteArray FileImageField::bytes() const {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        throw FieldError("Cannot read " + path_.toStdString() + ": " + file.errorString().toStdString());
    return file.readAll();
}

std::string buildImageBody(std::string_view modelLiteral, std::string_view questionUtf8,
                           const QByteArray& jpeg) {
    const std::string question = JsonEscapeText(questionUtf8);
    const QByteArray base64 = jpeg.toBase64(); // standard alphabet, padded, no line breaks
    std::string body;
    body.reserve(160 + modelLiteral.size() + question.size() + static_cast<std::size_t>(base64.size()));
    body.append(R"({"model":)").append(modelLiteral).append(",");
    body.append(R"("input":[{"role":"user","content":[{"type":"input_text","text":")").append(question);
    body.append(R"("},{"type":"input_image","image_url":"data:image/jpeg;base64,)");
    body.append(base64.constData(), static_cast<std::size_t>(base64.size()));
    body.append(R"("}]}]})");
    return body;
}

ImageRequest prepareImageRequest(std::string_view apiKey, std::string_view modelLiteral,
                                 const ImageField* field, const QString& question) {
    ImageRequest r;
    if (trimControls(apiKey).empty()) {
        r.error = QStringLiteral("Error: OpenAI API key is empty.");
        return r;
    }
    if (!field) {
        r.error = QStringLiteral("Error: Image BLOB field is not assigned.");
        return r;
    }
    if (field->isNull()) {
        r.error = QStringLiteral("Error: X-ray BLOB field is NULL.");
        return r;
    }
    try {
        const QByteArray jpeg = field->bytes();
        if (jpeg.isEmpty())
            r.error = QStringLiteral("Error: X-ray BLOB is empty.");
        else if (jpeg.size() < 2)
            r.error = QStringLiteral("Error: Image data is too small.");
        else if (static_cast<unsigned char>(jpeg[0]) != 0xFF || static_cast<unsigned char>(jpeg[1]) != 0xD8)
            r.error = QStringLiteral("Error: BLOB does not contain a valid JPEG image.");
        else
            r.body = buildImageBody(modelLiteral, question.toStdString(), jpeg);
    } catch (const std::runtime_error& e) {
        r.error = failureText(e);
    }
    return r;
}

QString FetchXRayImage(const ServiceConfig& config, std::string_view apiKey, std::string_view modelLiteral,
                       const ImageField* field, const QString& question, QChar decimalSeparator,
                       const CancelToken* cancel) {
    const ImageRequest request = prepareImageRequest(apiKey, modelLiteral, field, question);
    if (!request.error.isEmpty())
        return request.error;
    try {
        const HeaderList headers{
            {"Authorization", "Bearer " + std::string(trimControls(apiKey))},
            {"Content-Type", "application/json; charset=utf-8"},
            {"Accept", "application/json"},
        };
        const HttpReply reply = postRequest(config, "/responses", headers, request.body, cancel);
        if (reply.status < 200 || reply.status > 299) {
            // Only shown to the user, so a body that is not UTF-8 is shown with replacement
            // characters rather than hiding the service's answer behind an encoding error.
            return QStringLiteral("HTTP Status: ") + QString::number(reply.status) +
                   QStringLiteral("\r\nStatus Text: ") + QString::fromUtf8(reply.statusText) +
                   QStringLiteral("\r\n\r\nOpenAI Response:\r\n") + QString::fromUtf8(reply.body);
        }
        return ExtractResponseText(DecodeUtf8Body(reply.body), decimalSeparator);
    } catch (const std::runtime_error& e) {
        return failureText(e);
    }
}

QString ExtractResponseText(const QString& jsonResponse, QChar decimalSeparator) {
    json::Node root;
    if (!json::parse(jsonResponse, root))
        return QStringLiteral("Error parsing OpenAI JSON response.");
    if (root.type != json::Node::Type::Object)
        throw ReplyError("the reply is not a JSON object");
    const json::Node* output = root.member("output");
    if (!output || output->type != json::Node::Type::Array)
        return QStringLiteral("Error: output array not found.");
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
                return json::valueText(*text, decimalSeparator);
        }
    }
    return QStringLiteral("Error: output_text not found.");
}

} // namespace ai
