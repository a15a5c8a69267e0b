/*
 * Judges both sides' outputs for one frame and boils the result down to a single string, empty
 * when all agree. CheckCase takes the expected scan and decision from the reference, runs each
 * side on its own new state, and collects the mismatches in a Differences. CheckOnce keeps that
 * verdict under the frame's name, so the two timed loops of a frame share one check.
 */
#include "bench/scan_bench_check.h"

#include <cstdio>
#include <map>
#include <type_traits>

#include "bench/scan_bench_sides.h"
#include "tests/support/ScanReference.h"

namespace zentrik::bench {
namespace {

namespace mip = modImageProcess;
using testing::DecisionExpectation;
using testing::ScanExpectation;

constexpr int kWidth = mip::kFrameWidth;
constexpr int kHeight = mip::kFrameHeight;

// Gathers mismatches into one line: the first four in full, the rest only counted. With six, the
// text holds four and ends in "; and 2 more".
class Differences {
public:
    void add(const std::string& what)
    {
        // An empty string stands for agreement, so callers can pass a comparison's result on
        // without testing it.
        if (what.empty()) {
            return;
        }
        ++count_;
        if (count_ <= 4) {
            text_ += (text_.empty() ? "" : "; ") + what;
        }
    }

    template <typename A, typename B>
    void expectEqual(const std::string& what, const A& got, const B& expected)
    {
        // The comparison is exact for doubles too: the means get no tolerance.
        if (!(got == expected)) {
            add(what + ": " + Show(got) + ", the rules give " + Show(expected));
        }
    }

    std::string text() const
    {
        return count_ <= 4 ? text_ : text_ + "; and " + std::to_string(count_ - 4) + " more";
    }

private:
    // Pixel words in hex, 0xAARRGGBB; numbers as they are.
    template <typename T>
    static std::string Show(const T& value)
    {
        if constexpr (std::is_same_v<T, std::uint32_t>) {
            char text[16];
            std::snprintf(text, sizeof text, "0x%08X", value);
            return text;
        } else {
            return std::to_string(value);
        }
    }

    int count_ = 0;
    std::string text_;
};

std::uint32_t BmpPixelWord(const Frame& frame, int bufferRow, int x)
{
    // Rows lie 3 * 160 = 480 bytes apart with no padding, as 480 is a multiple of 4. Row 1, x 2
    // starts 3 * 162 = 486 bytes after the header. The bytes are in blue, green, red order, hence
    // the reversed indexes.
    const std::uint8_t* pixel =
        frame.bytes.data() + mip::kHeaderBytes + 3 * (bufferRow * kWidth + x);
    return Rgb{pixel[2], pixel[1], pixel[0]}.argb();
}

// The peer's outputs against the rules: the counts, the means, the bands and
// the direction, and its mask and display image against the pictures.
void CheckPeer(const Frame& frame, const ScanOutcome& peer, const OpenCvState& state,
               const ScanExpectation& expected, const DecisionExpectation& decision,
               Differences& diff)
{
    diff.expectEqual("OpenCV match count", peer.matches, expected.matches);
    diff.expectEqual("OpenCV mean red", peer.red, double(expected.meanRed));
    diff.expectEqual("OpenCV mean green", peer.green, double(expected.meanGreen));
    diff.expectEqual("OpenCV mean blue", peer.blue, double(expected.meanBlue));
    for (int band = 1; band < VoteGrid::kSize; ++band) {
        diff.expectEqual("OpenCV band " + std::to_string(band) + " total", peer.bands[band],
                         decision.grid(band, 0));
    }
    diff.expectEqual("OpenCV direction", int(peer.direction), int(decision.direction));
    // OpenCV allocates a new buffer when a destination's size or type does not fit. The display
    // would then leave displayPixels, and the comparisons below would read pixels that the
    // conversion never wrote.
    if (state.display.data != reinterpret_cast<const uchar*>(state.displayPixels.data())) {
        diff.add("OpenCV wrote its display image to a buffer of its own");
    }

    // Buffer row r is drawn at y = 120 - r, so picture y is display row
    // y - 1 (the display holds the frame top-down); the display's last row is
    // buffer row 0, which the 120-row picture cannot show.
    for (int x = 0; x < kWidth; ++x) {
        // Appended, not "(" + ...: that trips GCC 12's false -Wrestrict at -O3.
        std::string at = "(";
        at += std::to_string(x) + ", ";
        for (int y = 1; y < kHeight; ++y) {
            const std::size_t index = std::size_t(y * kWidth + x);
            diff.expectEqual("OpenCV display " + at + std::to_string(y - 1) + ")",
                             state.displayPixels[index - kWidth], expected.frame.data()[index]);
            // The mask keeps the buffer's order, bottom row first, so picture row 1 reads mask row
            // 119 and picture row 119 reads mask row 1.
            const bool matched = state.mask.at<std::uint8_t>(kHeight - y, x) != 0;
            diff.expectEqual("OpenCV mask at picture " + at + std::to_string(y) + ")",
                             matched ? kMatchMark.argb() : kBackground.argb(),
                             expected.matchPicture.data()[index]);
        }
        // No picture row holds the expected value here, so it is read from the frame's own bytes.
        diff.expectEqual("OpenCV display's bottom row " + at + std::to_string(kHeight - 1) + ")",
                         state.displayPixels[std::size_t((kHeight - 1) * kWidth + x)],
                         BmpPixelWord(frame, 0, x));
    }
}

std::string CheckCase(const Frame& frame)
{
    OursState ours;
    OpenCvState peer;
    // The reference is handed our pictures as they stand before the scan, so this call has to come
    // before RunOurs, which draws on them.
    const ScanExpectation expected =
        testing::ExpectScan(frame.bytes, frame.size, kScanTarget, ours.frame, ours.matches);
    const DecisionExpectation decision = testing::ExpectDecision(expected.grid);
    const ScanOutcome a = RunOurs(frame, kScanTarget, ours);
    const ScanOutcome b = RunOpenCv(frame, kScanTarget, peer);

    Differences diff;
    // This tests the reference itself: its count must equal the number of matching pixels that
    // were put into the frame.
    diff.expectEqual("matches against the pixels planted", expected.matches, frame.planted);
    // By the time RunOurs returns, the column totals are in the grid's row 0.
    ScanExpectation decided = expected;
    decided.grid = decision.grid;
    const std::string ourDifferences = testing::CompareScan(
        decided, a.matches, ours.grid, a.red, a.green, a.blue, ours.frame, ours.matches);
    // Whatever CompareScan reports goes in as one difference, however many it names, so it takes
    // one of the four places.
    diff.add(ourDifferences.empty() ? "" : "ours: " + ourDifferences);
    diff.expectEqual("our direction", int(a.direction), int(decision.direction));
    CheckPeer(frame, b, peer, expected, decision, diff);

    const std::string text = diff.text();
    return text.empty() ? text : frame.name + ": outputs differ: " + text;
}

}  // namespace

const std::string& CheckOnce(const Frame& frame)
{
    // A std::map never moves its entries, so a returned reference stays valid while later frames
    // are added. Frames that share a name would share a verdict.
    static std::map<std::string, std::string> verdicts;
    const auto found = verdicts.find(frame.name);
    return found != verdicts.end() ? found->second
                                   : verdicts.emplace(frame.name, CheckCase(frame)).first->second;
}

}  // namespace zentrik::bench
