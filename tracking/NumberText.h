#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zentrik {

// Rounds to the nearest whole number, a half going to the even neighbour.
double RoundHalfEven(double value);

// n / d for d > 0 in exact integer arithmetic, rounded the same way; n of
// either sign.
constexpr std::int64_t RoundedQuotient(std::int64_t n, std::int64_t d)
{
    const std::int64_t magnitude = n < 0 ? -n : n;
    std::int64_t q = magnitude / d;
    const std::int64_t twiceRest = 2 * (magnitude % d);
    if (twiceRest > d || (twiceRest == d && q % 2 == 1)) {
        ++q;
    }
    return n < 0 ? -q : q;
}

// Reads a text field as a 32-bit signed integer: optional blanks, an optional
// sign, decimal digits with an optional fraction, optional blanks. A fraction
// rounds to the nearest whole number, a half going to the even neighbour
// ("2.5" is 2, "3.5" is 4). Nothing else is a number: an empty or blank text,
// letters, an exponent, a value outside the 32-bit range after rounding.
std::optional<std::int32_t> ParseWholeNumber(std::string_view text);

// A number as a text field shows it: a minus sign when negative, no plus
// sign, no leading blanks or zeros.
std::string DecimalText(std::int64_t value);

// A duration in seconds as "0.00" followed by " sec.", to the nearest
// hundredth: 0.347 shows "0.35 sec.".
std::string ElapsedText(double seconds);

}  // namespace zentrik
