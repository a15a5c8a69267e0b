#include "platform/camera/replay/ImageSequenceReplay.h"

#include <cstdio>
#include <filesystem>
#include <regex>

#include <opencv2/imgcodecs.hpp>

#include "platform/ControlError.h"
#include "platform/camera/replay/DecoderMessages.h"
#include "platform/camera/replay/ImageHeader.h"
#include "platform/camera/shared/FrameSizeLimit.h"
#include "platform/camera/shared/OpenCvErrorText.h"
#include "platform/camera/shared/OversizeMessage.h"

namespace zentrik::opencv {
namespace {

bool Exists(const std::string& path)
{
    std::error_code ignored;
    return std::filesystem::is_regular_file(path, ignored);
}

// The header, or why it cannot be had; the size is checked by the caller.
std::optional<ImageHeader> HeaderOf(const std::string& file, std::string& why)
{
    const std::optional<ImageHeader> header = ReadImageHeader(file);
    if (!header) {
        why = "cannot read the picture size of frame file " + file + ": not a " + kHeaderFormats +
              " image, or cut short";
    } else if (!FrameSizeAllowed(header->width, header->height)) {
        why = OversizeMessage("frame file " + file + " (" + header->format + ")", header->width,
                              header->height);
    }
    return header;
}

}  // namespace

std::unique_ptr<ImageSequenceReplay> ImageSequenceReplay::open(const CameraSource& source,
                                                               std::string& failure)
{
    // The number as OpenCV's reader takes it: a printf "%d", maybe zero-padded.
    static const std::regex number("%(0?[0-9]*)d");
    std::smatch match;
    if (!std::regex_search(source.location, match, number)) {
        failure = "cannot open " + source.describe() + ": the pattern has no %d for the number";
        return nullptr;
    }
    const std::string digits = match[1].str();
    const int width = digits.empty() ? 0 : std::stoi(digits);
    std::unique_ptr<ImageSequenceReplay> sequence(new ImageSequenceReplay(
        source, match.prefix().str(), std::min(width, 20), match.suffix().str(), 0));
    if (!Exists(sequence->fileName(0))) {
        sequence->next_ = 1;
    }
    const std::string first = sequence->fileName(sequence->next_);
    if (!Exists(first)) {
        failure = "cannot open " + source.describe() +
                  ": no readable image numbered 0 or 1 matches the pattern";
        return nullptr;
    }
    std::string why;
    HeaderOf(first, why);
    if (!why.empty()) {
        failure = "cannot open " + source.describe() + ": " + why;
        return nullptr;
    }
    return sequence;
}

ImageSequenceReplay::ImageSequenceReplay(const CameraSource& source, std::string prefix, int width,
                                         std::string suffix, long long first)
    : sourceName_(source.describe()),
      prefix_(std::move(prefix)),
      width_(width),
      suffix_(std::move(suffix)),
      next_(first)
{
}

std::string ImageSequenceReplay::fileName(long long number) const
{
    char digits[32];
    std::snprintf(digits, sizeof digits, "%0*lld", width_, number);
    return prefix_ + digits + suffix_;
}

cv::Mat ImageSequenceReplay::read(const std::string& file) const
{
    std::string why;
    HeaderOf(file, why);
    if (!why.empty()) {
        throw ControlError(sourceName_ + ": " + why);
    }
    cv::Mat frame;
    DecoderMessages messages;
    try {
        frame = cv::imread(file, cv::IMREAD_UNCHANGED);
    } catch (const cv::Exception& error) {
        why = OpenCvErrorText(error);
    }
    const std::string said = messages.take();
    if (frame.empty()) {
        const std::string cause = !why.empty() ? why : said;
        throw ControlError(sourceName_ + ": cannot decode frame file " + file +
                           (cause.empty() ? std::string(" (damaged?)") : " (" + cause + ")"));
    }
    return frame;
}

FrameProducer::Frame ImageSequenceReplay::next()
{
    const std::string file = fileName(next_);
    if (!end_.empty() || !Exists(file)) {
        if (end_.empty()) {
            end_ = "end of " + sourceName_ + " after " + std::to_string(framesRead_) +
                   " frames: no frames left (open it again to replay)";
        }
        throw SourceEnded(end_);
    }
    ++next_;  // a frame that fails is passed over by the next grab
    cv::Mat frame = read(file);
    ++framesRead_;
    lastTaken_ = frame;
    const auto now = std::chrono::steady_clock::now();
    return {std::move(frame), now, now, "frame file " + file};
}

}  // namespace zentrik::opencv
