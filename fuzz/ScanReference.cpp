/*
 * Walks the pixels after a 54-byte header, in rows of 160 with y counting down from 120, and
 * records what each should leave in the pictures, totals and grid. Drawing, matching and voting
 * are decided separately, so a pixel outside a picture can still count and vote. Counts and totals
 * are added to what the expectation already holds, so it must start with zeros.
 */
#include "fuzz/ScanReference.h"

#include <algorithm>

#include "tracking/Colour.h"

namespace zentrik::fuzz {
namespace {

constexpr int kHeader = 54;
constexpr int kRowPixels = 160;
constexpr int kFirstY = 120;  // where the buffer's first row is drawn

// Nearest whole number to n / d for d > 0, a half going to the even one.
std::int64_t RoundedQuotient(std::int64_t n, std::int64_t d)
{
    // Rounds the magnitude and then puts the sign back, so both sides of zero round alike: 5 / 10
    // gives 0, 15 / 10 gives 2, -4 / 7 gives -1.
    const bool negative = n < 0;
    const std::int64_t m = negative ? -n : n;
    std::int64_t q = m / d;
    const std::int64_t twiceRest = 2 * (m % d);
    if (twiceRest > d || (twiceRest == d && q % 2 == 1)) {
        ++q;
    }
    return negative ? -q : q;
}

bool Within(std::uint8_t value, std::int64_t target, std::int64_t tolerance)
{
    return target - tolerance <= value && value <= target + tolerance;
}

}  // namespace

std::int64_t RoundedMean(std::uint64_t total, std::int64_t count)
{
    return RoundedQuotient(std::int64_t(total), count);
}

void ExpectScan(std::span<const std::uint8_t> buffer, std::int32_t size, const ScanTarget& target,
                int frameWidth, int frameHeight, int matchWidth, int matchHeight,
                ScanExpectation& expected)
{
    // The size claims (size - 54) / 3 pixels, rounded; the buffer caps it.
    const std::int64_t claimed = RoundedQuotient(std::int64_t(size) - kHeader, 3);
    // The test keeps the unsigned subtraction from wrapping on a short buffer. Only whole pixels
    // are held: with 59 bytes and a size of 59 the claim is 2, but 1 is held.
    const std::int64_t held =
        buffer.size() > std::size_t(kHeader) ? std::int64_t(buffer.size() - kHeader) / 3 : 0;
    expected.pixels = std::max<std::int64_t>(0, std::min(claimed, held));

    for (std::int64_t p = 0; p < expected.pixels; ++p) {
        const int x = int(p % kRowPixels);
        const std::int64_t y = kFirstY - p / kRowPixels;
        const std::uint8_t* pixel = buffer.data() + kHeader + 3 * p;
        const std::uint8_t blue = pixel[0], green = pixel[1], red = pixel[2];

        if (y >= 0 && y < frameHeight && x < frameWidth) {
            expected.frame[std::size_t(y) * std::size_t(frameWidth) + std::size_t(x)] =
                Rgb{red, green, blue}.argb();
        }
        const bool hit = Within(red, target.red, target.tolerance) &&
                         Within(green, target.green, target.tolerance) &&
                         Within(blue, target.blue, target.tolerance);
        if (!hit) {
            continue;
        }
        ++expected.matches;
        expected.redTotal += red;
        expected.greenTotal += green;
        expected.blueTotal += blue;
        if (y >= 0 && y < matchHeight && x < matchWidth) {
            expected.matchPicture[std::size_t(y) * std::size_t(matchWidth) + std::size_t(x)] =
                kMatchMark.argb();
        }
        const std::int64_t column = RoundedQuotient(x, 10);
        // Pixels past the picture's edge can still vote: y from -1 to -3 rounds to grid row 0,
        // while -4 rounds to -1 and is left out.
        const std::int64_t gridRow = RoundedQuotient(y, 7);
        if (gridRow >= 0 && gridRow < VoteGrid::kSize) {
            ++expected.grid(int(column), int(gridRow));
            ++expected.voted;
        }
    }
}

}  // namespace zentrik::fuzz
