#include "tracking/NumberText.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace zentrik {

double RoundHalfEven(double value)
{
    // nearbyint rounds in the current mode; the program never leaves the
    // default round-to-nearest-even, but a library could, so insist on it.
    const int mode = std::fegetround();
    if (mode == FE_TONEAREST) {
        return std::nearbyint(value);
    }
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(value);
    std::fesetround(mode);
    return rounded;
}

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace

std::optional<std::int32_t> ParseWholeNumber(std::string_view text)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && isBlank(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }

    // The whole part, held exactly while it can still fit the range once
    // rounded; the limit is one past the largest magnitude, so that no
    // text of any length can overflow it.
    constexpr std::int64_t kLimit = std::int64_t(std::numeric_limits<std::int32_t>::max()) + 2;
    std::int64_t whole = 0;
    bool anyDigit = false;
    while (i < n && isDigit(text[i])) {
        whole = std::min<std::int64_t>(whole * 10 + (text[i] - '0'), kLimit);
        anyDigit = true;
        ++i;
    }

    // The fraction only decides the rounding: below, at or above one half.
    enum class Fraction { None, BelowHalf, Half, AboveHalf } fraction = Fraction::None;
    if (i < n && text[i] == '.') {
        ++i;
        const std::size_t first = i;
        while (i < n && isDigit(text[i])) {
            ++i;
        }
        if (i > first) {
            anyDigit = true;
            const char lead = text[first];
            bool restZero = true;
            for (std::size_t k = first + 1; k < i; ++k) {
                restZero = restZero && text[k] == '0';
            }
            if (lead < '5') {
                fraction = (lead == '0' && restZero) ? Fraction::None : Fraction::BelowHalf;
            } else if (lead == '5' && restZero) {
                fraction = Fraction::Half;
            } else {
                fraction = Fraction::AboveHalf;
            }
        }
    }
    while (i < n && isBlank(text[i])) {
        ++i;
    }
    if (!anyDigit || i != n) {
        return std::nullopt;
    }

    const bool roundUp =
        fraction == Fraction::AboveHalf || (fraction == Fraction::Half && whole % 2 == 1);
    const std::int64_t magnitude = whole + (roundUp ? 1 : 0);
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return std::int32_t(value);
}

std::string DecimalText(std::int64_t value)
{
    return std::to_string(value);
}

std::string ElapsedText(double seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f sec.", seconds);
    return text;
}

}  // namespace zentrik
