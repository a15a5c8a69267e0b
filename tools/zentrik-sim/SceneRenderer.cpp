#include "tools/zentrik-sim/SceneRenderer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zentrik::sim {

namespace {

// Spreads the seed and the frame index over the whole state, so that
// neighbouring frames and seeds get unrelated noise.
std::uint64_t SplitMix64(std::uint64_t value)
{
    value += 0x9e3779b97f4a7c15ull;
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ull;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebull;
    return value ^ (value >> 31);
}

cv::Scalar ToScalar(Rgb colour)
{
    return cv::Scalar(colour.blue, colour.green, colour.red);
}

}  // namespace

SceneSettings SceneSettingsFrom(const SimOptions& options)
{
    SceneSettings settings;
    settings.width = options.width;
    settings.height = options.height;
    settings.fieldOfViewDeg = options.fieldOfViewDeg;
    settings.targetColour = options.targetColour;
    settings.background = options.background;
    settings.driftLevels = options.driftLevels;
    settings.driftPeriodSeconds = options.driftPeriodSeconds;
    settings.noiseLevels = options.noiseLevels;
    settings.seed = options.seed;
    return settings;
}

SceneRenderer::SceneRenderer(const SceneSettings& settings)
    : settings_(settings), frame_(settings.height, settings.width, CV_8UC3)
{
}

int SceneRenderer::targetWidth() const
{
    // 20 px at the client's 160 px: wide enough to win its strongest band
    // clearly, narrow enough to sit inside its centre three.
    return std::max(4, static_cast<int>(std::lround(settings_.width / 8.0)));
}

double SceneRenderer::targetCentreX(double relativeBearingDeg) const
{
    return settings_.width / 2.0 + relativeBearingDeg * pixelsPerDegree();
}

Rgb SceneRenderer::targetColourAt(double seconds) const
{
    const double phase = 2.0 * std::numbers::pi * seconds / settings_.driftPeriodSeconds;
    const auto drifted = [phase](int base, int amplitude, int channel) {
        const double offset = amplitude * std::sin(phase + channel * 2.0 * std::numbers::pi / 3.0);
        return static_cast<std::uint8_t>(
            std::clamp(static_cast<int>(std::lround(base + offset)), 0, 255));
    };
    const Rgb& base = settings_.targetColour;
    const Rgb& amplitude = settings_.driftLevels;
    return Rgb{drifted(base.red, amplitude.red, 0), drifted(base.green, amplitude.green, 1),
               drifted(base.blue, amplitude.blue, 2)};
}

const cv::Mat& SceneRenderer::render(double relativeBearingDeg, double seconds,
                                     std::uint64_t frameIndex)
{
    frame_.setTo(ToScalar(settings_.background));
    drawTarget(relativeBearingDeg, seconds);
    addNoise(frameIndex);
    return frame_;
}

void SceneRenderer::drawTarget(double relativeBearingDeg, double seconds)
{
    // Linear in the bearing, clipped to the frame: a target beyond the
    // field of view falls outside it. With at most 170 degrees of view, one
    // behind the robot lands well clear of the frame.
    const int width = targetWidth();
    const int left = static_cast<int>(std::lround(targetCentreX(relativeBearingDeg) - width / 2.0));
    const int firstColumn = std::max(0, left);
    const int endColumn = std::min(settings_.width, left + width);
    if (endColumn <= firstColumn) {
        return;
    }
    const int top = settings_.height / 4;
    const int height = settings_.height / 2;
    frame_(cv::Rect(firstColumn, top, endColumn - firstColumn, height))
        .setTo(ToScalar(targetColourAt(seconds)));
}

void SceneRenderer::addNoise(std::uint64_t frameIndex)
{
    const int levels = settings_.noiseLevels;
    if (levels == 0) {
        return;
    }
    const int span = 2 * levels + 1;
    std::uint64_t state = SplitMix64(settings_.seed ^ SplitMix64(frameIndex)) | 1u;
    std::uint64_t bits = 0;
    int bitsLeft = 0;
    const int bytesPerRow = settings_.width * 3;
    for (int row = 0; row < settings_.height; ++row) {
        std::uint8_t* pixel = frame_.ptr<std::uint8_t>(row);
        for (int i = 0; i < bytesPerRow; ++i) {
            if (bitsLeft == 0) {
                // xorshift64*: cheap, and one draw serves eight channels.
                state ^= state >> 12;
                state ^= state << 25;
                state ^= state >> 27;
                bits = state * 0x2545f4914f6cdd1dull;
                bitsLeft = 8;
            }
            const int offset = static_cast<int>(((bits & 0xff) * span) >> 8) - levels;
            bits >>= 8;
            --bitsLeft;
            pixel[i] = static_cast<std::uint8_t>(std::clamp(pixel[i] + offset, 0, 255));
        }
    }
}

}  // namespace zentrik::sim
