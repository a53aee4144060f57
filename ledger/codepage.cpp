/*
 * Turns Firebird character set names into per-byte lookup tables built once through iconv, and
 * decodes or encodes text with them. byName is the only way to get a CodePage: it builds each page
 * under a lock and caches it for the life of the process, so the returned reference stays valid.
 * Decoding is one lookup per byte; encoding looks each character up again in the same table.
 */
#include "ledger/codepage.h"

#include "ledger/error.h"

#include <QHash>
#include <QRegularExpression>

#include <iconv.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

namespace ledger {
namespace {

// Firebird's character set names mapped to the names glibc's iconv knows.
QByteArray iconvName(const QString& fb) {
    // Only exact whole-name shapes are rewritten, e.g. WIN1252 to CP1252, ISO8859_6 to ISO-8859-6,
    // DOS864 to CP864; any other name goes to iconv as it stands.
    static const QRegularExpression win(QStringLiteral("^WIN(\\d{4})$"));
    static const QRegularExpression iso(QStringLiteral("^ISO8859_(\\d+)$"));
    static const QRegularExpression dos(QStringLiteral("^DOS(\\d{3})$"));
    if (auto m = win.match(fb); m.hasMatch())
        return "CP" + m.captured(1).toLatin1();
    if (auto m = iso.match(fb); m.hasMatch())
        return "ISO-8859-" + m.captured(1).toLatin1();
    if (auto m = dos.match(fb); m.hasMatch())
        return "CP" + m.captured(1).toLatin1();
    return fb.toLatin1();
}

// A single-byte table built once through iconv, so decoding is one lookup per byte.
std::array<char16_t, 256> buildTable(const QString& fbName) {
    std::array<char16_t, 256> table{};
    // These names get the identity table, byte n to U+00nn, with no iconv involved.
    if (fbName == QLatin1String("NONE") || fbName == QLatin1String("OCTETS") || fbName.isEmpty()) {
        for (int i = 0; i < 256; ++i)
            table[static_cast<std::size_t>(i)] = static_cast<char16_t>(i);
        return table;
    }
    const QByteArray from = iconvName(fbName);
    iconv_t cd = iconv_open("UTF-16LE", from.constData());
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw Error(QStringLiteral("Unknown code page %1").arg(fbName));
    for (int i = 0; i < 256; ++i) {
        char in = static_cast<char>(i);
        char out[8] = {};
        char* inPtr = &in;
        char* outPtr = out;
        std::size_t inLeft = 1;
        std::size_t outLeft = sizeof out;
        // Clears any shift state left by the previous byte, so each byte converts on its own.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        const std::size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        // Unassigned positions decode to U+FFFD rather than failing a whole value.
        if (rc == static_cast<std::size_t>(-1) || outLeft != sizeof out - 2) {
            table[static_cast<std::size_t>(i)] = u'\uFFFD';
        } else {
            table[static_cast<std::size_t>(i)] = static_cast<char16_t>(
                static_cast<unsigned char>(out[0]) | (static_cast<unsigned char>(out[1]) << 8));
        }
    }
    iconv_close(cd);
    return table;
}

} // namespace

const CodePage& CodePage::byName(const QString& firebirdName) {
    static std::mutex mutex;
    static std::map<QString, std::unique_ptr<CodePage>> cache;
    // Trimmed and uppercased, so " win1252" and "WIN1252" share one cache entry.
    const QString key = firebirdName.trimmed().toUpper();
    // Held through the table build as well, so two threads never build the same page; a build that
    // throws caches nothing and the next call tries again.
    const std::lock_guard lock(mutex);
    auto it = cache.find(key);
    if (it != cache.end())
        return *it->second;
    std::unique_ptr<CodePage> page(new CodePage);
    page->name_ = key;
    page->utf8_ = key == QLatin1String("UTF8") || key == QLatin1String("UTF-8");
    if (!page->utf8_) {
        page->toUnicode_ = buildTable(key);
        for (std::size_t b = 0; b < 256; ++b) {
            // Through Qt itself, so text read a byte at a time matches text read through QString.
            const QByteArray bytes = QString(QChar(page->toUnicode_[b])).toUtf8();
            // One UTF-16 unit takes at most 3 UTF-8 bytes; the fourth byte of each word stays
            // zero.
            const auto n = static_cast<std::size_t>(std::min<qsizetype>(bytes.size(), 3));
            std::copy_n(bytes.constData(), n, page->toUtf8_[b].begin());
            page->toUtf8Length_[b] = static_cast<unsigned char>(n);
        }
    }
    return *cache.emplace(key, std::move(page)).first->second;
}

QString CodePage::decode(const char* bytes, qsizetype length) const {
    if (utf8_)
        return QString::fromUtf8(bytes, length);
    // One character per byte, so the result is exactly as long as the input.
    QString out(length, Qt::Uninitialized);
    auto* dst = reinterpret_cast<char16_t*>(out.data());
    for (qsizetype i = 0; i < length; ++i)
        dst[i] = toUnicode_[static_cast<unsigned char>(bytes[i])];
    return out;
}

QByteArray CodePage::encode(QStringView text) const {
    if (utf8_)
        return text.toUtf8();
    QByteArray out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // ASCII that the page maps to itself is copied straight through without searching.
        if (u < 0x80 && toUnicode_[u] == u) {
            out.append(static_cast<char>(u));
            continue;
        }
        bool found = false;
        // Only bytes 0x80 and up are searched, in order, so when several map to one character the
        // lowest wins.
        for (std::size_t b = 0x80; b < 256; ++b) {
            // Unassigned bytes all read as U+FFFD, so that character is never written back as a
            // byte.
            if (toUnicode_[b] == u && u != u'\uFFFD') {
                out.append(static_cast<char>(b));
                found = true;
                break;
            }
        }
        if (!found)
            throw Error(QStringLiteral("Character U+%1 has no place in code page %2")
                            .arg(static_cast<int>(u), 4, 16, QLatin1Char('0'))
                            .arg(name_));
    }
    return out;
}

} // namespace ledger
