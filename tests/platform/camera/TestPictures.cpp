/*
 * Makes the pictures, streams and files the tests feed in, and reads back what comes out. Valid
 * data comes from OpenCV, or from the ffmpeg program for H.264. The damaged or misleading variants
 * start from such valid data and change bytes at places found by walking its structure, so the
 * rest stays as the encoder wrote it. Colours are in blue, green, red order throughout, and
 * failures to write a file or to find the expected structure are thrown as std::runtime_error.
 */
#include "tests/platform/camera/TestPictures.h"

#include <cstdlib>
#include <stdexcept>

#include <QByteArray>
#include <QFile>
#include <QProcess>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "tracking/modImageProcess.h"

namespace zentrik::testing {
namespace {

// Pixels are stored row by row: in an image 160 wide, x 3 and y 2 is entry 2 * 160 + 3 = 323.
cv::Mat ToMat(const TestImage& image)
{
    cv::Mat mat(image.height, image.width, CV_8UC3);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const Bgr& c = image.pixels[std::size_t(y) * std::size_t(image.width) + std::size_t(x)];
            mat.at<cv::Vec3b>(y, x) = {c.b, c.g, c.r};
        }
    }
    return mat;
}

}  // namespace

// The tolerance is inclusive and applies to each channel by itself: with 3, 10 matches 13 but not
// 14, and one channel out of range fails the whole colour.
bool Near(Bgr a, Bgr b, int tolerance)
{
    return std::abs(a.b - b.b) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.r - b.r) <= tolerance;
}

QString ToText(Bgr colour)
{
    return QString("b%1 g%2 r%3").arg(colour.b).arg(colour.g).arg(colour.r);
}

// The form Qt Test looks for to print a value in a failed comparison. qstrdup allocates with
// new[], so the caller owns the text and frees it with delete[].
char* toString(const Bgr& colour)
{
    return qstrdup(qPrintable(ToText(colour)));
}

TestImage TestImage::uniform(int width, int height, Bgr colour)
{
    return {width, height, std::vector<Bgr>(std::size_t(width) * std::size_t(height), colour)};
}

// A repeatable pattern in which neighbouring pixels differ. Blue and green wrap at 256 and red
// stays within 0 to 63: x 37, y 2 gives blue 259 - 256 = 3, green 10 and red 37 ^ 2 = 39.
TestImage TestImage::detailed(int width, int height)
{
    TestImage image{width, height, std::vector<Bgr>(std::size_t(width) * std::size_t(height))};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.at(x, y) = {std::uint8_t(x * 7), std::uint8_t(y * 5), std::uint8_t((x ^ y) & 63)};
        }
    }
    return image;
}

// One channel writes grey, four add an opaque alpha, and any other count writes plain BGR.
void WritePng(const QString& path, const TestImage& image, int channels)
{
    const cv::Mat bgr = ToMat(image);
    cv::Mat written = bgr;
    if (channels == 1) {
        cv::Mat planes[3];
        cv::split(bgr, planes);
        // Takes the green plane as it is instead of a weighted grey, so the expected value is
        // exact: b10 g20 r30 becomes 20.
        written = planes[1];
    } else if (channels == 4) {
        cv::cvtColor(bgr, written, cv::COLOR_BGR2BGRA);
    }
    if (!cv::imwrite(path.toStdString(), written)) {
        throw std::runtime_error("cannot write " + path.toStdString());
    }
}

// Needs at least one frame, since the first sets the video's size, and the others must match it.
// The file is finished when the writer goes out of scope, so it can be reopened once this returns.
void WriteMjpgVideo(const QString& path, const std::vector<TestImage>& frames)
{
    const cv::Size size(frames.front().width, frames.front().height);
    cv::VideoWriter writer(path.toStdString(), cv::CAP_OPENCV_MJPEG,
                           cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10, size);
    if (!writer.isOpened()) {
        throw std::runtime_error("cannot write " + path.toStdString());
    }
    for (const TestImage& frame : frames) {
        writer.write(ToMat(frame));
    }
}

