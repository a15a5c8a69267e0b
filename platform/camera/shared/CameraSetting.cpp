#include "platform/camera/shared/CameraSetting.h"

#include <algorithm>
#include <cmath>

namespace zentrik::opencv {
namespace {

// `span` times the setting's share of 0-255.
double ShareOf(double span, std::int32_t value)
{
    return span * std::clamp(value, 0, 255) / 255;
}

}  // namespace

std::int32_t ScaleOntoRange(std::int32_t value, std::int32_t minimum, std::int32_t maximum,
                            std::int32_t step)
{
    if (maximum <= minimum || step <= 0) {
        return minimum;
    }
    const double steps = (double(maximum) - double(minimum)) / step;
    const double wanted = std::nearbyint(ShareOf(steps, value));
    return std::int32_t(minimum + std::min(wanted, std::floor(steps)) * step);
}

float ScaleOntoRange(std::int32_t value, float minimum, float maximum)
{
    if (!(maximum > minimum)) {
        return minimum;
    }
    return float(minimum + ShareOf(double(maximum) - double(minimum), value));
}

void Remember(SettingsMade& made, CameraSetting setting, std::int32_t value)
{
    const auto known = std::find_if(made.begin(), made.end(),
                                    [&](const auto& entry) { return entry.first == setting; });
    if (known == made.end()) {
        made.emplace_back(setting, value);
    } else {
        known->second = value;
    }
}

std::string MissingControlText(const std::string& cameraName, CameraSetting setting)
{
    switch (setting) {
    case CameraSetting::Exposure: return cameraName + " has no exposure control: EXP has no effect";
    case CameraSetting::Gain: return cameraName + " has no gain control: GAIN has no effect";
    case CameraSetting::AutoWhiteBalance:
        return cameraName + " has no white balance control: colours may drift with the light";
    case CameraSetting::AutoExposure: return {};
    }
    return {};
}

}  // namespace zentrik::opencv
