// A stream's JPEG frames as the reader checks and decodes them: any bytes
// as a frame, decoded scaled twice by one decoder, and checked for their
// end. Neither may crash, hang or read out of bounds; a frame decoded is
// of the size its scale gives, and one damaged or failed leaves no picture.

#include <cstdint>

#include <opencv2/core.hpp>

#include "fuzz/FuzzCheck.h"
#include "platform/camera/shared/JpegDamage.h"
#include "platform/camera/stream/ScaledJpeg.h"

using namespace zentrik::opencv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t bytes)
{
    static ScaledJpeg decoder;  // as a stream's: one for all its frames
    const cv::Size least{160, 120};
    HasJpegEnd(data, bytes);
    for (int pass = 0; pass < 2; ++pass) {
        cv::Mat frame;
        cv::Size stated;
        switch (decoder.decode(data, bytes, least, frame, stated)) {
        case ScaledJpeg::Result::Decoded:
            FUZZ_CHECK(frame.type() == CV_8UC3 && frame.cols >= least.width &&
                           frame.rows >= least.height && frame.cols * 2 <= stated.width + 1 &&
                           frame.rows * 2 <= stated.height + 1,
                       "%d x %d decoded from a frame stating %d x %d", frame.cols, frame.rows,
                       stated.width, stated.height);
            break;
        case ScaledJpeg::Result::Damaged:
            FUZZ_CHECK(frame.empty() && decoder.damage() != JpegDamage::None,
                       "a damaged frame left a picture or no cause");
            break;
        case ScaledJpeg::Result::NotScaled:
        case ScaledJpeg::Result::Failed:
            FUZZ_CHECK(frame.empty(), "a frame not decoded left a picture");
            break;
        }
    }
    return 0;
}
