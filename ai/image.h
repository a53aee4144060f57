#pragma once

#include "transport.h"

#include <QByteArray>
#include <QChar>
#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace ai {

// A binary large-object field holding a picture, such as a column of a database row. A missing
// field is passed as a null pointer.
class ImageField {
public:
    virtual ~ImageField() = default;
    [[nodiscard]] virtual bool isNull() const = 0;
    // The field's bytes; may throw (a database read) with a std::runtime_error.
    [[nodiscard]] virtual QByteArray bytes() const = 0;
};

// Bytes held in memory; std::nullopt stands for a null field.
class BytesImageField final : public ImageField {
public:
    explicit BytesImageField(std::optional<QByteArray> bytes)
        : bytes_(std::move(bytes)) {}
    [[nodiscard]] bool isNull() const override { return !bytes_; }
    [[nodiscard]] QByteArray bytes() const override { return bytes_.value_or(QByteArray()); }

private:
    std::optional<QByteArray> bytes_;
};

// A file's bytes, read when asked for; never null. An unreadable file throws FieldError.
class FileImageField final : public ImageField {
public:
    explicit FileImageField(QString path)
        : path_(std::move(path)) {}
    [[nodiscard]] bool isNull() const override { return false; }
    [[nodiscard]] QByteArray bytes() const override;

private:
    QString path_;
};

class FieldError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The responses request body, byte for byte: the question goes through JsonEscapeText, the
// picture into a data URL in Base64 without line breaks.
[[nodiscard]] std::string buildImageBody(std::string_view modelLiteral, std::string_view questionUtf8,
                                         const QByteArray& jpeg);

// The checks of an image question and, when they pass, its request body.
struct ImageRequest {
    QString error;    // the result text of the first failing check, empty when all passed
    std::string body; // the request body when error is empty
};

// Runs the checks in order (key trimmed of characters up to U+0020, field absent, null, empty,
// under 2 bytes, no JPEG signature) and builds the body. Failures of the field's read come back as
// a "FetchXRayImage Error:" text. Sends nothing.
[[nodiscard]] ImageRequest prepareImageRequest(std::string_view apiKey, std::string_view modelLiteral,
                                               const ImageField* field, const QString& question);

// Asks one question about one JPEG through config.baseUrl + "/responses". Returns the answer or an
// error text ("Error: ...", "HTTP Status: ...", "FetchXRayImage Error:" and a line break with the
// failure's kind and message); runtime errors of the exchange are turned into that last text, other
// exceptions (such as std::bad_alloc) pass. Blocks the calling thread.
[[nodiscard]] QString FetchXRayImage(const ServiceConfig& config, std::string_view apiKey,
                                     std::string_view modelLiteral, const ImageField* field,
                                     const QString& question, QChar decimalSeparator,
                                     const CancelToken* cancel = nullptr);

// The first output_text part of the first message items of a responses reply, or an "Error..."
// text. Throws ReplyError for well-formed JSON that is not an object.
[[nodiscard]] QString ExtractResponseText(const QString& jsonResponse, QChar decimalSeparator);

} // namespace ai
