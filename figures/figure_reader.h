#pragma once

#include "base/decimal.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace figures {

// The most digits a figure may have; a longer run of digits is no figure at all.
inline constexpr int kMaxFigureDigits = 30;

// One way to read the digits of a figure: its magnitude and the decimals it shows. 12.400 has two
// readings (twelve point four, or twelve thousand four hundred). The exact value is digits × 10^exponent.
struct Reading {
    double value = 0.0;      // magnitude, the scale word applied; near, for showing only
    int decimals = 0;        // digits after the decimal separator
    double unit = 1.0;       // the last place shown: 0.01 for 1,234.56, 10000 for 1.29 million
    base::Int128 digits = 0; // every digit shown as one whole number: 123456 for 1,234.56
    int exponent = 0;        // the power of ten of the last digit shown: -2 for 1,234.56, 4 for 1.29 million
};

// A figure as the answer writes it.
struct Figure {
    enum class Kind {
        Amount, // a number to check against the facts
        Word,   // a code, a year or a small count: counted only when the data holds it as an identifier
    };
    Kind kind = Kind::Amount;
    qsizetype start = 0; // in UTF-16 units of the answer, sign, parentheses and percent sign included
    qsizetype length = 0;
    QString text;       // as written
    QString identifier; // the digits (and letters) in ASCII, lowercase, as an identifier would read
    qsizetype identifierStart = 0; // where the identifier's own characters begin in the answer
    Reading reading;
    std::optional<Reading> otherReading; // 12.400: also twelve thousand four hundred
    bool negative = false;               // a minus before or after it, or parentheses
    bool parenthesized = false;          // (12,400); also an account code in parentheses, (1101)
    bool percent = false;
};

// Every figure of `text` in reading order. Dates, times, list numbers and version-like numbers are left
// out; never throws.
[[nodiscard]] std::vector<Figure> readFigures(QStringView text);

// The digit's value for Western, Arabic-Indic and Eastern Arabic-Indic digits; -1 for anything else.
[[nodiscard]] int digitValue(char16_t c);

// The text as identifiers compare: lowercase, digits in ASCII, one character for one.
[[nodiscard]] QString identifierOf(QStringView text);

} // namespace figures
