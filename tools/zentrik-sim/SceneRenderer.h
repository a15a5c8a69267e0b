#pragma once

#include <cstdint>
#include <opencv2/core.hpp>

#include "tools/zentrik-sim/SimOptions.h"

namespace zentrik::sim {

// What the camera sees: a plain background and the target, an upright bar,
// where the robot's heading puts it; sensor noise on every pixel and a slow
// drift of the target's colour, as changing light gives.
struct SceneSettings {
    int width = 160;
    int height = 120;
    double fieldOfViewDeg = 60.0;
    Rgb targetColour;
    Rgb background;
    Rgb driftLevels;
    double driftPeriodSeconds = 30.0;
    int noiseLevels = 4;
    std::uint64_t seed = 1;
};

SceneSettings SceneSettingsFrom(const SimOptions& options);

class SceneRenderer {
public:
    explicit SceneRenderer(const SceneSettings& settings);

    // The frame for a target at `relativeBearingDeg` at stream time
    // `seconds`. Frame `frameIndex` always gets the same noise for the same
    // seed. The frame stays valid until the next call.
    const cv::Mat& render(double relativeBearingDeg, double seconds, std::uint64_t frameIndex);

    // Where the target's centre column falls; outside 0..width when it is
    // out of view.
    double targetCentreX(double relativeBearingDeg) const;
    // The target's colour at stream time `seconds`, before noise.
    Rgb targetColourAt(double seconds) const;

    int targetWidth() const;
    double pixelsPerDegree() const { return settings_.width / settings_.fieldOfViewDeg; }

private:
    void drawTarget(double relativeBearingDeg, double seconds);
    void addNoise(std::uint64_t frameIndex);

    SceneSettings settings_;
    cv::Mat frame_;  // BGR, reused frame after frame
};

}  // namespace zentrik::sim
