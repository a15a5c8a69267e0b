// The scan's core, ScanPixels, on arbitrary buffers, sizes, targets and
// picture sizes: it must never read or write out of bounds, and what it
// counts, votes, averages and draws must agree with the plain reading of
// the rules in tests/support/ScanReference; so must the direction that the
// grid's column totals give.
//
// Input (FuzzedDataProvider): the RED, GREEN, BLUE and BUF field texts, then
// the buffer; from the end, how the size is chosen and the pictures' sizes.
// Texts that are not all numbers end the input: ScanFrame refuses them
// before the core runs (tst_scanframe covers that refusal).

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "tests/support/ScanReference.h"
#include "tracking/NumberText.h"
#include "tracking/modImageProcess.h"

using namespace zentrik;
using namespace zentrik::testing;

namespace {

constexpr Rgb kBackground{1, 2, 3};
constexpr int kLargestPicture = 200;  // wider and taller than the frame

std::int64_t GridTotal(const VoteGrid& grid)
{
    std::int64_t total = 0;
    for (const auto& column : grid.cells) {
        for (const std::int32_t cell : column) {
            total += cell;
        }
    }
    return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t bytes)
{
    FuzzedDataProvider input(data, bytes);
    std::array<std::string, 4> texts;
    for (std::string& text : texts) {
        text = input.ConsumeRandomLengthString(24);
    }
    const int frameWidth = input.ConsumeIntegralInRange(0, kLargestPicture);
    const int frameHeight = input.ConsumeIntegralInRange(0, kLargestPicture);
    const int matchWidth = input.ConsumeIntegralInRange(0, kLargestPicture);
    const int matchHeight = input.ConsumeIntegralInRange(0, kLargestPicture);
    // Mostly sizes near the buffer's, where the edge cases are; sometimes
    // any size at all. All are taken before the buffer, which is the rest.
    const std::int32_t sizeChoice = input.ConsumeIntegralInRange(0, 3);
    const std::int32_t sizeDelta = input.ConsumeIntegralInRange(-400, 400);
    const std::int32_t anySize = input.ConsumeIntegral<std::int32_t>();
    // Exactly as many bytes as the input has left, so that AddressSanitizer
    // sees any read past the buffer's end.
    const std::vector<std::uint8_t> buffer = input.ConsumeRemainingBytes<std::uint8_t>();
    const std::int32_t size = sizeChoice == 0   ? std::int32_t(buffer.size())
                              : sizeChoice == 1 ? std::int32_t(buffer.size()) + sizeDelta
                              : sizeChoice == 2 ? modImageProcess::kFrameBytes
                                                : anySize;

    std::optional<std::int32_t> values[4];
    for (int i = 0; i < 4; ++i) {
        values[i] = ParseWholeNumber(texts[i]);
        if (!values[i]) {
            return 0;
        }
    }
    const modImageProcess::ScanTarget target{*values[0], *values[1], *values[2], *values[3]};

    PictureSurface frame(frameWidth, frameHeight, kBackground);
    PictureSurface matches(matchWidth, matchHeight, kBackground);
    // As in a cycle after another: the pictures show an earlier scan, here
    // of the buffer's first half with everything matching, and are cleared.
    {
        const std::size_t half = buffer.size() / 2;
        VoteGrid earlierGrid;
        double r = 0, g = 0, b = 0;
        modImageProcess::ScanPixels(std::span(buffer).first(half), std::int32_t(half),
                                    {0, 0, 0, 255}, frame, matches, earlierGrid, r, g, b);
        frame.clear();
        matches.clear();
    }
    const ScanExpectation expected = ExpectScan(buffer, size, target, frame, matches);

    VoteGrid grid;
    double red = 0, green = 0, blue = 0;
    const std::int64_t matched =
        modImageProcess::ScanPixels(buffer, size, target, frame, matches, grid, red, green, blue);

    FUZZ_CHECK(matched >= 0 && matched <= expected.pixels, "%lld matches from %lld pixels",
               static_cast<long long>(matched), static_cast<long long>(expected.pixels));
    FUZZ_CHECK(GridTotal(grid) == expected.voted,
               "the grid holds %lld votes for %lld voted matches",
               static_cast<long long>(GridTotal(grid)), static_cast<long long>(expected.voted));
    for (const double mean : {red, green, blue}) {
        FUZZ_CHECK(mean >= 0 && mean <= 255, "a mean of %f lies outside 0..255", mean);
    }
    const std::string differences =
        CompareScan(expected, matched, grid, red, green, blue, frame, matches);
    FUZZ_CHECK(differences.empty(), "%s", differences.c_str());

    const DecisionExpectation decision = ExpectDecision(grid);
    const Direction direction =
        modImageProcess::WinningDirection(modImageProcess::TotalColumns(grid));
    FUZZ_CHECK(direction == decision.direction, "direction %d, the rules give %d", direction,
               decision.direction);
    const std::string totals = CompareGrids(grid, decision.grid);
    FUZZ_CHECK(totals.empty(), "after the column totals: %s", totals.c_str());
    return 0;
}
