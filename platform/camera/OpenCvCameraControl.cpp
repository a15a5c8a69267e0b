#include "platform/camera/OpenCvCameraControl.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <utility>

#include <QCoreApplication>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/videoio.hpp>

#include "platform/ControlError.h"
#include "platform/camera/SourceOpener.h"
#include "platform/camera/libcamera/LibcameraOpener.h"
#include "platform/camera/shared/BmpPicture.h"
#include "platform/camera/shared/FfmpegLog.h"
#include "platform/camera/shared/OpenCvErrorText.h"
#include "platform/camera/v4l2/CameraListing.h"
#include "platform/camera/v4l2/CameraSettings.h"
#include "platform/camera/view/FrameConversion.h"
#include "platform/camera/view/LiveFeed.h"

namespace zentrik {

namespace {

// The setting numbers the program uses.
constexpr std::int32_t kExposureSetting = 8;
constexpr std::int32_t kGainSetting = 23;
// Automatic exposure and automatic white balance, 0 meaning off. The tracker
// turns both off at start-up: the exposure slider only takes effect with
// automatic exposure off, and a colour tracker needs colours that do not
// drift as the camera re-balances.
constexpr std::int32_t kAutoExposureSetting = 22;
constexpr std::int32_t kAutoWhiteBalanceSetting = 24;

constexpr std::int32_t kOnlyBitsPerPixel = 24;

void ToStderr(const std::string& line)
{
    const QString program = QCoreApplication::applicationName();
    std::cerr << (program.isEmpty() ? std::string("zentrik") : program.toStdString()) << ": "
              << line << std::endl;
}

}  // namespace

struct OpenCvCameraControl::Capture {
    // A camera's; outlives `frames`, whose thread hands it the device back on
    // a reconnect, and restores the controls as it goes.
    std::unique_ptr<opencv::CameraSettingTarget> settings;
    std::unique_ptr<opencv::FrameProducer> frames;
    opencv::FitBuffers fitBuffers;
    opencv::ViewBuffers viewBuffers;
    cv::Mat viewed;  // the frame the live view's last conversion took
    cv::Mat kept;    // what the last size query took, fitted; empty when none
    long long picturesTaken = 0;
};

OpenCvCameraControl::OpenCvCameraControl(CameraSource source)
    : source_(std::move(source)), notice_(ToStderr), feed_(std::make_unique<LiveFeed>())
{
    // OpenCV and FFmpeg write to stderr of what the control reports itself,
    // once and in its own words (an image sequence that has run out, a stream
    // that dropped), so only OpenCV's errors and FFmpeg's fatal messages are
    // let through, unless the user asks for more with OPENCV_LOG_LEVEL or
    // OPENCV_FFMPEG_LOGLEVEL.
    if (!std::getenv("OPENCV_LOG_LEVEL")) {
        cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    }
    opencv::RouteFfmpegLog();
    feed_->setPictureSource([this](QSize box, LiveFeed::Frame which, LiveFeed::Picture& picture,
                                   const LiveFeed::Rows* rows) {
        if (!capture_) {
            return LiveFeed::Landed::Nowhere;
        }
        // Frames are never written once captured: keeping one costs no copy.
        cv::Mat frame = which == LiveFeed::Frame::Newest
                            ? capture_->frames->newestForView({box.width(), box.height()})
                            : capture_->viewed;
        try {
            const LiveFeed::Landed landed =
                opencv::ToViewPicture(frame, box, capture_->viewBuffers, picture, rows);
            if (landed != LiveFeed::Landed::Nowhere) {
                capture_->viewed = std::move(frame);
            }
            return landed;
        } catch (const std::exception&) {
            // The view keeps what it showed; a grab of such a frame says why.
            return LiveFeed::Landed::Nowhere;
        }
    });
}

OpenCvCameraControl::~OpenCvCameraControl()
{
    capture_.reset();  // stops the capture thread before the feed goes
    if (view_ && !view_->parent()) {
        delete view_.data();
    }
}

void OpenCvCameraControl::registrySetup(const std::string& name, const std::string& keyPath,
                                        std::int32_t flags)
{
    registryKeys_.push_back({name, keyPath, flags});
}

std::int32_t OpenCvCameraControl::open()
{
    capture_.reset();
    opencv::OpenedSource opened =
        opencv::OpenSource(source_, {width_, height_, std::nullopt, std::nullopt}, *feed_, notice_);
    if (!opened.failure.empty()) {
        openFailure_ = std::move(opened.failure);
        return 0;
    }
    openFailure_.clear();
    source_ = std::move(opened.source);
    auto capture = std::make_unique<Capture>();
    capture->settings = std::move(opened.settings);
    capture->frames = std::move(opened.frames);
    capture_ = std::move(capture);
    return 1;
}

std::int32_t OpenCvCameraControl::setting(std::int32_t number, std::int32_t value)
{
    if (!capture_ || !capture_->settings) {
        return 0;  // streams and recordings have nothing to set
    }
    opencv::CameraSetting setting{};
    switch (number) {
    case kExposureSetting: setting = opencv::CameraSetting::Exposure; break;
    case kGainSetting: setting = opencv::CameraSetting::Gain; break;
    case kAutoExposureSetting: setting = opencv::CameraSetting::AutoExposure; break;
    case kAutoWhiteBalanceSetting: setting = opencv::CameraSetting::AutoWhiteBalance; break;
    default: return 0;  // no such setting on this camera
    }
    return capture_->settings->set(setting, value) ? 1 : 0;
}

void OpenCvCameraControl::checkBits(std::int32_t bitsPerPixel) const
{
    if (bitsPerPixel != kOnlyBitsPerPixel) {
        throw ControlError("picture copy asked for " + std::to_string(bitsPerPixel) +
                           " bits per pixel; the picture format has 24");
    }
}

void OpenCvCameraControl::takePicture()
{
    if (!capture_) {
        throw ControlError("no picture: the camera is not open" +
                           (openFailure_.empty() ? std::string() : " (" + openFailure_ + ")"));
    }
    capture_->kept.release();
    opencv::FrameProducer::Frame frame;
    try {
        frame = capture_->frames->next();
    } catch (const SourceEnded&) {
        // A recording that has not given one picture has not played.
        if (capture_->picturesTaken == 0) {
            throw ControlError(source_.describe() + ": no frame of it can be read");
        }
        throw;
    }
    // Named only on a failure: a grab on its way to a command builds no text.
    const auto which = [&] {
        return (frame.label.empty() ? std::string("a frame") : frame.label) + " of " +
               source_.describe();
    };
    try {
        capture_->kept = opencv::FitToFormat(frame.image, {width_, height_}, capture_->fitBuffers);
    } catch (const cv::Exception& error) {
        throw ControlError("cannot convert " + which() + ": " + opencv::OpenCvErrorText(error));
    } catch (const ControlError& error) {
        throw ControlError(which() + ": " + error.what());
    }
    ++capture_->picturesTaken;
    lastArrival_ = frame.arrival;
    if (!source_.isLive()) {
        // A recording's view shows what the grabs take, as they take it.
        feed_->pictureArrived();
    }
}

std::int32_t OpenCvCameraControl::pictureCopy(std::int32_t /*reserved*/, std::int32_t bitsPerPixel,
                                              std::uint8_t* destination, std::int32_t& size,
                                              const std::string& /*options*/)
{
    checkBits(bitsPerPixel);
    if (!destination) {
        takePicture();
        size = std::int32_t(opencv::BmpFileBytes(width_, height_));
        return 1;
    }
    if (!capture_ || capture_->kept.empty()) {
        takePicture();
    }
    const auto bytes = std::int32_t(opencv::BmpFileBytes(width_, height_));
    if (size < bytes) {
        throw ControlError("picture copy: the picture is " + std::to_string(bytes) +
                           " bytes but only " + std::to_string(size) +
                           " were given; ask its size first");
    }
    opencv::WriteBmp24(capture_->kept, destination);
    capture_->kept.release();
    size = bytes;
    return 1;
}

void OpenCvCameraControl::pictureFormat(std::int32_t width, std::int32_t height,
                                        std::int32_t bitsPerPixel, std::int32_t /*reserved*/)
{
    if (bitsPerPixel != kOnlyBitsPerPixel) {
        throw ControlError("picture format: " + std::to_string(bitsPerPixel) +
                           " bits per pixel is not supported; use 24");
    }
    if (width <= 0 || height <= 0 ||
        opencv::BmpFileBytes(width, height) > std::numeric_limits<std::int32_t>::max()) {
        throw ControlError("picture format: " + std::to_string(width) + " x " +
                           std::to_string(height) + " is not a usable picture size");
    }
    width_ = width;
    height_ = height;
    if (capture_) {
        capture_->kept.release();
    }
}

// This camera has neither vendor operation; the calls are accepted so the
// start-up runs as it would with the camera they were made for.
void OpenCvCameraControl::operation25(std::int32_t, std::int32_t, std::int32_t) {}
void OpenCvCameraControl::setProperty47(std::int32_t) {}

void OpenCvCameraControl::setVisible(bool visible)
{
    feed_->setShown(visible);
}

int PrintCameraList()
{
    const opencv::CameraListing listing = opencv::ListCaptureCameras();
    const std::string libcameras = opencv::ListLibcameraCameras();
    // The V4L2 list's "none found" only when libcamera has none either.
    std::cout << (listing.any || libcameras.empty() ? listing.text : "") << libcameras
              << std::flush;
    return listing.any || !libcameras.empty() ? 0 : 1;
}

}  // namespace zentrik
