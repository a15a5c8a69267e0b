#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>

#include "platform/CameraControl.h"
#include "platform/camera/shared/CameraSource.h"

class QObject;
class QWidget;

namespace zentrik {

class LiveFeed;

// The camera control over OpenCV's video capture, for Linux: a V4L2 camera,
// a libcamera camera (a Raspberry Pi's camera module), a network stream
// (read with FFmpeg's libraries), or a recording replayed frame by frame.
//
// Live sources (cameras, streams) are read on a thread of their own that
// keeps only the newest frame; each grab hands out a frame newer than the
// previous grab's, waiting up to 2 s for one. Recordings are read on the
// grab itself, in order, and fail for good once they run out.
//
// A V4L2 camera opens in the mode that serves the picture format best, and
// the settings act on its own controls (exposure and gain 0-255 over each
// control's whole range). The controls the program changed get back their
// earlier values when the control is destroyed or opens again: V4L2 controls
// outlive the program that set them.
//
// Needs Qt Core only, so the headless front end can use it. The live view
// is a widget in the library zentrik_platform_cameraview, made on demand by
// liveView().
class OpenCvCameraControl final : public CameraControl {
public:
    explicit OpenCvCameraControl(CameraSource source = {});
    ~OpenCvCameraControl() override;

    OpenCvCameraControl(const OpenCvCameraControl&) = delete;
    OpenCvCameraControl& operator=(const OpenCvCameraControl&) = delete;

    // Linux has no registry: the key is kept, and used for nothing.
    void registrySetup(const std::string& name, const std::string& keyPath,
                       std::int32_t flags) override;
    // Non-zero when the source opened; otherwise openFailure() says why.
    // Opening again closes what was open and starts over.
    std::int32_t open() override;
    std::int32_t setting(std::int32_t number, std::int32_t value) override;
    std::int32_t pictureCopy(std::int32_t reserved, std::int32_t bitsPerPixel,
                             std::uint8_t* destination, std::int32_t& size,
                             const std::string& options) override;
    void pictureFormat(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel,
                       std::int32_t reserved) override;
    void operation25(std::int32_t item, std::int32_t reserved, std::int32_t value) override;
    void setProperty47(std::int32_t value) override;
    // Shows or hides the live view; does nothing until liveView() made it.
    void setVisible(bool visible) override;

    // One line naming the source and why open() failed; empty once open.
    const std::string& openFailure() const { return openFailure_; }

    // Where the control's own lines for the user go: the mode a camera
    // opened in, a setting the camera has no control for. By default stderr,
    // after the program's name.
    using Notice = std::function<void(const std::string&)>;
    void setNotice(Notice notice) { notice_ = std::move(notice); }
    // The source as given, or the camera that opened for the first camera.
    const CameraSource& source() const { return source_; }

    struct RegistryKey {
        std::string name;
        std::string keyPath;
        std::int32_t flags = 0;
    };
    const std::vector<RegistryKey>& registryKeys() const { return registryKeys_; }

    // When the picture the last size query took reached the capture thread
    // (for a recording: when the grab read it).
    std::chrono::steady_clock::time_point lastPictureArrival() const { return lastArrival_; }

    // The camera's own live view, made on first call with no parent (the
    // window reparents it; until then the control owns it) and shown the way
    // setVisible() last asked. Defined in zentrik_platform_cameraview:
    // link that library to call it.
    QWidget* liveView();

    // The pictures the live view shows, for other views of the camera.
    LiveFeed& liveFeed() { return *feed_; }

private:
    struct Capture;

    // Takes the next frame and keeps it, fitted to the format, for the copy.
    void takePicture();
    void checkBits(std::int32_t bitsPerPixel) const;

    CameraSource source_;
    std::string openFailure_;
    Notice notice_;
    std::vector<RegistryKey> registryKeys_;
    std::int32_t width_ = 160;
    std::int32_t height_ = 120;
    std::chrono::steady_clock::time_point lastArrival_;

    std::unique_ptr<LiveFeed> feed_;    // outlives capture_, whose thread notifies it
    std::unique_ptr<Capture> capture_;  // OpenCV state; null until open() succeeds
    QPointer<QObject> view_;            // the live view once made
};

// --list-cameras: prints each V4L2 capture camera, its inputs and modes, and
// each libcamera camera, its viewfinder's formats and sizes, on stdout; the
// exit status, 1 when there is none.
int PrintCameraList();

}  // namespace zentrik
