#pragma once

// Test sources made on the spot (PNG files, MJPG videos) and readers for the
// BMP pictures the camera control hands out. No OpenCV type shows here.

#include <cstdint>
#include <string>
#include <vector>

#include <QMetaType>
#include <QString>

namespace zentrik {
class CameraControl;
}

namespace zentrik::testing {

struct Bgr {
    std::uint8_t b = 0;
    std::uint8_t g = 0;
    std::uint8_t r = 0;

    bool operator==(const Bgr&) const = default;
};

// Each channel within `tolerance`: JPEG moves colours a little.
bool Near(Bgr a, Bgr b, int tolerance);
QString ToText(Bgr colour);
// For QCOMPARE's failure messages.
char* toString(const Bgr& colour);

struct TestImage {
    int width = 0;
    int height = 0;
    std::vector<Bgr> pixels;  // rows top to bottom

    static TestImage uniform(int width, int height, Bgr colour);
    // A picture with detail everywhere, none of it red: its JPEG's scan is
    // many times the size of its header.
    static TestImage detailed(int width, int height);
    Bgr& at(int x, int y) { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// channels: 3 as is; 1 grey (from the green value); 4 with an opaque alpha.
void WritePng(const QString& path, const TestImage& image, int channels = 3);
// Through OpenCV's own MJPEG writer, which needs no FFmpeg encoder.
void WriteMjpgVideo(const QString& path, const std::vector<TestImage>& frames);
// A JPEG image of one colour, for streams.
std::vector<std::uint8_t> EncodeJpeg(int width, int height, Bgr colour);
std::vector<std::uint8_t> EncodeJpeg(const TestImage& image);

// Recordings an attacker or a broken disk makes:
// a small JPEG whose header claims a picture of `width` x `height`;
std::vector<std::uint8_t> JpegClaiming(int width, int height);
void WriteBytes(const QString& path, const std::vector<std::uint8_t>& bytes);
// one frame of one colour as H.264 NAL units after start codes, encoded by
// Debian's ffmpeg and its x264 in the profile named;
std::vector<std::uint8_t> EncodeH264(int width, int height, const QString& profile);
// such a frame whose sequence parameter set claims `width` x `height`
// (multiples of 16);
std::vector<std::uint8_t> H264Claiming(int width, int height);
// a JPEG cut in transit: its header and the first `kept` (0 to 1) of its
// scan, no end marker;
std::vector<std::uint8_t> CutInScan(std::vector<std::uint8_t> jpeg, double kept);
// a JPEG whole to its end marker whose scan's middle is garbage;
std::vector<std::uint8_t> CorruptInScan(std::vector<std::uint8_t> jpeg);
// a TIFF of 32-bit float pixels, which the control cannot convert, whatever
// the file's name;
void WriteFloatTiff(const QString& path, int width, int height);
// an MJPG video whose container is whole but whose frames are noise.
void WriteUndecodableMjpgVideo(const QString& path, int frames);

// A 24-bit BMP picture as the control hands it out.
struct BmpView {
    const std::vector<std::uint8_t>& bytes;

    int width() const;
    int height() const;
    std::uint32_t u32(std::size_t offset) const;
    std::uint16_t u16(std::size_t offset) const;
    // The pixel at x in image row `row`, counted from the top of the image.
    Bgr pixel(int x, int row) const;
};

// One grab the way the program makes it (tracking's GrabFrame): the picture
// without the spare byte, or empty with `failure` set.
std::vector<std::uint8_t> Grab(CameraControl& camera, std::string* failure = nullptr);

}  // namespace zentrik::testing

Q_DECLARE_METATYPE(zentrik::testing::Bgr)
