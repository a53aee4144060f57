// Encrypted templates: the header reader and the opener over any bytes may only refuse with
// ReportError, and a template sealed here must open again to the same bytes, and to nothing at all
// once any byte of it is changed. Files asking for Argon2id limits above the cheapest are only read
// for their header: opening them would spend the run in key derivation, not in our code.
#include "fuzz/fuzz_input.h"

#include "output/report/report_error.h"
#include "output/report/template_crypto.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

bool cheapest(const output::KdfLimits& limits) {
    const output::KdfLimits least = output::KdfLimits::minimum();
    return limits.opsLimit == least.opsLimit && limits.memLimit == least.memLimit;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const output::TemplatePassword password(QString::fromUtf8(in.bytes(32)));
    const std::uint8_t mode = in.byte();
    const QByteArray bytes = in.rest();

    if (mode & 1) {
        // As a file found on disk.
        try {
            if (!output::isEncryptedTemplate(bytes))
                return 0;
            if (cheapest(output::encryptedTemplateLimits(bytes)))
                (void)output::decryptTemplate(bytes, password);
        } catch (const output::ReportError&) {
        }
        return 0;
    }

    // Sealed here: it opens with the password, and a changed byte makes it refuse.
    if (password.isEmpty())
        return 0;
    const QByteArray sealed = output::encryptTemplate(bytes, password, output::KdfLimits::minimum());
    if (!output::isEncryptedTemplate(sealed) || output::decryptTemplate(sealed, password) != bytes)
        std::abort();
    QByteArray damaged = sealed;
    const auto at = static_cast<qsizetype>(mode >> 1) % damaged.size();
    damaged[at] = static_cast<char>(damaged[at] ^ 0x20);
    try {
        const QByteArray opened = output::decryptTemplate(damaged, password);
        (void)opened;
        std::abort(); // a changed byte must never open
    } catch (const output::ReportError&) {
    }
    return 0;
}
