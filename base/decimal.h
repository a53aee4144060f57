#pragma once

// Exact decimals as whole numbers of units of 10^-k: amounts are compared digit for digit, whatever
// their size, never through binary fractions.

#include <optional>
#include <string>
#include <string_view>

namespace base {

// 38 decimal digits and more. GCC and Clang have it on every 64-bit target the program builds for.
__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

// Stands for no exact value: a number written as NAN or INF, or one an Int128 cannot hold.
inline constexpr Int128 kNoNumber = static_cast<Int128>(static_cast<UInt128>(1) << 127);

// 10^n for n in [0, 38].
[[nodiscard]] Int128 pow10(int n);
// a times 10^n (n >= 0), or none when that does not fit.
[[nodiscard]] std::optional<Int128> shiftLeft(Int128 a, int n);
// a + b, a - b, or none when that does not fit or either is kNoNumber. Inline: sums over every row
// go through them.
[[nodiscard]] inline std::optional<Int128> checkedAdd(Int128 a, Int128 b) {
    Int128 sum = 0;
    if (a == kNoNumber || b == kNoNumber || __builtin_add_overflow(a, b, &sum) || sum == kNoNumber)
        return std::nullopt;
    return sum;
}
[[nodiscard]] inline std::optional<Int128> checkedSub(Int128 a, Int128 b) {
    Int128 difference = 0;
    if (a == kNoNumber || b == kNoNumber || __builtin_sub_overflow(a, b, &difference) ||
        difference == kNoNumber)
        return std::nullopt;
    return difference;
}
// |a|; a must not be kNoNumber.
[[nodiscard]] inline Int128 magnitude(Int128 a) {
    return a < 0 ? -a : a;
}

// Units of 10^-decimals as decimal text: "-1284560.75", "12".
[[nodiscard]] std::string decimalText(Int128 units, int decimals);
// Plain decimal text ("-1284560.75", "12", "0.5") as units of 10^-decimals; none when it is not such
// text, shows more decimals than that, or does not fit.
[[nodiscard]] std::optional<Int128> parseDecimal(std::string_view text, int decimals);

} // namespace base
