#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <array>

namespace ledger {

// Decoder/encoder for the 8-bit code page that text without a declared character set is stored in.
// Names are Firebird's (WIN1256, WIN1252, ISO8859_6, DOS864, ...); UTF8 and NONE are accepted too.
class CodePage {
public:
    // Throws ledger::Error for a name the system cannot convert.
    [[nodiscard]] static const CodePage& byName(const QString& firebirdName);

    [[nodiscard]] QString decode(const char* bytes, qsizetype length) const;
    [[nodiscard]] QString decode(const QByteArray& bytes) const {
        return decode(bytes.constData(), bytes.size());
    }
    // Throws ledger::Error for a character the code page does not hold.
    [[nodiscard]] QByteArray encode(QStringView text) const;
    [[nodiscard]] const QString& name() const noexcept { return name_; }
    [[nodiscard]] bool isUtf8() const noexcept { return utf8_; }

    // One byte's character, for code pages of one byte a character (not UTF8).
    [[nodiscard]] char16_t character(unsigned char byte) const noexcept { return toUnicode_[byte]; }
    // The same character in UTF-8, as QString::toUtf8 writes it: 1 to 3 bytes in a 4-byte word.
    [[nodiscard]] const char* utf8(unsigned char byte) const noexcept { return toUtf8_[byte].data(); }
    [[nodiscard]] int utf8Length(unsigned char byte) const noexcept { return toUtf8Length_[byte]; }

private:
    CodePage() = default;
    QString name_;
    bool utf8_ = false;
    std::array<char16_t, 256> toUnicode_{};
    std::array<std::array<char, 4>, 256> toUtf8_{};
    std::array<unsigned char, 256> toUtf8Length_{};
};

} // namespace ledger
