#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace figures {

// One way to read the digits of a figure: its magnitude and the decimals it shows. 12.400 has two
// readings (twelve point four, or twelve thousand four hundred).
struct Reading {
    double value = 0.0; // magnitude, the scale word applied
    int decimals = 0;   // digits after the decimal separator
    double unit = 1.0;  // the last place shown: 0.01 for 1,234.56, 100000 for 1.2 million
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
    Reading reading;
    std::optional<Reading> otherReading; // 12.400: also twelve thousand four hundred
    bool negative = false;               // a leading minus or parentheses
    bool parenthesized = false;          // (12,400); also an account code in parentheses, (1101)
    bool percent = false;
};

// Every figure of `text` in reading order. Dates, times, list numbers and version-like numbers are left
// out; never throws.
[[nodiscard]] std::vector<Figure> readFigures(QStringView text);

// The digit's value for Western, Arabic-Indic and Eastern Arabic-Indic digits; -1 for anything else.
[[nodiscard]] int digitValue(char16_t c);

} // namespace figures
