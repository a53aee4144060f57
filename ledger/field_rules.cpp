#include "ledger/field_rules.h"

#include "ledger/serializer.h"

#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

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

namespace detail {
namespace {

bool isBlank(const QString& s) {
    for (const QChar c : s)
        if (c.unicode() > 32)
            return false;
    return true;
}

// The general way. Below 1e12, 15 significant digits reach past the hundredths and are taken as the
// number, as the number formatting of the accounting tools does, so 2.675 rounds to 2.68 instead of
// following its binary neighbour down. From 1e12 up they stop at the hundredths or above and would
// lose a total's cents (its units near 1e15), so there the double's exact value is read, every digit:
// from 2^39 up a double has at most 13 decimals. Then half away from zero on those digits to hundredths.
base::Int128 appendFixed2Digits(std::string& out, double value, std::string_view decimal) {
    constexpr int kExactDecimals = 13;
    char buf[400]; // the largest double in fixed form with its decimals
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 14);
    std::string mantissa;
    const char* p = buf;
    for (; p < res.ptr && *p != 'e'; ++p)
        if (*p != '.')
            mantissa.push_back(*p);
    int exponent = 0;
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), res.ptr, exponent);
    int intDigits = exponent + 1;
    if (intDigits + 2 >= static_cast<int>(mantissa.size())) {
        res =
            std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::fixed, kExactDecimals);
        const std::string_view exact(buf, static_cast<std::size_t>(res.ptr - buf));
        const std::size_t point = exact.find('.');
        intDigits = static_cast<int>(point);
        mantissa.assign(exact.substr(0, point));
        mantissa.append(exact.substr(point + 1));
    }
    const int keep = intDigits + 2; // digits down to the hundredths

    // The value in hundredths, as decimal digits; both readings hold a digit past them.
    std::string hundredths;
    if (keep >= 0) {
        hundredths = mantissa.substr(0, static_cast<std::size_t>(keep));
        if (mantissa[static_cast<std::size_t>(keep)] >= '5') {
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
    out.append(decimal);
    out.append(hundredths, hundredths.size() - 2, 2);
    // The same digits as a value; too many for one only past 10^36.
    const std::optional<base::Int128> units =
        hundredths.size() <= 38 ? base::parseDecimal(hundredths, 0) : std::nullopt;
    if (!units)
        return base::kNoNumber;
    return value < 0 ? -*units : *units;
}

// The same result without the digit string, where that is certain: below 1e9 the value times 100
// is within 6e-5 of its 15-digit form times 100, so unless it lies within 1e-3 of a half hundredth
// both round to the same whole number of hundredths.
std::optional<base::Int128> appendFixed2Fast(std::string& out, double value, std::string_view decimal) {
    const double x = std::fabs(value);
    if (!(x < 1e9))
        return std::nullopt;
    const double y = x * 100.0;
    const double whole = std::floor(y);
    const double fraction = y - whole;
    if (std::fabs(fraction - 0.5) < 1e-3)
        return std::nullopt;
    const auto hundredths = static_cast<std::uint64_t>(whole) + (fraction > 0.5 ? 1u : 0u);
    if (value < 0 && hundredths != 0)
        out.push_back('-');
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, hundredths / 100);
    out.append(buf, static_cast<std::size_t>(res.ptr - buf));
    out.append(decimal);
    const auto cents = static_cast<char>(hundredths % 100);
    out.push_back(static_cast<char>('0' + cents / 10));
    out.push_back(static_cast<char>('0' + cents % 10));
    const auto units = static_cast<base::Int128>(hundredths);
    return value < 0 ? -units : units;
}

} // namespace

void appendUtf8(std::string& out, QChar c) {
    const char16_t u = c.unicode();
    if (u < 0x80) {
        out.push_back(static_cast<char>(u));
    } else {
        const QByteArray b = QString(c).toUtf8();
        out.append(b.constData(), static_cast<std::size_t>(b.size()));
    }
}

std::string utf8Of(QChar c) {
    std::string s;
    appendUtf8(s, c);
    return s;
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

bool hasJpegHeader(const QByteArray& b) {
    return b.size() >= 3 && static_cast<unsigned char>(b[0]) == 0xFF &&
           static_cast<unsigned char>(b[1]) == 0xD8 && static_cast<unsigned char>(b[2]) == 0xFF;
}

Rule ruleFor(const QString& lowerName, const Column& c) {
    if (lowerName == QLatin1String("updateat"))
        return Rule::UpdateAt;
    if (lowerName.contains(QLatin1String("date")))
        return Rule::Date;
    if (isLargeObject(c.def.kind))
        return Rule::LargeObject;
    if (c.def.kind != FieldKind::Text && c.def.name != QLatin1String("TOTIME"))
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

base::Int128 appendFixed2(std::string& out, double value, std::string_view decimal) {
    if (std::isnan(value)) {
        out += "NAN";
        return base::kNoNumber;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-INF" : "INF";
        return base::kNoNumber;
    }
    if (const std::optional<base::Int128> units = appendFixed2Fast(out, value, decimal))
        return *units;
    return appendFixed2Digits(out, value, decimal);
}

void appendTextValue(std::string& out, QString text) {
    if (isBlank(text)) {
        out.push_back(' ');
        return;
    }
    text.replace(QLatin1Char('"'), QLatin1Char(' '));
    const QByteArray utf8 = text.toUtf8();
    out.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

} // namespace detail

base::Int128 appendFixed2(std::string& out, double value, QChar decimal) {
    return detail::appendFixed2(out, value, detail::utf8Of(decimal));
}

void appendText(std::string& out, const QString& text) {
    detail::appendTextValue(out, text);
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

} // namespace ledger
