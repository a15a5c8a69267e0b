#include "bench/scan_bench_frames.h"

#include <algorithm>
#include <numeric>
#include <random>

#include "tests/support/BmpFrame.h"

namespace zentrik::bench {
namespace {

constexpr int kWidth = modImageProcess::kFrameWidth;
constexpr int kHeight = modImageProcess::kFrameHeight;
constexpr int kPixels = kWidth * kHeight;

bool InRange(int value, int target)
{
    return target - kTolerance <= value && value <= target + kTolerance;
}

// Which pixels (index = buffer row * 160 + x) match. The blob is the 10 % of
// pixels nearest a point right of centre, so the robot is told to turn; the
// scattered case picks the same number at random.
std::vector<bool> MatchingPixels(Layout layout, std::mt19937& random)
{
    std::vector<bool> matching(kPixels, layout == Layout::All);
    if (layout == Layout::None || layout == Layout::All) {
        return matching;
    }
    const int wanted = kPixels / 10;
    std::vector<int> order(kPixels);
    std::iota(order.begin(), order.end(), 0);
    if (layout == Layout::Scattered) {
        std::shuffle(order.begin(), order.end(), random);
    } else {
        constexpr int kCentreX = 112, kCentreRow = 70;
        auto distance = [](int index) {
            const int dx = index % kWidth - kCentreX, dy = index / kWidth - kCentreRow;
            return dx * dx + dy * dy;
        };
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return distance(a) < distance(b); });
    }
    for (int i = 0; i < wanted; ++i) {
        matching[std::size_t(order[std::size_t(i)])] = true;
    }
    return matching;
}

// A matching colour: every channel anywhere in its range, bounds included.
Rgb MatchingColour(std::mt19937& random)
{
    auto channel = [&](int target) {
        return std::uint8_t(
            std::uniform_int_distribution<int>(target - kTolerance, target + kTolerance)(random));
    };
    return {channel(kTarget.red), channel(kTarget.green), channel(kTarget.blue)};
}

// A colour that does not match. A quarter are near misses, one channel just
// outside its range and the others inside, so that a test of the wrong
// channels or an off-by-one bound changes the counts.
Rgb MissingColour(std::mt19937& random)
{
    std::uniform_int_distribution<int> byte(0, 255);
    if (byte(random) < 64) {
        Rgb colour = MatchingColour(random);
        const int channel = byte(random) % 3;
        const int side = byte(random) % 2 == 0 ? -1 : 1;
        std::uint8_t* value = channel == 0   ? &colour.red
                              : channel == 1 ? &colour.green
                                             : &colour.blue;
        const int target = channel == 0 ? kTarget.red : channel == 1 ? kTarget.green : kTarget.blue;
        *value = std::uint8_t(target + side * (kTolerance + 1));
        return colour;
    }
    for (;;) {
        const Rgb colour{std::uint8_t(byte(random)), std::uint8_t(byte(random)),
                         std::uint8_t(byte(random))};
        if (!(InRange(colour.red, kTarget.red) && InRange(colour.green, kTarget.green) &&
              InRange(colour.blue, kTarget.blue))) {
            return colour;
        }
    }
}

}  // namespace

Frame MakeFrame(std::string name, Layout layout, std::uint32_t seed)
{
    std::mt19937 random(seed);
    const std::vector<bool> matching = MatchingPixels(layout, random);

    // In buffer order: index = buffer row * 160 + x, the bottom row first.
    std::vector<Rgb> colours(kPixels);
    Frame frame;
    frame.name = std::move(name);
    for (int i = 0; i < kPixels; ++i) {
        colours[std::size_t(i)] =
            matching[std::size_t(i)] ? MatchingColour(random) : MissingColour(random);
        frame.planted += matching[std::size_t(i)] ? 1 : 0;
    }
    frame.bytes = testing::MakeFrame(
        [&](int x, int row) { return colours[std::size_t((kHeight - 1 - row) * kWidth + x)]; });
    frame.size = std::int32_t(frame.bytes.size());
    frame.bytes.push_back(0);
    return frame;
}

}  // namespace zentrik::bench
