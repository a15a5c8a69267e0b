// The stated picture size of image files, read before anything decodes
// them: every format the image-sequence reader takes, as OpenCV writes it,
// headers written by hand for the layouts OpenCV does not write, headers
// that claim a huge picture in a few bytes, and files that are cut short or
// of no format the reader takes.

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <opencv2/imgcodecs.hpp>

#include "platform/camera/replay/ImageHeader.h"
#include "tests/platform/camera/TestPictures.h"

using namespace zentrik::opencv;
using zentrik::testing::JpegClaiming;
using zentrik::testing::WriteBytes;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Text(const char* text)
{
    return Bytes(text, text + std::strlen(text));
}

// `size` bytes of `value`, at most 8, at `at`.
void Put(Bytes& bytes, std::size_t at, std::uint64_t value, int size, bool bigEndian)
{
    if (bytes.size() < at + std::size_t(size)) {
        bytes.resize(at + std::size_t(size));
    }
    for (int i = 0; i < size; ++i) {
        const int shift = 8 * (bigEndian ? size - 1 - i : i);
        bytes[at + std::size_t(i)] = std::uint8_t(value >> shift);
    }
}

// A TIFF whose first directory gives width and height, as SHORT or LONG.
Bytes Tiff(bool bigEndian, bool bigTiff, std::uint32_t width, std::uint32_t height, int type)
{
    Bytes tiff = Text(bigEndian ? "MM" : "II");
    Put(tiff, 2, bigTiff ? 43 : 42, 2, bigEndian);
    const std::size_t directory = 16;
    if (bigTiff) {
        Put(tiff, 4, 8, 2, bigEndian);
        Put(tiff, 6, 0, 2, bigEndian);
        Put(tiff, 8, directory, 8, bigEndian);
    } else {
        Put(tiff, 4, directory, 4, bigEndian);
    }
    const std::size_t entrySize = bigTiff ? 20 : 12;
    Put(tiff, directory, 3, bigTiff ? 8 : 2, bigEndian);
    const std::size_t first = directory + (bigTiff ? 8 : 2);
    const std::uint32_t tags[3][2] = {{254, 0}, {256, width}, {257, height}};
    for (int i = 0; i < 3; ++i) {
        const std::size_t entry = first + std::size_t(i) * entrySize;
        Put(tiff, entry, tags[i][0], 2, bigEndian);
        Put(tiff, entry + 2, std::uint64_t(type), 2, bigEndian);
        Put(tiff, entry + 4, 1, bigTiff ? 8 : 4, bigEndian);
        Put(tiff, entry + (bigTiff ? 12 : 8), tags[i][1], type == 3 ? 2 : 4, bigEndian);
    }
    Put(tiff, first + 3 * entrySize + (bigTiff ? 8 : 4) - 1, 0, 1, bigEndian);
    return tiff;
}

Bytes Png(std::uint32_t width, std::uint32_t height)
{
    Bytes png = Text("\x89PNG\r\n\x1a\n");
    Put(png, 8, 13, 4, true);
    png.insert(png.end(), {'I', 'H', 'D', 'R'});
    Put(png, 16, width, 4, true);
    Put(png, 20, height, 4, true);
    Put(png, 24, 0x08020000, 4, true);  // 8 bits, RGB; the CRC is not looked at
    return png;
}

Bytes Bmp(std::int32_t width, std::int32_t height, bool os2)
{
    Bytes bmp = Text("BM");
    bmp.resize(14);  // file size and offsets, unread
    Put(bmp, 14, os2 ? 12 : 40, 4, false);
    Put(bmp, 18, std::uint32_t(width), os2 ? 2 : 4, false);
    Put(bmp, os2 ? 20 : 22, std::uint32_t(height), os2 ? 2 : 4, false);
    Put(bmp, os2 ? 24 : 26, 1, 2, false);
    return bmp;
}

Bytes WebpExtended(std::uint32_t width, std::uint32_t height)
{
    Bytes webp = Text("RIFF");
    Put(webp, 4, 22, 4, false);
    webp.insert(webp.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', 'X'});
    Put(webp, 16, 10, 4, false);
    Put(webp, 20, 0, 4, false);
    Put(webp, 24, width - 1, 3, false);
    Put(webp, 27, height - 1, 3, false);
    return webp;
}

Bytes Jpeg2000Codestream(std::uint32_t width, std::uint32_t height)
{
    Bytes j2k{0xFF, 0x4F, 0xFF, 0x51};
    Put(j2k, 4, 41, 2, true);
    Put(j2k, 6, 0, 2, true);
    Put(j2k, 8, width + 5, 4, true);
    Put(j2k, 12, height + 7, 4, true);
    Put(j2k, 16, 5, 4, true);
    Put(j2k, 20, 7, 4, true);
    j2k.resize(40);  // the rest of the segment, unread
    return j2k;
}

}  // namespace

class ImageHeaderTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    int files_ = 0;

    QString write(const Bytes& bytes)
    {
        const QString path = dir_.filePath(QString("file%1").arg(files_++));
        WriteBytes(path, bytes);
        return path;
    }

