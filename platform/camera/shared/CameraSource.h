#pragma once

#include <string>
#include <string_view>

namespace zentrik {

// What `--camera SOURCE` names: a V4L2 camera, a libcamera camera, a live
// stream, a recording
// (a video file or an image sequence). Parsing never fails; whether the
// source opens is found out when the control opens it.
struct CameraSource {
    enum class Kind {
        FirstCamera,    // no text: /dev/video0, then the next V4L2 devices that exist
        Camera,         // a device index ("2") or a path under /dev/ ("/dev/video2")
        CardName,       // a camera's card name or its start ("UVC Camera"), when no such file
        Libcamera,      // "libcamera" (its first camera) or "libcamera:ID", an id it lists
        Stream,         // an http, https or rtsp URL
        ImageSequence,  // a path with a printf-style number, e.g. frames/%03d.png
        VideoFile,      // any other path
    };

    Kind kind = Kind::FirstCamera;
    // The device path, URL, pattern or file path, or a libcamera camera's id;
    // empty for FirstCamera and libcamera's first camera.
    std::string location;
    // An image sequence's number to start from; below 0, from 0 or else 1.
    long long firstNumber = -1;
    // A camera's video input, from a suffix "@N" ("/dev/video0@1"); below 0,
    // whichever input the device is on.
    int input = -1;

    static CameraSource parse(std::string_view text);
    // A video file that is no file may be a camera's card name: what `text`
    // then names.
    static CameraSource asCardName(std::string_view text);

    // Cameras and streams deliver frames whether or not anyone asks; a
    // recording is replayed one frame per request.
    bool isLive() const
    {
        return kind == Kind::FirstCamera || kind == Kind::Camera || kind == Kind::CardName ||
               kind == Kind::Libcamera || kind == Kind::Stream;
    }

    // For messages, e.g. "camera /dev/video0", "stream rtsp://cam/live"; a
    // password in a URL shows as "***".
    std::string describe() const;

    bool operator==(const CameraSource&) const = default;
};

}  // namespace zentrik
