/*
 * Works out point by point what a scan and the decision after it must give, and puts into words
 * where a result differs. ExpectScan replays the buffer, starting from the two pictures passed in,
 * and gathers matches, colour totals and grid votes. ExpectDecision sums a grid's columns and
 * picks a direction. The comparing functions return an empty string on agreement, and CompareScan
 * joins their findings into one text.
 */
#include "tests/support/ScanReference.h"

#include <algorithm>
#include <cstdio>

#include "tracking/Colour.h"
#include "tracking/NumberText.h"

namespace zentrik::testing {
namespace {

constexpr int kHeader = 54;
constexpr int kRowPixels = 160;
constexpr int kFirstY = 120;  // where the buffer's first row is drawn

// Computed in 64 bits, so bounds may pass 0 or 255 without wrapping: target 250 with tolerance 15
// accepts 235 to 255.
bool Within(std::uint8_t value, std::int64_t target, std::int64_t tolerance)
{
    return target - tolerance <= value && value <= target + tolerance;
}

// Without matches the mean is 0, which also avoids dividing by zero.
std::int64_t RoundedMean(std::uint64_t total, std::int64_t count)
{
    return count == 0 ? 0 : RoundedQuotient(std::int64_t(total), count);
}

std::string Hex(std::uint32_t word)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", word);
    return text;
}

// Empty text stands for agreement and must not leave a stray separator.
void Add(std::string& differences, const std::string& what)
{
    if (!what.empty()) {
        differences += (differences.empty() ? "" : "; ") + what;
    }
}

template <typename A, typename B>
void AddUnequal(std::string& differences, const char* what, A got, B expected)
{
    if (got != B(expected)) {
        Add(differences, std::string(what) + " " + std::to_string(got) + ", the rules give " +
                             std::to_string(expected));
    }
}

}  // namespace

ScanExpectation ExpectScan(std::span<const std::uint8_t> buffer, std::int32_t size,
                           const modImageProcess::ScanTarget& target, const PictureSurface& frame,
                           const PictureSurface& matches)
{
    ScanExpectation expected(frame, matches);
    // The size claims (size - 54) / 3 pixels, rounded; the buffer caps it.
    const std::int64_t claimed = RoundedQuotient(std::int64_t(size) - kHeader, 3);
    // Whole pixels only: 7 bytes after the header hold 2. The size test keeps the unsigned
    // subtraction from wrapping on a buffer shorter than the header.
    const std::int64_t held =
        buffer.size() > std::size_t(kHeader) ? std::int64_t(buffer.size() - kHeader) / 3 : 0;
    // A size below 54 claims a negative count, which becomes no pixels: size 0 claims -18.
    expected.pixels = std::max<std::int64_t>(0, std::min(claimed, held));

    for (std::int64_t p = 0; p < expected.pixels; ++p) {
        const int x = int(p % kRowPixels);
        // Rows are drawn downwards in y from kFirstY: pixel 0 goes to (0, 120), pixel 170 to (10,
        // 119).
        const std::int64_t y = kFirstY - p / kRowPixels;
        const std::uint8_t* pixel = buffer.data() + kHeader + 3 * p;
        const std::uint8_t blue = pixel[0], green = pixel[1], red = pixel[2];

        // A point outside a picture is not shown.
        expected.frame.setPoint(x, int(y), {red, green, blue});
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
        expected.matchPicture.setPoint(x, int(y), kMatchMark);
        const std::int64_t column = RoundedQuotient(x, 10);
        const std::int64_t gridRow = RoundedQuotient(y, 7);
        // Only the row needs a check: x stays within 0 to 159, so the column stays within 0 to 16,
        // while y goes on falling as the buffer grows. A match outside the grid still counts in
        // matches and the colour totals, so voted can be lower than matches.
        if (gridRow >= 0 && gridRow < VoteGrid::kSize) {
            ++expected.grid(int(column), int(gridRow));
            ++expected.voted;
        }
    }
    expected.meanRed = RoundedMean(expected.redTotal, expected.matches);
    expected.meanGreen = RoundedMean(expected.greenTotal, expected.matches);
    expected.meanBlue = RoundedMean(expected.blueTotal, expected.matches);
    return expected;
}

