/*
 * Turns a frame into JPEG bytes through OpenCV and reports both kinds of failure, a false result
 * and an exception, as an empty array with a reason.
 */
#include "tools/zentrik-sim/JpegEncoder.h"

#include <opencv2/imgcodecs.hpp>

namespace zentrik::sim {

QByteArray JpegEncoder::encode(const cv::Mat& bgrFrame, QString* error)
{
    try {
        if (cv::imencode(".jpg", bgrFrame, buffer_, {cv::IMWRITE_JPEG_QUALITY, quality_})) {
            // A copy, so the next call may overwrite buffer_.
            return QByteArray(reinterpret_cast<const char*>(buffer_.data()),
                              static_cast<qsizetype>(buffer_.size()));
        }
        *error = "OpenCV's imencode returned no JPEG";
    } catch (const cv::Exception& exception) {
        *error = QString::fromStdString(exception.msg);
    }
    return {};
}

}  // namespace zentrik::sim