private slots:
    void every_format_states_the_size_opencv_wrote_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("format");
        const int colour = CV_8UC3;
        const int grey = CV_8UC1;
        const int real = CV_32FC3;
        QTest::newRow("PNG") << ".png" << colour << "PNG";
        QTest::newRow("16-bit PNG") << ".png" << int(CV_16UC3) << "PNG";
        QTest::newRow("JPEG") << ".jpg" << colour << "JPEG";
        QTest::newRow("BMP") << ".bmp" << colour << "BMP";
        QTest::newRow("TIFF") << ".tiff" << colour << "TIFF";
        QTest::newRow("float TIFF") << ".tiff" << real << "TIFF";
        QTest::newRow("WebP") << ".webp" << colour << "WebP";
        QTest::newRow("PPM") << ".ppm" << colour << "PNM";
        QTest::newRow("PGM") << ".pgm" << grey << "PNM";
        QTest::newRow("PBM") << ".pbm" << grey << "PNM";
        QTest::newRow("PAM") << ".pam" << colour << "PAM";
        QTest::newRow("PFM") << ".pfm" << real << "PFM";
        QTest::newRow("Sun raster") << ".sr" << colour << "Sun raster";
        QTest::newRow("Radiance HDR") << ".hdr" << real << "Radiance HDR";
        QTest::newRow("JPEG 2000") << ".jp2" << colour << "JPEG 2000";
    }

    void every_format_states_the_size_opencv_wrote()
    {
        QFETCH(QString, extension);
        QFETCH(int, type);
        QFETCH(QString, format);
        // Odd sizes, not equal: a swap or an off-by-one shows. Large enough
        // for JPEG 2000's levels of resolution.
        const cv::Mat image(77, 101, type, cv::Scalar::all(type == CV_32FC3 ? 0.5 : 100));
        const QString path = dir_.filePath(QString("image%1%2").arg(files_++).arg(extension));
        QVERIFY(cv::imwrite(path.toStdString(), image));
        const auto header = ReadImageHeader(path.toStdString());
        QVERIFY(header.has_value());
        QCOMPARE(QString(header->format), format);
        QCOMPARE(header->width, 101);
        QCOMPARE(header->height, 77);
    }

    void layouts_opencv_does_not_write_state_their_size_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("width");
        QTest::addColumn<qint64>("height");
        const auto row = [](const char* name, const Bytes& bytes, qint64 width, qint64 height) {
            QTest::newRow(name) << QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                              qsizetype(bytes.size()))
                                << width << height;
        };
        row("big-endian TIFF, SHORT sizes", Tiff(true, false, 37, 23, 3), 37, 23);
        row("little-endian TIFF, LONG sizes", Tiff(false, false, 70000, 23, 4), 70000, 23);
        row("BigTIFF", Tiff(false, true, 37, 23, 4), 37, 23);
        row("BMP stored top-down", Bmp(37, -23, false), 37, 23);
        row("OS/2 BMP", Bmp(37, 23, true), 37, 23);
        row("extended WebP", WebpExtended(37, 23), 37, 23);
        row("PNM with a comment", Text("P6\n# made by hand\n37 23\n255\n"), 37, 23);
        row("JPEG 2000 codestream, image offsets", Jpeg2000Codestream(37, 23), 37, 23);
        row("Radiance HDR, columns first",
            Text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n+X 37 -Y 23\n"), 37, 23);
    }

    void layouts_opencv_does_not_write_state_their_size()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, width);
        QFETCH(qint64, height);
        const auto header = ReadImageHeader(write(Bytes(bytes.begin(), bytes.end())).toStdString());
        QVERIFY(header.has_value());
        QCOMPARE(header->width, width);
        QCOMPARE(header->height, height);
    }

    void a_few_bytes_claiming_a_huge_picture_state_that_size_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const auto row = [](const char* name, const Bytes& bytes) {
            QTest::newRow(name) << QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                              qsizetype(bytes.size()));
        };
        row("JPEG", JpegClaiming(30000, 30000));
        row("PNG", Png(30000, 30000));
        row("BMP", Bmp(30000, 30000, false));
        row("TIFF", Tiff(false, false, 30000, 30000, 4));
        row("WebP", WebpExtended(30000, 30000));
        row("PPM", Text("P6 30000 30000 255\n"));
        row("JPEG 2000", Jpeg2000Codestream(30000, 30000));
    }

    void a_few_bytes_claiming_a_huge_picture_state_that_size()
    {
        QFETCH(QByteArray, bytes);
        const auto header = ReadImageHeader(write(Bytes(bytes.begin(), bytes.end())).toStdString());
        QVERIFY(header.has_value());
        QCOMPARE(header->width, 30000);
        QCOMPARE(header->height, 30000);
    }

    void cut_short_or_unknown_files_state_nothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const auto row = [](const char* name, const Bytes& bytes) {
            QTest::newRow(name) << QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                              qsizetype(bytes.size()));
        };
        row("empty", {});
        row("text", Text("frame 3 went missing\n"));
        row("GIF", Text("GIF89a\x25\x00\x17\x00"));
        const Bytes png = Png(37, 23);
        row("PNG cut inside its header", Bytes(png.begin(), png.begin() + 19));
        const Bytes jpeg = JpegClaiming(37, 23);
        row("JPEG cut before its frame header", Bytes(jpeg.begin(), jpeg.begin() + 30));
        row("JPEG whose data starts before any frame header", {0xFF, 0xD8, 0xFF, 0xDA, 0, 2});
        row("PNM without its height", Text("P6 37"));
        row("TIFF whose directory lies past its end", Bytes{'I', 'I', 42, 0, 0xFF, 0xFF, 0, 0});
    }

    void cut_short_or_unknown_files_state_nothing()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(!ReadImageHeader(write(Bytes(bytes.begin(), bytes.end())).toStdString()));
    }

    void a_missing_file_states_nothing()
    {
        QVERIFY(!ReadImageHeader(dir_.filePath("absent.png").toStdString()));
    }
};

QTEST_GUILESS_MAIN(ImageHeaderTest)
#include "tst_image_header.moc"