// JPEG is lossy, so a decoded pixel may be slightly off the colour given; compare with Near()
// rather than for equality.
std::vector<std::uint8_t> EncodeJpeg(int width, int height, Bgr colour)
{
    std::vector<std::uint8_t> jpeg;
    cv::imencode(".jpg", cv::Mat(height, width, CV_8UC3, cv::Scalar(colour.b, colour.g, colour.r)),
                 jpeg, {cv::IMWRITE_JPEG_QUALITY, 90});
    return jpeg;
}

std::vector<std::uint8_t> EncodeJpeg(const TestImage& image)
{
    std::vector<std::uint8_t> jpeg;
    cv::imencode(".jpg", ToMat(image), jpeg, {cv::IMWRITE_JPEG_QUALITY, 90});
    return jpeg;
}

// Encodes a real 16 x 16 picture and overwrites only the size in its header, so the picture data
// is far too small for a large claim. Each side is stored in 16 bits, so 65535 is the most that
// can be claimed.
std::vector<std::uint8_t> JpegClaiming(int width, int height)
{
    std::vector<std::uint8_t> jpeg = EncodeJpeg(16, 16, {40, 80, 120});
    for (std::size_t i = 2; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {  // the baseline frame header
            // After the two marker bytes come two of length and one of precision, then height and
            // width, high byte first. A height of 40000 is stored as 0x9C, 0x40.
            jpeg[i + 5] = std::uint8_t(height >> 8);
            jpeg[i + 6] = std::uint8_t(height);
            jpeg[i + 7] = std::uint8_t(width >> 8);
            jpeg[i + 8] = std::uint8_t(width);
            return jpeg;
        }
    }
    throw std::runtime_error("the encoded JPEG has no baseline frame header");
}

void WriteBytes(const QString& path, const std::vector<std::uint8_t>& bytes)
{
    QFile file(path);
    // A short write counts as a failure too, so a truncated file does not pass unnoticed.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) !=
            qint64(bytes.size())) {
        throw std::runtime_error("cannot write " + path.toStdString());
    }
}

void WriteFloatTiff(const QString& path, int width, int height)
{
    std::vector<std::uint8_t> tiff;
    cv::imencode(".tiff", cv::Mat(height, width, CV_32FC3, cv::Scalar(0.5, 0.25, 1)), tiff);
    WriteBytes(path, tiff);
}

namespace {

// Where the entropy-coded data after the JPEG's first start of scan begins,
// and where its end marker stands.
std::pair<std::size_t, std::size_t> ScanOf(const std::vector<std::uint8_t>& jpeg)
{
    // Starts after the two-byte start marker and hops from segment to segment. A segment's length
    // counts its own two bytes but not the marker, hence the extra 2: a length of 16 at offset 2
    // leads to offset 20.
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
        at += 2 + std::size_t(jpeg[at + 2] << 8 | jpeg[at + 3]);
    }
    if (at + 4 > jpeg.size() || jpeg.size() < 2 || jpeg[jpeg.size() - 2] != 0xFF ||
        jpeg.back() != 0xD9) {
        throw std::runtime_error("not a JPEG of one scan and an end marker");
    }
    // The first offset skips the scan's own header; the second is that of the end marker's 0xFF,
    // so the data is the half-open range between them.
    return {at + 2 + std::size_t(jpeg[at + 2] << 8 | jpeg[at + 3]), jpeg.size() - 2};
}

}  // namespace

namespace {

// An H.264 parameter set's bits, with the emulation prevention bytes a NAL
// unit needs.
class NalWriter {
public:
    // Appends the low count bits of value, highest first, and passes on each byte as it fills. A
    // count of 0 adds nothing, which ue(0) relies on.
    void bits(std::uint32_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            current_ = std::uint8_t(current_ << 1 | (value >> i & 1));
            if (++filled_ == 8) {
                put(current_);
                current_ = 0;
                filled_ = 0;
            }
        }
    }
    // Writes an Exp-Golomb number: value + 1 in binary, preceded by one zero for each bit after
    // its first. So 0 becomes 1, 2 becomes 011 and 3 becomes 00100.
    void ue(std::uint32_t value)
    {
        const std::uint64_t code = std::uint64_t(value) + 1;
        int length = 0;
        while (code >> (length + 1)) {
            ++length;
        }
        bits(0, length);
        bits(std::uint32_t(code), length + 1);
    }
    // Pads with zeros to a whole byte, without which the last bits would stay behind in current_.
    // The bytes are moved out, so a writer serves for one unit only.
    std::vector<std::uint8_t> finish()
    {
        bits(1, 1);  // the stop bit
        while (filled_ != 0) {
            bits(0, 1);
        }
        return std::move(nal_);
    }

private:
    // After two zero bytes, a byte of 3 or less gets a 3 put before it: 0 0 1 becomes 0 0 3 1.
    // Otherwise the data could be taken for a start code.
    void put(std::uint8_t byte)
    {
        const std::size_t n = nal_.size();
        if (n >= 2 && nal_[n - 1] == 0 && nal_[n - 2] == 0 && byte <= 3) {
            nal_.push_back(3);
        }
        nal_.push_back(byte);
    }

