#pragma once

#include "ai/transport.h"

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

// The largest picture the service takes.
inline constexpr qsizetype kMaxPictureBytes = qsizetype{20} << 20;

// A file's bytes, read when asked for; never null. A file that is unreadable, not a regular file or
// larger than kMaxPictureBytes throws FieldError before its bytes are read.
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

// What one image question came to: its kind, and the text that goes with that kind.
struct ImageResult {
    enum class Kind {
        Answer,     // text: the first output_text of the reply
        Refused,    // text: the whole "Error..." text of a failed check or of a reply without an answer
        HttpStatus, // httpStatus, statusText and text: a status outside 2xx and the service's body
        Failure,    // errorClass and text: the class and message of what failed during the exchange
        Cancelled,  // stopped on request; no text
    };
    Kind kind = Kind::Refused;
    QString text;
    int httpStatus = 0;
    QByteArray statusText;
    QString errorClass;
};

// The text the answer box shows for a result: the answer, the "Error..." text, "HTTP Status: "
// with the service's reply, "FetchXRayImage Error:" with the failure, or "Cancelled.".
[[nodiscard]] QString displayText(const ImageResult& result);

// The checks of an image question and, when they pass, its request body.
struct ImageRequest {
    std::optional<ImageResult> refusal; // the first failing check; none when all passed
    std::string body;                   // the request body when there is no refusal
};

// Runs the checks in order (key trimmed of characters up to U+0020, field absent, null, empty,
// under 2 bytes, no JPEG signature) and builds the body. A failed read of the field is a Failure.
// Sends nothing.
[[nodiscard]] ImageRequest prepareImageRequest(std::string_view apiKey, std::string_view modelLiteral,
                                               const ImageField* field, const QString& question);

// Asks one question about one JPEG through config.baseUrl + "/responses"; runtime errors of the
// exchange become a Failure, other exceptions (such as std::bad_alloc) pass. Blocks the calling thread.
[[nodiscard]] ImageResult askImage(const ServiceConfig& config, std::string_view apiKey,
                                   std::string_view modelLiteral, const ImageField* field,
                                   const QString& question, QChar decimalSeparator,
                                   const CancelToken* cancel = nullptr);

// displayText(askImage(...)).
[[nodiscard]] QString FetchXRayImage(const ServiceConfig& config, std::string_view apiKey,
                                     std::string_view modelLiteral, const ImageField* field,
                                     const QString& question, QChar decimalSeparator,
                                     const CancelToken* cancel = nullptr);

// The result a responses reply stands for: the first output_text part of the first message items,
// or a Refused "Error..." text; well-formed JSON that is not an object is a Failure (ReplyError).
[[nodiscard]] ImageResult readResponseReply(const QString& jsonResponse, QChar decimalSeparator);

// The text of readResponseReply. Throws ReplyError for well-formed JSON that is not an object.
[[nodiscard]] QString ExtractResponseText(const QString& jsonResponse, QChar decimalSeparator);

} // namespace ai
