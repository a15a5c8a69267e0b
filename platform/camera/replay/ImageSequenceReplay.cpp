#include "platform/camera/replay/ImageSequenceReplay.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "platform/ControlError.h"
#include "platform/RegularFile.h"
#include "platform/camera/replay/DecoderMessages.h"
#include "platform/camera/replay/ImageHeader.h"
#include "platform/camera/shared/FrameSizeLimit.h"
#include "platform/camera/shared/JpegDamage.h"
#include "platform/camera/shared/OpenCvErrorText.h"
#include "platform/camera/shared/OversizeMessage.h"

namespace zentrik::opencv {
namespace {

// Whether the frame file `path` is there; `why` is set when it is there
// but is no frame file: a folder, a FIFO, a device, or unreadable.
bool Exists(const std::string& path, std::string& why)
{
    bool missing = false;
    const int fd = OpenRegularFile(path, why, &missing);
    if (fd >= 0) {
        ::close(fd);
        why.clear();
    } else if (missing) {
        why.clear();
    } else {
        why = "frame file " + path + " is " + why;
    }
    return !missing;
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

// Numbers are printed with at most this many digits, padding included.
constexpr std::size_t kMostDigits = 20;

std::vector<std::uint8_t> Contents(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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
    // The padding's width, read only once it is known to be small.
    const std::string padding =
        digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
    if (padding.size() > 2 || (!padding.empty() && std::stoul(padding) > kMostDigits)) {
        failure = "cannot open " + source.describe() + ": the pattern's %" + digits +
                  "d pads the number to more than " + std::to_string(kMostDigits) +
                  " digits (use %d, or %0Nd with N up to " + std::to_string(kMostDigits) + ")";
        return nullptr;
    }
    const int width = padding.empty() ? 0 : std::stoi(padding);
    std::unique_ptr<ImageSequenceReplay> sequence(
        new ImageSequenceReplay(source, match.prefix().str(), width, match.suffix().str(), 0));
    std::string why;
    if (source.firstNumber >= 0) {
        sequence->next_ = source.firstNumber;
    } else if (!Exists(sequence->fileName(0), why)) {
        sequence->next_ = 1;
    }
    const std::string first = sequence->fileName(sequence->next_);
    if (why.empty() && !Exists(first, why)) {
        failure = "cannot open " + source.describe() + ": no readable image numbered " +
                  (source.firstNumber >= 0 ? std::to_string(source.firstNumber) : "0 or 1") +
                  " matches the pattern";
        return nullptr;
    }
    if (why.empty()) {
        HeaderOf(first, why);
    }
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

cv::Mat ImageSequenceReplay::read(const std::string& file)
{
    std::string why;
    const std::optional<ImageHeader> header = HeaderOf(file, why);
    if (!why.empty()) {
        throw ControlError(sourceName_ + ": " + why);
    }
    // A JPEG is read whole first: whether it ends as it should is in its bytes.
    const bool jpeg = std::strcmp(header->format, "JPEG") == 0;
    const std::vector<std::uint8_t> bytes = jpeg ? Contents(file) : std::vector<std::uint8_t>();
    JpegDamage damage = JpegDamage::None;
    if (jpeg && !HasJpegEnd(bytes.data(), bytes.size())) {
        damage = JpegDamage::CutShort;
    }
    cv::Mat frame;
    if (damage == JpegDamage::None) {
        DecoderMessages messages;
        try {
            frame = jpeg ? cv::imdecode(bytes, cv::IMREAD_UNCHANGED)
                         : cv::imread(file, cv::IMREAD_UNCHANGED);
        } catch (const cv::Exception& error) {
            why = OpenCvErrorText(error);
        }
        const std::string said = messages.take();
        // libjpeg says something only of data it had to guess at.
        if (jpeg && !frame.empty() && !said.empty()) {
            damage = JpegDamage::Corrupt;
        } else if (frame.empty()) {
            const std::string cause = !why.empty() ? why : said;
            throw ControlError(sourceName_ + ": cannot decode frame file " + file +
                               (cause.empty() ? std::string(" (damaged?)") : " (" + cause + ")"));
        }
    }
    if (damage != JpegDamage::None) {
        // One message for a run of damaged files, named by its first.
        if (damagedRunStart_.empty()) {
            damagedRunStart_ = file;
        }
        throw ControlError(sourceName_ + ": damaged frame files from " + damagedRunStart_ +
                           " on: " + JpegDamageText(damage));
    }
    damagedRunStart_.clear();
    return frame;
}

FrameProducer::Frame ImageSequenceReplay::next()
{
    const std::string file = fileName(next_);
    std::string why;
    if (!end_.empty() || !Exists(file, why)) {
        if (end_.empty()) {
            end_ = "end of " + sourceName_ + " after " + std::to_string(framesRead_) +
                   " frames: no frame file " + file + " (open it again to replay)";
        }
        throw SourceEnded(end_);
    }
    ++next_;  // a frame that fails is passed over by the next grab
    if (!why.empty()) {
        throw ControlError(sourceName_ + ": " + why);
    }
    cv::Mat frame = read(file);
    ++framesRead_;
    lastTaken_ = frame;
    const auto now = std::chrono::steady_clock::now();
    return {std::move(frame), now, now, "frame file " + file};
}

}  // namespace zentrik::opencv
