#include "platform/camera/shared/CameraSource.h"

#include <algorithm>
#include <cctype>
#include <regex>

namespace zentrik {
namespace {

std::string_view Trimmed(std::string_view text)
{
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

bool IsStreamUrl(std::string_view text)
{
    return StartsWithNoCase(text, "http://") || StartsWithNoCase(text, "https://") ||
           StartsWithNoCase(text, "rtsp://");
}

bool IsDeviceIndex(std::string_view text)
{
    return !text.empty() && text.size() <= 4 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// OpenCV's image-sequence reader numbers files through a printf "%d",
// optionally zero-padded ("%03d").
bool HasFrameNumber(const std::string& text)
{
    static const std::regex frameNumber("%0?[0-9]*d");
    return std::regex_search(text, frameNumber);
}

// "rtsp://user:secret@host/x" -> "rtsp://user:***@host/x".
std::string WithoutPassword(const std::string& url)
{
    const std::size_t authorityStart = url.find("://") + 3;
    const std::size_t authorityEnd = std::min(url.find('/', authorityStart), url.size());
    const std::size_t at = url.rfind('@', authorityEnd);
    if (at == std::string::npos || at < authorityStart) {
        return url;
    }
    const std::size_t colon = url.find(':', authorityStart);
    if (colon == std::string::npos || colon > at) {
        return url;
    }
    return url.substr(0, colon + 1) + "***" + url.substr(at);
}

// "libcamera" or "libcamera:ID". The id is taken whole: libcamera's ids
// hold colons and at signs of their own (a USB camera's bus path).
constexpr std::string_view kLibcamera = "libcamera";

bool IsLibcamera(std::string_view text)
{
    return text == kLibcamera || (text.size() > kLibcamera.size() && text.starts_with(kLibcamera) &&
                                  text[kLibcamera.size()] == ':');
}

// "NAME@N": the camera NAME on its input N.
std::string_view WithoutInput(std::string_view text, int& input)
{
    const std::size_t at = text.rfind('@');
    if (at == std::string_view::npos || !IsDeviceIndex(text.substr(at + 1))) {
        return text;
    }
    input = std::stoi(std::string(text.substr(at + 1)));
    return text.substr(0, at);
}

}  // namespace

CameraSource CameraSource::parse(std::string_view text)
{
    const std::string_view trimmed = Trimmed(text);
    if (trimmed.empty()) {
        return {};
    }
    if (IsStreamUrl(trimmed)) {
        return {Kind::Stream, std::string(trimmed)};
    }
    if (IsLibcamera(trimmed)) {
        const std::string_view id = trimmed.substr(std::min(trimmed.size(), kLibcamera.size() + 1));
        return {Kind::Libcamera, std::string(id)};
    }
    int input = -1;
    const std::string_view device = WithoutInput(trimmed, input);
    if (IsDeviceIndex(device)) {
        return {Kind::Camera, "/dev/video" + std::to_string(std::stoi(std::string(device))), -1,
                input};
    }
    // Any path under /dev/ is a device: /dev/videoN, and the stable names
    // udev makes under /dev/v4l/by-id/.
    if (device.starts_with("/dev/")) {
        return {Kind::Camera, std::string(device), -1, input};
    }
    std::string location(trimmed);
    if (HasFrameNumber(location)) {
        return {Kind::ImageSequence, location};
    }
    return {Kind::VideoFile, location};
}

CameraSource CameraSource::asCardName(std::string_view text)
{
    int input = -1;
    const std::string_view name = WithoutInput(Trimmed(text), input);
    return {Kind::CardName, std::string(name), -1, input};
}

std::string CameraSource::describe() const
{
    switch (kind) {
    case Kind::FirstCamera: return "the first camera (/dev/video0, then the next that exist)";
    case Kind::Camera: return "camera " + location;
    case Kind::CardName: return "camera '" + location + "'";
    case Kind::Libcamera:
        return location.empty() ? "the first libcamera camera"
                                : "libcamera camera '" + location + "'";
    case Kind::Stream: return "stream " + WithoutPassword(location);
    case Kind::ImageSequence: return "image sequence " + location;
    case Kind::VideoFile: return "video file " + location;
    }
    return location;
}

}  // namespace zentrik
