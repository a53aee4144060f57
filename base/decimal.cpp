/*
 * Converts between exact amounts held as Int128 counts of 10^-decimals units and their decimal
 * text. Each step that could overflow is checked with the compiler's overflow builtins, and
 * overflow, or a result equal to kNoNumber, turns into nullopt, so kNoNumber keeps meaning only
 * "no exact value". parseDecimal reads all digits as one integer and scales it by the decimals the
 * text left out; decimalText does the reverse.
 */
#include "base/decimal.h"

#include <algorithm>

namespace base {

Int128 pow10(int n) {
    Int128 p = 1;
    for (int i = 0; i < n; ++i)
        p *= 10;
    return p;
}

std::optional<Int128> shiftLeft(Int128 a, int n) {
    if (a == kNoNumber || n < 0)
        return std::nullopt;
    for (int i = 0; i < n; ++i) {
        // Zero stays zero for any n, so the loop can stop early.
        if (a == 0)
            return a;
        if (__builtin_mul_overflow(a, 10, &a) || a == kNoNumber)
            return std::nullopt;
    }
    return a;
}

std::string decimalText(Int128 units, int decimals) {
    if (units == kNoNumber)
        return "NAN";
    const bool negative = units < 0;
    // kNoNumber, the one value whose negation does not fit, returned above, so -units fits here.
    auto u = static_cast<UInt128>(negative ? -units : units);
    std::string digits;
    do {
        digits.push_back(static_cast<char>('0' + static_cast<int>(u % 10)));
        u /= 10;
    } while (u != 0);
    // Pads so at least one digit stands before the point: units 5 with decimals 2 gives "5",
    // padded to "500", reversed "005", then "0.05".
    if (static_cast<int>(digits.size()) <= decimals)
        digits.append(static_cast<std::size_t>(decimals + 1) - digits.size(), '0');
    std::reverse(digits.begin(), digits.end());
    if (decimals > 0)
        digits.insert(digits.size() - static_cast<std::size_t>(decimals), 1, '.');
    return negative ? '-' + digits : digits;
}

std::optional<Int128> parseDecimal(std::string_view text, int decimals) {
    const bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    // Rejects "", "-", ".5", "5." and text with more fraction digits than decimals.
    if (whole.empty() || static_cast<int>(fraction.size()) > decimals ||
        (point != std::string_view::npos && fraction.empty()))
        return std::nullopt;
    Int128 units = 0;
    const auto isDigits = [](std::string_view s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!isDigits(whole) || !isDigits(fraction))
        return std::nullopt;
    for (const std::string_view part : {whole, fraction})
        for (const char c : part)
            if (__builtin_mul_overflow(units, 10, &units) || __builtin_add_overflow(units, c - '0', &units))
                return std::nullopt;
    // The digits read so far count units of 10^-fraction.size(); for "12.5" with decimals 2, units
    // is 125 and is shifted by one place to 1250.
    const std::optional<Int128> scaled = shiftLeft(units, decimals - static_cast<int>(fraction.size()));
    if (!scaled)
        return std::nullopt;
    return negative ? -*scaled : *scaled;
}

} // namespace base
