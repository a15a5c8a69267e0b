#pragma once

#include <QByteArray>
#include <QString>
#include <opencv2/core.hpp>
#include <vector>

namespace zentrik::sim {

// Encodes frames as JPEG, reusing one buffer from frame to frame.
class JpegEncoder {
public:
    explicit JpegEncoder(int quality = 85) : quality_(quality) {}

    // Empty when OpenCV cannot encode, with the reason in `error`.
    QByteArray encode(const cv::Mat& bgrFrame, QString* error);

private:
    int quality_;
    std::vector<uchar> buffer_;
};

}  // namespace zentrik::sim
