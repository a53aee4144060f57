#pragma once

#include <QByteArray>
#include <QStringView>

#include <cstddef>
#include <memory>

namespace output {

// A template password held as UTF-8 bytes that are wiped when it goes. Move-only, so the secret
// lives in one buffer only; never stored, logged or shown.
class TemplatePassword {
public:
    explicit TemplatePassword(QStringView text);
    ~TemplatePassword();
    TemplatePassword(TemplatePassword&& other) noexcept;
    TemplatePassword& operator=(TemplatePassword&& other) noexcept;
    TemplatePassword(const TemplatePassword&) = delete;
    TemplatePassword& operator=(const TemplatePassword&) = delete;

    [[nodiscard]] const char* data() const { return bytes_.get(); }
    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] bool isEmpty() const { return size_ == 0; }
    // Compared in constant time.
    [[nodiscard]] bool sameAs(const TemplatePassword& other) const;
    // A second copy, made without passing through a string that would not be wiped.
    [[nodiscard]] TemplatePassword copy() const;

private:
    void wipe() noexcept;

    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
};

// Argon2id cost of turning a password into a key. Recorded in each encrypted file, so files written
// with other limits still open.
struct KdfLimits {
    unsigned long long opsLimit = 0;
    std::size_t memLimit = 0; // bytes

    // libsodium's interactive limits: what a save uses unless told otherwise.
    [[nodiscard]] static KdfLimits interactive();
    // The cheapest limits accepted; for tests only.
    [[nodiscard]] static KdfLimits minimum();
    // The dearest limits a file may ask for: a damaged header must not make us allocate gigabytes.
    [[nodiscard]] static KdfLimits maximum();
};

// Whether `data` starts like an encrypted template; says nothing about whether it is sound.
[[nodiscard]] bool isEncryptedTemplate(const QByteArray& data);

// Seals `plain` under `password`: a versioned header (magic, version, Argon2id limits, random salt,
// random nonce) followed by XChaCha20-Poly1305 ciphertext that also authenticates the header.
// Throws ReportError for an empty password, limits out of range or a failed key derivation.
[[nodiscard]] QByteArray encryptTemplate(const QByteArray& plain, const TemplatePassword& password,
                                         const KdfLimits& limits = KdfLimits::interactive());

// Opens what encryptTemplate sealed. Throws ReportError when the file is cut short, its header is
// damaged, or the password is wrong or the content was altered (authenticated encryption cannot tell
// those two apart). Nothing is returned unless every byte checked out.
[[nodiscard]] QByteArray decryptTemplate(const QByteArray& data, const TemplatePassword& password);

// The limits recorded in an encrypted template's header. Throws ReportError when there is no header.
[[nodiscard]] KdfLimits encryptedTemplateLimits(const QByteArray& data);

} // namespace output