DecisionExpectation ExpectDecision(const VoteGrid& scanned)
{
    DecisionExpectation expected{scanned};
    int best = 0;
    std::int64_t most = 0;
    // Column 0 is left out, which frees best == 0 to mean that no column won.
    for (int column = 1; column < VoteGrid::kSize; ++column) {
        std::int64_t total = 0;
        for (int row = 0; row < VoteGrid::kSize; ++row) {
            total += scanned(column, row);
        }
        // The total replaces row 0 of the expected grid, but that row's own votes are part of the
        // sum, which is read from scanned.
        expected.grid(column, 0) = std::int32_t(total);
        // Strictly greater, so the lowest-numbered of equal columns wins and a column without
        // votes cannot.
        if (total > most) {
            most = total;
            best = column;
        }
    }
    // Column 8 is direction 0; column 3 gives -5 and column 10 gives 2. Votes in column 0 alone
    // still give kNothingFound.
    expected.direction = best == 0 ? kNothingFound : Direction(best - 8);
    return expected;
}

std::string CompareGrids(const VoteGrid& got, const VoteGrid& expected)
{
    for (int column = 0; column < VoteGrid::kSize; ++column) {
        for (int row = 0; row < VoteGrid::kSize; ++row) {
            if (got(column, row) != expected(column, row)) {
                return "grid cell (" + std::to_string(column) + ", " + std::to_string(row) +
                       ") holds " + std::to_string(got(column, row)) + ", the rules give " +
                       std::to_string(expected(column, row));
            }
        }
    }
    return {};
}

std::string ComparePictures(const PictureSurface& got, const PictureSurface& expected)
{
    // Sizes come first because the comparison below reads as many points from expected as got has.
    if (got.width() != expected.width() || got.height() != expected.height()) {
        return "a picture of " + std::to_string(got.width()) + " x " +
               std::to_string(got.height()) + ", not " + std::to_string(expected.width()) + " x " +
               std::to_string(expected.height());
    }
    const std::size_t count = std::size_t(got.width()) * std::size_t(got.height());
    const auto [a, b] = std::mismatch(got.data(), got.data() + count, expected.data());
    if (a == got.data() + count) {
        return {};
    }
    // Turns the index of the first differing point back into x and row: at width 160, index 325 is
    // (5, 2).
    const std::size_t at = std::size_t(a - got.data());
    const std::size_t width = std::size_t(got.width());
    return "point (" + std::to_string(at % width) + ", " + std::to_string(at / width) + ") is " +
           Hex(*a) + ", the rules give " + Hex(*b);
}

std::string CompareScan(const ScanExpectation& expected, std::int64_t matches, const VoteGrid& grid,
                        double red, double green, double blue, const PictureSurface& frame,
                        const PictureSurface& matchPicture)
{
    std::string differences;
    AddUnequal(differences, "matches", matches, expected.matches);
    // Means are compared exactly with whole numbers, so 12.4 against an expected 12 is reported.
    AddUnequal(differences, "mean red", red, double(expected.meanRed));
    AddUnequal(differences, "mean green", green, double(expected.meanGreen));
    AddUnequal(differences, "mean blue", blue, double(expected.meanBlue));
    Add(differences, CompareGrids(grid, expected.grid));
    const std::string framePicture = ComparePictures(frame, expected.frame);
    // The label is added only to a real difference; on its own it would make agreement look like a
    // finding.
    Add(differences, framePicture.empty() ? "" : "frame picture: " + framePicture);
    const std::string marks = ComparePictures(matchPicture, expected.matchPicture);
    Add(differences, marks.empty() ? "" : "match picture: " + marks);
    return differences;
}

}  // namespace zentrik::testing
