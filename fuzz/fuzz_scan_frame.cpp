// ScanFrame on arbitrary buffers, sizes, target fields and picture sizes:
// it must never read or write out of bounds, and what it counts, votes,
// averages and draws must agree with a pixel-by-pixel reading of the rules.
//
// Input (FuzzedDataProvider): the RED, GREEN, BLUE and BUF field texts, then
// the buffer; from the end, how the size is chosen and the pictures' sizes.

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "fuzz/ScanReference.h"
#include "fuzz/ScanWindow.h"
#include "tracking/CycleErrors.h"
#include "tracking/NumberText.h"
#include "tracking/modImageProcess.h"

using namespace zentrik;

namespace {

constexpr Rgb kBackground{1, 2, 3};
constexpr int kLargestPicture = 200;  // wider and taller than the frame

std::vector<std::uint32_t> Pixels(const PictureSurface& surface)
{
    const std::uint32_t* data = surface.data();
    return {data, data + std::size_t(surface.width()) * std::size_t(surface.height())};
}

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
    constexpr TargetField kFields[] = {TargetField::RED, TargetField::GREEN, TargetField::BLUE,
                                       TargetField::BUF};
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

    fuzz::ScanWindow window(PictureSurface(frameWidth, frameHeight, kBackground),
                            PictureSurface(matchWidth, matchHeight, kBackground));
    std::optional<std::int32_t> values[4];
    bool allNumbers = true;
    for (int i = 0; i < 4; ++i) {
        window.fields[int(kFields[i])] = texts[i];
        values[i] = ParseWholeNumber(texts[i]);
        allNumbers = allNumbers && values[i].has_value();
    }

    fuzz::ScanExpectation expected;
    expected.frame = Pixels(window.frame);
    expected.matchPicture = Pixels(window.matches);
    const std::vector<std::uint32_t> frameBefore = expected.frame;
    const std::vector<std::uint32_t> matchesBefore = expected.matchPicture;

    VoteGrid grid;
    double red = 0, green = 0, blue = 0;
    std::int64_t matches = -1;
    bool refused = false;
    try {
        matches = modImageProcess::ScanFrame(window.frame, window.matches, buffer, size, grid, red,
                                             green, blue, window);
    } catch (const FieldError&) {
        refused = true;
    }

    for (int i = 0; i < 4; ++i) {
        const int field = int(kFields[i]);
        FUZZ_CHECK(window.markCalls[field] == 1, "field %s marked %d times, not once",
                   TargetFieldName(kFields[i]), window.markCalls[field]);
        FUZZ_CHECK(window.marked[field] == !values[i], "field %s holds \"%s\" but is %s",
                   TargetFieldName(kFields[i]), texts[i].c_str(),
                   window.marked[field] ? "marked" : "unmarked");
    }
    FUZZ_CHECK(refused == !allNumbers, "a scan %s although the fields %s numbers",
               refused ? "refused" : "ran", allNumbers ? "are all" : "are not all");
    if (refused) {
        FUZZ_CHECK(GridTotal(grid) == 0, "a refused scan voted");
        FUZZ_CHECK(red == 0 && green == 0 && blue == 0, "a refused scan changed the sums");
        FUZZ_CHECK(Pixels(window.frame) == frameBefore, "a refused scan drew the frame");
        FUZZ_CHECK(Pixels(window.matches) == matchesBefore, "a refused scan drew matches");
        return 0;
    }

    const fuzz::ScanTarget target{*values[0], *values[1], *values[2], *values[3]};
    fuzz::ExpectScan(buffer, size, target, frameWidth, frameHeight, matchWidth, matchHeight,
                     expected);

    FUZZ_CHECK(matches >= 0 && matches <= expected.pixels, "%lld matches from %lld pixels",
               static_cast<long long>(matches), static_cast<long long>(expected.pixels));
    FUZZ_CHECK(matches == expected.matches, "%lld matches, the rules give %lld",
               static_cast<long long>(matches), static_cast<long long>(expected.matches));
    FUZZ_CHECK(GridTotal(grid) == expected.voted,
               "the grid holds %lld votes for %lld voted matches",
               static_cast<long long>(GridTotal(grid)), static_cast<long long>(expected.voted));
    FUZZ_CHECK(grid.cells == expected.grid.cells, "a match voted in the wrong grid cell");

    for (const double mean : {red, green, blue}) {
        FUZZ_CHECK(mean >= 0 && mean <= 255, "a mean of %f lies outside 0..255", mean);
    }
    if (matches > 0) {
        FUZZ_CHECK(red == double(fuzz::RoundedMean(expected.redTotal, matches)) &&
                       green == double(fuzz::RoundedMean(expected.greenTotal, matches)) &&
                       blue == double(fuzz::RoundedMean(expected.blueTotal, matches)),
                   "the means %f %f %f are not the matches' rounded means", red, green, blue);
    } else {
        FUZZ_CHECK(red == 0 && green == 0 && blue == 0, "no match, yet the sums changed");
    }
    FUZZ_CHECK(Pixels(window.frame) == expected.frame, "the frame picture is drawn wrongly");
    FUZZ_CHECK(Pixels(window.matches) == expected.matchPicture,
               "the match picture is marked wrongly");
    return 0;
}
