#include "platform/camera/shared/PngPicture.h"

#include <opencv2/imgcodecs.hpp>

#include "platform/ControlError.h"

namespace zentrik::opencv {

std::vector<std::uint8_t> PngOfPicture(std::span<const std::uint8_t> bmp)
{
    // The fastest compression: a recording is written while the robot runs,
    // and a frame of noise hardly shrinks at higher levels.
    static const std::vector<int> kFastest = {cv::IMWRITE_PNG_COMPRESSION, 1};
    std::vector<std::uint8_t> png;
    try {
        const cv::Mat wrapped(1, int(bmp.size()), CV_8UC1, const_cast<std::uint8_t*>(bmp.data()));
        const cv::Mat picture = cv::imdecode(wrapped, cv::IMREAD_UNCHANGED);
        if (picture.empty() || !cv::imencode(".png", picture, png, kFastest)) {
            throw ControlError("not a BMP picture of " + std::to_string(bmp.size()) + " bytes");
        }
    } catch (const cv::Exception& error) {
        throw ControlError(std::string("PNG encoding: ") + error.what());
    }
    return png;
}

}  // namespace zentrik::opencv
