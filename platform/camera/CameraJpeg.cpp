#include "platform/camera/CameraJpeg.h"

#include <cstdint>

#include "platform/ControlError.h"
#include "platform/camera/shared/JpegDamage.h"
#include "platform/camera/shared/OversizeMessage.h"

namespace zentrik::opencv {

cv::Mat CameraJpeg::decode(const cv::Mat& kept, cv::Size least, const std::string& sourceName)
{
    const auto* data = kept.ptr<std::uint8_t>();
    const auto size = kept.total() * kept.elemSize();
    const auto damaged = [&](JpegDamage damage) {
        return ControlError("damaged frame from " + sourceName + ": " + JpegDamageText(damage));
    };
    // libjpeg would fill a cut frame's missing rows with grey and say so
    // only as a warning; the missing end marker tells at once.
    if (kept.empty() || !HasJpegEnd(data, size)) {
        throw damaged(JpegDamage::CutShort);
    }
    cv::Mat picture;
    cv::Size stated;
    switch (decoder_.decode(data, size, least, picture, stated)) {
    case ScaledJpeg::Result::Decoded: return picture;
    case ScaledJpeg::Result::Damaged: throw damaged(decoder_.damage());
    case ScaledJpeg::Result::NotScaled:
        // Decoded whole unless too large, so only that is left here.
        throw ControlError(
            OversizeMessage("a frame from " + sourceName, stated.width, stated.height));
    case ScaledJpeg::Result::Failed: break;
    }
    throw damaged(JpegDamage::Corrupt);
}

}  // namespace zentrik::opencv
