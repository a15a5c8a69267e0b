/*
 * Rounds a text's decimal digits as strings, with no floating point, and converts to an integer
 * only once the result is known to fit. The sign is set aside first, so rounding and the range
 * check see a bare magnitude. From the stripping of leading zeros on, an empty magnitude stands
 * for zero.
 */
#include "fuzz/DecimalReference.h"

#include <algorithm>
#include <string>

namespace zentrik::fuzz {
namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}
bool AllDigits(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Doubles a fraction's digits in place: returns the carry into the units,
// so 2 * 0.f >= 1 exactly when it is 1.
int DoubleFraction(std::string& digits)
{
    int carry = 0;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        const int twice = 2 * (*it - '0') + carry;
        *it = char('0' + twice % 10);
        carry = twice / 10;
    }
    return carry;
}

// Adds one to a decimal digit string.
std::string PlusOne(std::string digits)
{
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return digits;
        }
        *it = '0';
    }
    return "1" + digits;
}

// a <= b for digit strings without leading zeros.
bool NotAbove(const std::string& a, const std::string& b)
{
    return a.size() != b.size() ? a.size() < b.size() : a <= b;
}

}  // namespace

std::optional<std::int32_t> ReferenceWholeNumber(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const std::size_t point = text.find('.');
    const std::string_view wholeText = text.substr(0, point);
    const std::string_view fractionText =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    if (!AllDigits(wholeText) || !AllDigits(fractionText) ||
        (wholeText.empty() && fractionText.empty())) {
        return std::nullopt;
    }

    std::string magnitude(wholeText);
    // For all zeros or no digits the search gives npos, which min turns into the full length, so
    // 000 becomes empty. NotAbove compares lengths first and needs the zeros gone.
    magnitude.erase(0, std::min(magnitude.find_first_not_of('0'), magnitude.size()));
    std::string twiceFraction(fractionText);
    const bool halfOrMore = DoubleFraction(twiceFraction) == 1;
    // Only zeros left after doubling means a tie: 2.5 leaves 0 with carry 1 and stays 2, 3.5 goes
    // to 4, while 2.51 leaves 02 and goes up to 3.
    const bool exactlyHalf =
        halfOrMore && twiceFraction.find_first_not_of('0') == std::string::npos;
    const bool odd = !magnitude.empty() && (magnitude.back() - '0') % 2 == 1;
    if (halfOrMore && (!exactlyHalf || odd)) {
        magnitude = PlusOne(magnitude);
    }
    if (magnitude.empty()) {
        return 0;
    }
    // Must come before stoll, which throws on more digits than a long long holds. Coming after
    // rounding, it refuses 2147483647.5 but takes -2147483648.5, a tie that stays even.
    if (!NotAbove(magnitude, negative ? "2147483648" : "2147483647")) {
        return std::nullopt;
    }
    const long long value = std::stoll(magnitude);
    return std::int32_t(negative ? -value : value);
}

}  // namespace zentrik::fuzz
