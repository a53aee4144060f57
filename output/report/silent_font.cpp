/*
 * Builds a TrueType file from a raw font's own outline and metric tables, adds an empty character
 * map and a generated name table, registers it with QFontDatabase, and reopens it as a QRawFont at
 * the source's size, weight, style and hinting. fontFile assembles the file: it collects the kept
 * tables, adds cmap from emptyCharacterMap and name from nameTable, sorts them, and writes the
 * table directory with checksums through put16 and put32. silentCopy keeps the family it
 * registered for each face in a static hash, so each face is built and registered at most once,
 * and a face that failed stays marked as failed.
 */
#include "output/report/silent_font.h"

#include <QFont>
#include <QFontDatabase>
#include <QHash>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace output {
namespace {

// OpenType stores every integer big-endian, whatever the host order; put32 does the same for four
// bytes.
void put16(QByteArray& out, quint16 value) {
    char bytes[2];
    qToBigEndian(value, bytes);
    out.append(bytes, 2);
}

void put32(QByteArray& out, quint32 value) {
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

// A character map of one Windows Unicode subtable that maps nothing: the closing segment only, in
// OpenType's format 4 (segment mapping to delta values).
QByteArray emptyCharacterMap() {
    // The offset of 12 skips the 4-byte table header and the single 8-byte encoding record; the
    // length of 24 counts the subtable's twelve 16-bit fields, from format to idRangeOffset.
    QByteArray cmap;
    put16(cmap, 0);  // version
    put16(cmap, 1);  // subtables
    put16(cmap, 3);  // Windows
    put16(cmap, 1);  // Unicode BMP
    put32(cmap, 12); // offset
    put16(cmap, 4);  // format
    put16(cmap, 24); // length
    put16(cmap, 0);  // language
    put16(cmap, 2);  // segCountX2
    put16(cmap, 2);  // searchRange
    put16(cmap, 0);  // entrySelector
    put16(cmap, 0);  // rangeShift
    put16(cmap, 0xFFFF);
    put16(cmap, 0); // reserved pad
    put16(cmap, 0xFFFF);
    put16(cmap, 1); // idDelta
    put16(cmap, 0); // idRangeOffset
    return cmap;
}

// Family, subfamily, full and PostScript names, all `family` but the subfamily.
QByteArray nameTable(const QString& family) {
    // Strings are written as big-endian UTF-16, and the family's bytes are stored once and shared
    // by three records.
    QByteArray familyBytes;
    for (const QChar c : family)
        put16(familyBytes, c.unicode());
    QByteArray regular;
    for (const QChar c : QStringLiteral("Regular"))
        put16(regular, c.unicode());
    constexpr quint16 ids[] = {1, 2, 4, 6};
    QByteArray name;
    put16(name, 0);
    put16(name, 4);
    // Storage starts after the 6-byte header and four 12-byte records, at 54; the three family
    // records point at offset 0, and the subfamily record points just past the family bytes, where
    // `regular` is appended.
    put16(name, 6 + 12 * 4);
    for (const quint16 id : ids) {
        // Windows platform, Unicode BMP encoding and US English language, matching the character
        // map's subtable.
        put16(name, 3);
        put16(name, 1);
        put16(name, 0x409);
        put16(name, id);
        const bool sub = id == 2;
        put16(name, static_cast<quint16>(sub ? regular.size() : familyBytes.size()));
        put16(name, static_cast<quint16>(sub ? familyBytes.size() : 0));
    }
    return name + familyBytes + regular;
}

QByteArray fontFile(const QRawFont& font, const QString& family) {
    // What outlines, metrics and the PDF writer's subsetting read; layout tables are not needed, as
    // the glyphs arrive shaped.
    static const char* const kept[] = {"OS/2", "cvt ", "fpgm", "gasp", "glyf", "head",
                                       "hhea", "hmtx", "loca", "maxp", "post", "prep"};
    std::vector<std::pair<QByteArray, QByteArray>> tables;
    for (const char* tag : kept) {
        QByteArray data = font.fontTable(tag);
        // Tables the source font lacks are skipped, because fontTable returns an empty array for
        // them.
        if (!data.isEmpty())
            tables.emplace_back(QByteArray(tag, 4), std::move(data));
    }
    const auto has = [&](const char* tag) {
        return std::any_of(tables.begin(), tables.end(), [&](const auto& t) { return t.first == tag; });
    };
    // Without these five tables there are no TrueType outlines to copy, so the empty result makes
    // silentCopy remember the face as not copyable.
    if (!has("glyf") || !has("loca") || !has("head") || !has("hmtx") || !has("maxp"))
        return {};
    tables.emplace_back(QByteArray("cmap"), emptyCharacterMap());
    tables.emplace_back(QByteArray("name"), nameTable(family));
    // The table directory must list tags in ascending order; since the tags are unique, sorting
    // the pairs orders them by tag alone.
    std::sort(tables.begin(), tables.end());

    const auto count = static_cast<quint16>(tables.size());
    quint16 selector = 0;
    // entrySelector is log2 of the largest power of two not above the table count. With all 14
    // tables, 8 ≤ 14 < 16 gives selector 3, searchRange 8 × 16 = 128 and rangeShift 14 × 16 − 128
    // = 96.
    while ((1u << (selector + 1)) <= count)
        ++selector;
    const auto searchRange = static_cast<quint16>((1u << selector) * 16);
    QByteArray out;
    put32(out, 0x00010000);
    put16(out, count);
    put16(out, searchRange);
    put16(out, selector);
    put16(out, static_cast<quint16>(count * 16 - searchRange));
    QByteArray body;
    // Table data begins after the 12-byte offset table and one 16-byte record per table, which is
    // 236 bytes for 14 tables.
    const auto start = static_cast<quint32>(12 + 16 * count);
    for (const auto& [tag, data] : tables) {
        // Each table is padded to a four-byte boundary so the next one starts aligned. The
        // checksum sums the padded data as big-endian 32-bit words and wraps on overflow, while
        // the recorded length is the unpadded size.
        QByteArray padded = data;
        while (padded.size() % 4 != 0)
            padded.append('\0');
        quint32 sum = 0;
        for (qsizetype i = 0; i < padded.size(); i += 4)
            sum += qFromBigEndian<quint32>(padded.constData() + i);
        out.append(tag);
        put32(out, sum);
        put32(out, start + static_cast<quint32>(body.size()));
        put32(out, static_cast<quint32>(data.size()));
        body.append(padded);
    }
    return out + body;
}

} // namespace

QRawFont silentCopy(const QRawFont& font) {
    if (!font.isValid())
        return {};
    // One registration per face; an empty name remembers a face that cannot be copied.
    static QHash<QString, QString> families;
    // The key joins family and style, so a bold face and a regular face of one family get separate
    // registrations.
    const QString face = font.familyName() + QLatin1Char('\n') + font.styleName();
    auto it = families.find(face);
    if (it == families.end()) {
        // The number counts the entries so far, failed ones included, so each new face gets a name
        // that no earlier face used.
        const QString family = QStringLiteral("ZelmoraSilent%1").arg(families.size() + 1);
        const QByteArray file = fontFile(font, family);
        const int id = file.isEmpty() ? -1 : QFontDatabase::addApplicationFontFromData(file);
        // A face counts as copied only when the registered data reports the generated family;
        // otherwise the empty name records the failure, and later calls for that face return at
        // once.
        it = families.insert(face, id >= 0 && QFontDatabase::applicationFontFamilies(id).contains(family)
                                       ? family
                                       : QString());
    }
    if (it->isEmpty())
        return {};
    QFont silent(*it);
    // The copy is found by family name alone, so it is rebuilt at the source's pixel size rounded
    // to whole pixels, with its weight reduced to either bold or normal.
    silent.setPixelSize(static_cast<int>(std::lround(font.pixelSize())));
    silent.setWeight(font.weight() >= QFont::DemiBold ? QFont::Bold : QFont::Normal);
    silent.setStyle(font.style());
    silent.setHintingPreference(font.hintingPreference());
    QRawFont copy = QRawFont::fromFont(silent);
    // If font matching substituted another family, the result would map characters again, so any
    // family other than the generated one is refused.
    return copy.isValid() && copy.familyName() == *it ? copy : QRawFont();
}

} // namespace output
