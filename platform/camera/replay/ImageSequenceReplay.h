#pragma once

#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "platform/camera/shared/CameraSource.h"
#include "platform/camera/shared/FrameProducer.h"

namespace zentrik::opencv {

// An image sequence (frames/%03d.png) replayed one file per grab, in number
// order from 0 or 1 (or the source's firstNumber), until the next number
// has no file. Each file's stated picture size is read from its header
// before it is decoded, and one that claims more than a camera picture may
// have is refused undecoded. A file that cannot be read, or that is a
// folder, a FIFO or a device, fails its grab, named, and the next grab goes
// on with the next file; so does a JPEG cut short or with corrupt data. The
// first number without a file ends the sequence, which fails every grab
// after it with SourceEnded, naming that file.
class ImageSequenceReplay final : public FrameProducer {
public:
    // Null, with `failure` saying why, when no frame numbered 0 or 1 (or
    // firstNumber) exists or its header cannot be read.
    static std::unique_ptr<ImageSequenceReplay> open(const CameraSource& source,
                                                     std::string& failure);

    Frame next() override;
    cv::Mat newestForView(cv::Size) const override { return lastTaken_; }

private:
    ImageSequenceReplay(const CameraSource& source, std::string prefix, int width,
                        std::string suffix, long long first);

    std::string fileName(long long number) const;
    // The frame file, checked and decoded; throws ControlError.
    cv::Mat read(const std::string& file);

    const std::string sourceName_;
    // The pattern split around its number: prefix, digits (0 for unpadded), suffix.
    const std::string prefix_;
    const int width_;
    const std::string suffix_;
    long long next_;
    long long framesRead_ = 0;
    // The first of the damaged files read one after another up to now.
    std::string damagedRunStart_;
    // Once the sequence has ended: the message every later grab fails with.
    std::string end_;
    cv::Mat lastTaken_;
};

}  // namespace zentrik::opencv