    std::vector<std::uint8_t> nal_;
    std::uint8_t current_ = 0;
    int filled_ = 0;
};

}  // namespace

// Encodes a single red frame and returns the raw stream from ffmpeg's standard output. Blocks for
// up to 30 seconds; a program that cannot start, takes too long or exits with an error ends in the
// exception.
std::vector<std::uint8_t> EncodeH264(int width, int height, const QString& profile)
{
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-f", "lavfi", "-i",
                            QString("color=c=red:s=%1x%2").arg(width).arg(height), "-frames:v", "1",
                            "-c:v", "libx264", "-profile:v", profile, "-f", "h264", "-"});
    if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0) {
        throw std::runtime_error("ffmpeg cannot encode H.264: " +
                                 ffmpeg.readAllStandardError().toStdString());
    }
    const QByteArray encoded = ffmpeg.readAllStandardOutput();
    return {encoded.begin(), encoded.end()};
}

// The claimed sides must be at least 16 and should be multiples of 16, as the size is written in
// whole blocks. The picture data remains that of a 64 x 64 frame.
std::vector<std::uint8_t> H264Claiming(int width, int height)
{
    const std::vector<std::uint8_t> x264 = EncodeH264(64, 64, "baseline");
    const QByteArray encoded(reinterpret_cast<const char*>(x264.data()), qsizetype(x264.size()));
    // A baseline parameter set, but for its size, and with x264's ids.
    NalWriter sps;
    sps.bits(0x67, 8);  // a reference NAL unit, type 7
    sps.bits(66, 8);    // baseline
    sps.bits(0, 8);     // no constraints
    sps.bits(40, 8);    // level 4
    sps.ue(0);          // its id
    sps.ue(0);          // frame numbers of 4 bits
    sps.ue(2);          // picture order from the frame number
    sps.ue(1);          // one reference frame
    // Gaps in frame numbers are not allowed. The fields carry no labels, so their order and widths
    // must stay exactly as H.264 lays them down.
    sps.bits(0, 1);
    // Sizes are stored as 16-pixel blocks minus one: 1920 gives 119. A height of 1080 would round
    // down to 67 blocks, or 1072 lines.
    sps.ue(std::uint32_t(width / 16 - 1));
    sps.ue(std::uint32_t(height / 16 - 1));
    sps.bits(1, 1);  // frames only
    sps.bits(1, 1);  // direct 8 x 8 inference
    sps.bits(0, 2);  // no cropping, no VUI
    const std::vector<std::uint8_t> claiming = sps.finish();
    // x264's NAL units, its own parameter set swapped for that one.
    std::vector<std::uint8_t> stream;
    // The length is given because the text starts with zero bytes. A search for three bytes also
    // finds four-byte start codes; their extra zero merely trails the unit before.
    qsizetype at = encoded.indexOf(QByteArray("\0\0\1", 3));
    while (at >= 0) {
        const qsizetype next = encoded.indexOf(QByteArray("\0\0\1", 3), at + 3);
        const qsizetype end = next < 0 ? encoded.size() : next;
        stream.insert(stream.end(), {0, 0, 0, 1});
        // The low five bits of a unit's first byte are its type: 0x67 & 0x1F is 7, a sequence
        // parameter set.
        if ((encoded[at + 3] & 0x1F) == 7) {
            stream.insert(stream.end(), claiming.begin(), claiming.end());
        } else {
            stream.insert(stream.end(), encoded.begin() + at + 3, encoded.begin() + end);
        }
        at = next;
    }
    return stream;
}

