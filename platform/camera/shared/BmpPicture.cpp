#include "platform/camera/shared/BmpPicture.h"

namespace zentrik::opencv {

void WriteBmp24(const cv::Mat& bgr, std::uint8_t* destination)
{
    CV_Assert(bgr.type() == CV_8UC3);
    zentrik::WriteBmp24(bgr.cols, bgr.rows, bgr.data, bgr.step[0], destination);
}

}  // namespace zentrik::opencv
