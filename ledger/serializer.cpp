#include "ledger/serializer.h"

#include "ledger/query.h"

#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <exception>
#include <vector>

namespace ledger {

Separators Separators::fromLocale(const QLocale& locale) {
    Separators s;
    const QString point = locale.decimalPoint();
    if (!point.isEmpty())
        s.decimal = point.front();
    // Qt has no time separator of its own; take the one that follows the hours in the short format.
    const QString fmt = locale.timeFormat(QLocale::ShortFormat);
    const qsizetype h = fmt.indexOf(QRegularExpression(QStringLiteral("[hH]")));
    if (h >= 0) {
        qsizetype i = h;
        while (i < fmt.size() && (fmt[i] == u'h' || fmt[i] == u'H'))
            ++i;
        if (i < fmt.size() && !fmt[i].isLetter())
            s.time = fmt[i];
    }
    return s;
}

namespace {

void appendUtf8(std::string& out, QChar c) {
    const char16_t u = c.unicode();
    if (u < 0x80) {
        out.push_back(static_cast<char>(u));
    } else {
        const QByteArray b = QString(c).toUtf8();
        out.append(b.constData(), static_cast<std::size_t>(b.size()));
    }
}

void appendDigits(std::string& out, int value, int width) {
    char buf[16];
    auto res = std::to_chars(buf, buf + sizeof buf, value < 0 ? -value : value);
    const auto len = static_cast<int>(res.ptr - buf);
    if (value < 0)
        out.push_back('-');
    for (int i = len; i < width; ++i)
        out.push_back('0');
    out.append(buf, static_cast<std::size_t>(len));
}

void appendDate(std::string& out, const QDate& d) {
    appendDigits(out, d.year(), 4);
    out.push_back('-');
    appendDigits(out, d.month(), 2);
    out.push_back('-');
    appendDigits(out, d.day(), 2);
}

bool isBlank(const QString& s) {
    for (const QChar c : s)
        if (c.unicode() > 32)
            return false;
    return true;
}

// Only the start of a JPEG stream is checked: SOI followed by a marker.
bool hasJpegHeader(const QByteArray& b) {
    return b.size() >= 3 && static_cast<unsigned char>(b[0]) == 0xFF &&
           static_cast<unsigned char>(b[1]) == 0xD8 && static_cast<unsigned char>(b[2]) == 0xFF;
}

enum class Rule { UpdateAt, Date, LargeObject, Number, Text };

struct Plan {
    Field field;
    Rule rule;
    std::string key; // "\"name\":"
};

Rule ruleFor(const QString& lowerName, const Field& f) {
    if (lowerName == QLatin1String("updateat"))
        return Rule::UpdateAt;
    if (lowerName.contains(QLatin1String("date")))
        return Rule::Date;
    if (isLargeObject(f.kind()))
        return Rule::LargeObject;
    if (f.kind() != FieldKind::Text && f.displayLabel() != QLatin1String("TOTIME"))
        return Rule::Number;
    return Rule::Text;
}

std::string keyFor(const QString& lowerName) {
    std::string key = "\"";
    for (const char c : lowerName.toStdString()) {
        if (c == '"')
            key.push_back('\\');
        key.push_back(c);
    }
    key += "\":";
    return key;
}

QString lowerAscii(const QString& s) {
    QString out = s;
    for (QChar& c : out)
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            c = QChar(c.unicode() + 32);
    return out;
}

} // namespace

void appendFixed2(std::string& out, double value, QChar decimal) {
    if (std::isnan(value)) {
        out += "NAN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-INF" : "INF";
        return;
    }
    // 15 significant digits first, as the number formatting of the accounting tools does, so
    // 2.675 rounds to 2.68 instead of following its binary neighbour down.
    char buf[64];
    const auto res =
        std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 14);
    std::string mantissa;
    const char* p = buf;
    for (; p < res.ptr && *p != 'e'; ++p)
        if (*p != '.')
            mantissa.push_back(*p);
    int exponent = 0;
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), res.ptr, exponent);
    const int intDigits = exponent + 1;
    const int keep = intDigits + 2; // digits down to the hundredths

    std::string hundredths; // the value in hundredths, as decimal digits
    if (keep >= 0) {
        const auto take = static_cast<std::size_t>(std::min<int>(keep, static_cast<int>(mantissa.size())));
        hundredths = mantissa.substr(0, take);
        if (keep > static_cast<int>(mantissa.size()))
            hundredths.append(static_cast<std::size_t>(keep) - mantissa.size(), '0');
        if (keep < static_cast<int>(mantissa.size()) && mantissa[static_cast<std::size_t>(keep)] >= '5') {
            int i = static_cast<int>(hundredths.size()) - 1;
            for (; i >= 0; --i) {
                auto& d = hundredths[static_cast<std::size_t>(i)];
                if (d == '9') {
                    d = '0';
                } else {
                    ++d;
                    break;
                }
            }
            if (i < 0)
                hundredths.insert(hundredths.begin(), '1');
        }
    }
    const std::size_t firstNonZero = hundredths.find_first_not_of('0');
    hundredths = firstNonZero == std::string::npos ? std::string() : hundredths.substr(firstNonZero);
    const bool zero = hundredths.empty();
    if (hundredths.size() < 3)
        hundredths.insert(0, 3 - hundredths.size(), '0');
    if (value < 0 && !zero)
        out.push_back('-');
    out.append(hundredths, 0, hundredths.size() - 2);
    appendUtf8(out, decimal);
    out.append(hundredths, hundredths.size() - 2, 2);
}

