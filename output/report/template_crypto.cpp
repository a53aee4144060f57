/*
 * Seals and opens report templates with a password: Argon2id turns the password and a random salt
 * into a key, and XChaCha20-Poly1305 encrypts the template under a random nonce, with the 64-byte
 * header as associated data. encryptTemplate writes the header through putLe, derives the key and
 * seals. decryptTemplate checks the magic, size, version, algorithm bytes and cost limits before
 * deriving, so a bad header fails before any memory is spent. A Key holds the derived key for a
 * single call and zeroes it when destroyed, and TemplatePassword zeroes its bytes when it is
 * destroyed or assigned over.
 */
#include "output/report/template_crypto.h"

#include "output/report/report_error.h"

#include <sodium.h>

#include <array>
#include <cstring>

namespace output {
namespace {

// File layout, integers little-endian:
//   0  magic "ZLMREPT\x1a"     8
//   8  format version          1   (1)
//   9  KDF                     1   (1 = Argon2id v1.3)
//  10  cipher                  1   (1 = XChaCha20-Poly1305 IETF)
//  11  reserved, zero          1
//  12  Argon2 ops limit        4
//  16  Argon2 memory, bytes    8
//  24  salt                   16
//  40  nonce                  24
//  64  ciphertext with its 16-byte tag
// The whole header is the cipher's associated data: changing the limits or the version breaks the tag.
constexpr std::array<char, 8> magic{'Z', 'L', 'M', 'R', 'E', 'P', 'T', '\x1a'};
constexpr unsigned char formatVersion = 1;
constexpr unsigned char kdfArgon2id = 1;
constexpr unsigned char cipherXChaCha = 1;
// The salt follows the 8-byte magic, four one-byte fields and the 4- and 8-byte limits, so it
// starts at 8 + 4 + 4 + 8 = 24; the 16-byte salt and the 24-byte nonce then end the header at 64.
constexpr std::size_t saltOffset = 24;
constexpr std::size_t nonceOffset = saltOffset + crypto_pwhash_SALTBYTES;
constexpr std::size_t headerSize = nonceOffset + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
static_assert(crypto_pwhash_SALTBYTES == 16 && headerSize == 64);

void ensureSodium() {
    // sodium_init returns 1 when the library is already initialised, and that is accepted; only a
    // negative result is a failure, so each entry point can call this first.
    if (sodium_init() < 0)
        throw ReportError("The encryption library could not start");
}

void putLe(unsigned char* out, unsigned long long value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Reads from the most significant byte down, so the bytes 0x01 0x02 give 0x0201, undoing putLe.
unsigned long long getLe(const unsigned char* in, int bytes) {
    unsigned long long value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | in[i];
    return value;
}

// Encryption and decryption both check this, so a file can ask for neither less nor more work than
// a save is allowed to record.
bool withinLimits(const KdfLimits& l) {
    const KdfLimits lo = KdfLimits::minimum();
    const KdfLimits hi = KdfLimits::maximum();
    return l.opsLimit >= lo.opsLimit && l.opsLimit <= hi.opsLimit && l.memLimit >= lo.memLimit &&
           l.memLimit <= hi.memLimit;
}

// The derived key, wiped whichever way we leave.
class Key {
public:
    Key(const TemplatePassword& password, const unsigned char* salt, const KdfLimits& limits) {
        // A nonzero result from crypto_pwhash, for example when memLimit bytes cannot be
        // allocated, throws, so no Key exists with an underived value.
        if (crypto_pwhash(bytes_.data(), bytes_.size(), password.data(), password.size(), salt,
                          limits.opsLimit, limits.memLimit, crypto_pwhash_ALG_ARGON2ID13) != 0)
            throw ReportError("Not enough memory to derive the template key");
    }
    ~Key() { sodium_memzero(bytes_.data(), bytes_.size()); }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    [[nodiscard]] const unsigned char* data() const { return bytes_.data(); }

private:
    std::array<unsigned char, crypto_aead_xchacha20poly1305_ietf_KEYBYTES> bytes_{};
};

const unsigned char* bytes(const QByteArray& data) {
    return reinterpret_cast<const unsigned char*>(data.constData());
}

} // namespace

TemplatePassword::TemplatePassword(QStringView text) {
    QByteArray utf8 = text.toUtf8();
    size_ = static_cast<std::size_t>(utf8.size());
    // One extra byte, zero-initialised like the rest, keeps the buffer non-empty for an empty
    // password and keeps data() NUL-terminated.
    bytes_ = std::make_unique<char[]>(size_ + 1);
    std::memcpy(bytes_.get(), utf8.constData(), size_);
    // The temporary UTF-8 array is zeroed before it is freed, so of the copies made here only
    // bytes_ still holds the password.
    sodium_memzero(utf8.data(), size_);
}

TemplatePassword::~TemplatePassword() {
    wipe();
}

TemplatePassword::TemplatePassword(TemplatePassword&& other) noexcept
    : bytes_(std::move(other.bytes_))
    , size_(other.size_) {
    // The moved-from object is left with a null buffer and size zero, so the wipe in its
    // destructor touches nothing.
    other.size_ = 0;
}

TemplatePassword& TemplatePassword::operator=(TemplatePassword&& other) noexcept {
    if (this != &other) {
        // The old secret is zeroed before the unique_ptr assignment releases its buffer.
        wipe();
        bytes_ = std::move(other.bytes_);
        size_ = other.size_;
        other.size_ = 0;
    }
    return *this;
}

void TemplatePassword::wipe() noexcept {
    if (bytes_)
        sodium_memzero(bytes_.get(), size_);
    // Zeroing leaves the buffer allocated; the unique_ptr frees it later.
    size_ = 0;
}

TemplatePassword TemplatePassword::copy() const {
    // Starts from an empty view and then replaces the buffer, so the bytes never pass through a
    // QString or QByteArray.
    TemplatePassword out{QStringView()};
    out.bytes_ = std::make_unique<char[]>(size_ + 1);
    if (size_ > 0)
        std::memcpy(out.bytes_.get(), bytes_.get(), size_);
    out.size_ = size_;
    return out;
}

bool TemplatePassword::sameAs(const TemplatePassword& other) const {
    // Lengths are compared openly; only the bytes go through sodium_memcmp, whose running time
    // does not depend on where they differ. A zero length skips that call.
    return size_ == other.size_ &&
           (size_ == 0 || sodium_memcmp(bytes_.get(), other.bytes_.get(), size_) == 0);
}

KdfLimits KdfLimits::interactive() {
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

KdfLimits KdfLimits::minimum() {
    // Argon2id needs at least one pass; 8 KiB is libsodium's floor for its memory.
    return {std::max<unsigned long long>(1, crypto_pwhash_OPSLIMIT_MIN),
            std::max<std::size_t>(8192, crypto_pwhash_MEMLIMIT_MIN)};
}

KdfLimits KdfLimits::maximum() {
    // Four times libsodium's sensitive pass count and its sensitive memory; this is the ceiling
    // that every file read is checked against.
    return {crypto_pwhash_OPSLIMIT_SENSITIVE * 4, crypto_pwhash_MEMLIMIT_SENSITIVE};
}

bool isEncryptedTemplate(const QByteArray& data) {
    return data.size() >= static_cast<qsizetype>(magic.size()) &&
           std::memcmp(data.constData(), magic.data(), magic.size()) == 0;
}

KdfLimits encryptedTemplateLimits(const QByteArray& data) {
    if (!isEncryptedTemplate(data))
        throw ReportError("Not an encrypted report template");
    if (data.size() < static_cast<qsizetype>(headerSize))
        throw ReportError("The encrypted report template is cut short");
    // The ops limit comes from bytes 12–15 and the memory limit from bytes 16–23, as putLe wrote
    // them.
    return {getLe(bytes(data) + 12, 4), static_cast<std::size_t>(getLe(bytes(data) + 16, 8))};
}

QByteArray encryptTemplate(const QByteArray& plain, const TemplatePassword& password,
                           const KdfLimits& limits) {
    ensureSodium();
    if (password.isEmpty())
        throw ReportError("An encrypted report template needs a password");
    // The ops limit is stored in four bytes, so a value above 0xffffffff could not be recorded.
    if (!withinLimits(limits) || limits.opsLimit > 0xffffffffULL)
        throw ReportError("Key derivation limits out of range");

    // Room for the header, the plaintext and the 16-byte tag; the buffer is then trimmed to the
    // length the cipher reports writing.
    QByteArray out(static_cast<qsizetype>(headerSize + static_cast<std::size_t>(plain.size()) +
                                          crypto_aead_xchacha20poly1305_ietf_ABYTES),
                   '\0');
    auto* p = reinterpret_cast<unsigned char*>(out.data());
    std::memcpy(p, magic.data(), magic.size());
    p[8] = formatVersion;
    p[9] = kdfArgon2id;
    p[10] = cipherXChaCha;
    p[11] = 0;
    putLe(p + 12, limits.opsLimit, 4);
    putLe(p + 16, limits.memLimit, 8);
    randombytes_buf(p + saltOffset, crypto_pwhash_SALTBYTES);
    randombytes_buf(p + nonceOffset, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);

    // The key is derived from the salt just written, and the whole header, salt and nonce
    // included, is passed as associated data, so the header must be complete before sealing.
    const Key key(password, p + saltOffset, limits);
    unsigned long long sealed = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(p + headerSize, &sealed, bytes(plain),
                                               static_cast<unsigned long long>(plain.size()), p, headerSize,
                                               nullptr, p + nonceOffset, key.data());
    out.truncate(static_cast<qsizetype>(headerSize + sealed));
    return out;
}

QByteArray decryptTemplate(const QByteArray& data, const TemplatePassword& password) {
    ensureSodium();
    if (!isEncryptedTemplate(data))
        throw ReportError("Not an encrypted report template");
    // A file shorter than header plus tag cannot hold even an empty template, and this bound also
    // keeps the plaintext size computed below from underflowing.
    if (data.size() < static_cast<qsizetype>(headerSize + crypto_aead_xchacha20poly1305_ietf_ABYTES))
        throw ReportError("The encrypted report template is cut short");
    const unsigned char* p = bytes(data);
    // The version is checked first, so a file in a newer format gets its own message rather than
    // "damaged".
    if (p[8] != formatVersion)
        throw ReportError("The encrypted report template has format version " + std::to_string(p[8]) +
                          "; this program reads version " + std::to_string(formatVersion));
    const KdfLimits limits = encryptedTemplateLimits(data);
    // The whole header is checked before the key is derived, so a damaged memory limit is rejected
    // rather than allocated.
    if (p[9] != kdfArgon2id || p[10] != cipherXChaCha || p[11] != 0 || !withinLimits(limits))
        throw ReportError("The encrypted report template's header is damaged");

    const Key key(password, p + saltOffset, limits);
    const auto sealedSize = static_cast<unsigned long long>(data.size()) - headerSize;
    // Sized for the ciphertext minus its tag: a 100-byte file holds 100 − 64 − 16 = 20 bytes of
    // template.
    QByteArray plain(static_cast<qsizetype>(sealedSize - crypto_aead_xchacha20poly1305_ietf_ABYTES), '\0');
    unsigned long long opened = 0;
    // A nonzero result throws, so none of plain's bytes reach the caller.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plain.data()), &opened,
                                                   nullptr, p + headerSize, sealedSize, p, headerSize,
                                                   p + nonceOffset, key.data()) != 0)
        throw ReportError("Wrong password, or the encrypted report template is damaged");
    plain.truncate(static_cast<qsizetype>(opened));
    return plain;
}

} // namespace output