// kept is a fraction from 0 to 1 of the scan data. With data from 600 to 1600, 0.5 cuts the file
// to 1100 bytes. The end marker goes even when kept is 1.
std::vector<std::uint8_t> CutInScan(std::vector<std::uint8_t> jpeg, double kept)
{
    const auto [scan, end] = ScanOf(jpeg);
    jpeg.resize(scan + std::size_t(double(end - scan) * kept));
    return jpeg;
}

std::vector<std::uint8_t> CorruptInScan(std::vector<std::uint8_t> jpeg)
{
    const auto [scan, end] = ScanOf(jpeg);
    // Runs of ones, which no Huffman code of a real picture is made of.
    for (std::size_t at = scan + (end - scan) / 3; at < scan + (end - scan) * 2 / 3; ++at) {
        // Only the middle third is overwritten, so decoding starts well and then meets the damage.
        // 0xFE is used because 0xFF would begin a marker.
        jpeg[at] = 0xFE;
    }
    return jpeg;
}

void WriteUndecodableMjpgVideo(const QString& path, int frames)
{
    WriteMjpgVideo(path, std::vector<TestImage>(std::size_t(frames),
                                                TestImage::uniform(160, 120, {0, 0, 200})));
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) {
        throw std::runtime_error("cannot open " + path.toStdString());
    }
    QByteArray video = file.readAll();
    // Every frame's JPEG data after its start marker becomes noise: the
    // container stays whole, no frame decodes.
    for (qsizetype at = video.indexOf("00dc"); at >= 0; at = video.indexOf("00dc", at + 4)) {
        // The chunk's size follows its name, low byte first: 0x10 0x27 0 0 is 10000. The casts
        // keep bytes above 127 from turning negative.
        const quint32 size = quint8(video[at + 4]) | quint8(video[at + 5]) << 8 |
                             quint8(video[at + 6]) << 16 | quint32(quint8(video[at + 7])) << 24;
        // Skips the eight bytes of name and size and the JPEG's two-byte start marker; the second
        // bound stops at the end of the file.
        for (qsizetype i = at + 8 + 2; i < at + 8 + qsizetype(size) && i < video.size(); ++i) {
            video[i] = char(0x5A);
        }
    }
    // Reading left the position at the end. The length has not changed, so writing from the start
    // replaces the file exactly.
    file.seek(0);
    file.write(video);
}

// Low byte first, as BMP stores numbers. at() throws std::out_of_range when the file is too short,
// and the other readers here inherit that through it.
std::uint16_t BmpView::u16(std::size_t offset) const
{
    return std::uint16_t(bytes.at(offset) | bytes.at(offset + 1) << 8);
}

std::uint32_t BmpView::u32(std::size_t offset) const
{
    return u16(offset) | std::uint32_t(u16(offset + 2)) << 16;
}

int BmpView::width() const
{
    return int(u32(18));
}

int BmpView::height() const
{
    return int(u32(22));
}

// Row 0 is the top one, which a bottom-up BMP stores last. Rows of 24-bit pixels are padded to a
// multiple of four bytes: 3 pixels take 9 bytes, stored as 12. In a 3 x 2 picture, x 1 of row 0 is
// at 54 + 12 + 3 = 69.
Bgr BmpView::pixel(int x, int row) const
{
    const std::size_t rowBytes = (std::size_t(width()) * 3 + 3) / 4 * 4;
    const std::size_t at = 54 + std::size_t(height() - 1 - row) * rowBytes + std::size_t(x) * 3;
    return {bytes.at(at), bytes.at(at + 1), bytes.at(at + 2)};
}

// Returns an empty vector when the grab fails. failure may be null; otherwise it is overwritten
// after a successful grab as well.
std::vector<std::uint8_t> Grab(CameraControl& camera, std::string* failure)
{
    std::vector<std::uint8_t> buffer;
    std::int32_t size = 0;
    modImageProcess::GrabFailure why;
    const bool grabbed = modImageProcess::GrabFrame(camera, buffer, size, &why);
    if (failure) {
        *failure = why.cause;
    }
    if (!grabbed) {
        return {};
    }
    // Trims the buffer to the size the grab reported, so callers can go by the vector's length.
    buffer.resize(std::size_t(size));
    return buffer;
}

}  // namespace zentrik::testing