QByteArray StreamToBase64(QByteArrayView bytes) {
    const QByteArray plain = QByteArray(bytes.data(), bytes.size()).toBase64();
    constexpr qsizetype kLine = 76;
    QByteArray out;
    out.reserve(plain.size() + (plain.size() / kLine + 1) * 2);
    // A line is full once 57 input bytes are encoded; a last line that reaches 76 characters only
    // through its padding is not followed by a separator.
    const bool endsOnFullLine = bytes.size() % 57 == 0;
    for (qsizetype pos = 0; pos < plain.size(); pos += kLine) {
        const qsizetype len = std::min(kLine, plain.size() - pos);
        out.append(plain.constData() + pos, len);
        const bool last = pos + len == plain.size();
        if (len == kLine && (!last || endsOnFullLine))
            out.append("\r\n", 2);
    }
    return out;
}

RowSet serializeRows(Query& query, const Separators& seps) {
    query.open();
    struct Closer {
        Query& q;
        ~Closer() { q.close(); }
    } closer{query};

    RowSet result;
    const int n = query.rowCount();
    result.count = n;
    query.first();

    std::vector<Plan> plan;
    for (int i = 0; i < query.fieldCount(); ++i) {
        const Field f = query.field(i);
        const QString lower = lowerAscii(f.name());
        plan.push_back(Plan{f, ruleFor(lower, f), keyFor(lower)});
    }

    std::string& out = result.text;
    out.reserve(static_cast<std::size_t>(n) * (16 + plan.size() * 24) + 2);
    out.push_back('[');
    std::string row;
    std::string member;
    bool firstRow = true;
    for (int r = 0; r < n; ++r) {
        row.clear();
        try {
            row.push_back('{');
            bool firstMember = true;
            for (const Plan& p : plan) {
                member.clear();
                member += p.key;
                switch (p.rule) {
                case Rule::UpdateAt: {
                    const QDateTime dt = p.field.asDateTime();
                    member.push_back('"');
                    appendDate(member, dt.date());
                    member.push_back(' ');
                    appendDigits(member, dt.time().hour(), 2);
                    appendUtf8(member, seps.time);
                    appendDigits(member, dt.time().minute(), 2);
                    member.push_back('"');
                    break;
                }
                case Rule::Date:
                    member.push_back('"');
                    appendDate(member, p.field.asDateTime().date());
                    member.push_back('"');
                    break;
                case Rule::LargeObject: {
                    // One that cannot be read, or holds no picture, leaves out this member only.
                    QByteArray b64;
                    try {
                        const QByteArray bytes = p.field.blobBytes();
                        if (!bytes.isEmpty() && !hasJpegHeader(bytes))
                            continue;
                        result.lastPicture = bytes;
                        b64 = StreamToBase64(bytes);
                    } catch (const std::exception&) {
                        continue;
                    }
                    member.push_back('"');
                    if (b64.trimmed().isEmpty())
                        member.push_back(' ');
                    else
                        member.append(b64.constData(), static_cast<std::size_t>(b64.size()));
                    member.push_back('"');
                    break;
                }
                case Rule::Number: {
                    const QString text = p.field.asString();
                    appendFixed2(member, text.isEmpty() ? 0.0 : p.field.asDouble(), seps.decimal);
                    break;
                }
                case Rule::Text: {
                    QString text = p.field.asString();
                    member.push_back('"');
                    if (isBlank(text)) {
                        member.push_back(' ');
                    } else {
                        text.replace(QLatin1Char('"'), QLatin1Char(' '));
                        const QByteArray utf8 = text.toUtf8();
                        member.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
                    }
                    member.push_back('"');
                    break;
                }
                }
                if (!firstMember)
                    row.push_back(',');
                row += member;
                firstMember = false;
            }
            row.push_back('}');
            if (!firstRow)
                out.push_back(',');
            out += row;
            firstRow = false;
        } catch (const std::exception&) {
            // The row is dropped; the loop goes on.
        }
        query.next();
    }
    out.push_back(']');
    return result;
}

} // namespace ledger
