// ScanPixels against the plain reading of its rules (tests/support/
// ScanReference), on random frames, targets and picture sizes, one scan after
// another on the same pictures: whatever shortcuts the scan and the pictures'
// clearing take, every drawn point, match mark, grid cell and mean must come
// out the same. CTest runs it again on the narrower vector paths.

#include <QtTest>
#include <random>

#include "tests/support/ScanReference.h"
#include "tracking/modImageProcess.h"

using namespace zentrik;
using namespace zentrik::testing;
using namespace zentrik::modImageProcess;

class ScanReferenceTest : public QObject {
    Q_OBJECT

private slots:
    void the_scan_agrees_with_the_rules_pixel_by_pixel_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("size");
        QTest::newRow("the usual pictures") << kFrameWidth << kFrameHeight << kFrameBytes;
        QTest::newRow("pictures showing y = 0 to 121")
            << kFrameWidth + 1 << kFrameHeight + 2 << kFrameBytes + 2;
        QTest::newRow("narrow, short pictures") << 100 << 50 << kFrameBytes;
        QTest::newRow("a frame cut mid-row")
            << kFrameWidth << kFrameHeight << kHeaderBytes + 3 * 1000;
        QTest::newRow("a frame of 130 rows")
            << kFrameWidth << kFrameHeight << kHeaderBytes + 3 * kFrameWidth * 130;
    }
    void the_scan_agrees_with_the_rules_pixel_by_pixel()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, size);
        std::mt19937 random(std::uint32_t(size + width));
        // The same pictures from round to round, cleared in between as the
        // cycle clears them, so that each scan draws over the last one's
        // cleared marks; every fifth round draws over them uncleared.
        const Rgb background{7, 7, 7};
        PictureSurface frame(width, height, background);
        PictureSurface matches(width, height, background);
        for (int round = 0; round < 40; ++round) {
            if (round % 5 != 4) {
                frame.clear();
                matches.clear();
            }
            // Frames of a few colours, so that matches come in runs as well as
            // alone, and targets reaching past 0 and 255.
            std::uniform_int_distribution<int> anyByte(0, 255);
            const std::uint8_t palette[4] = {std::uint8_t(anyByte(random)), 0, 255,
                                             std::uint8_t(anyByte(random))};
            std::vector<std::uint8_t> buffer(std::size_t(size) + 1);
            const bool plain = round % 3 == 0;
            for (std::size_t i = kHeaderBytes; i + 1 < buffer.size(); ++i) {
                buffer[i] = plain ? palette[(i / 48) % 4] : std::uint8_t(anyByte(random));
            }
            std::uniform_int_distribution<int> anyTarget(-40, 300);
            std::uniform_int_distribution<int> anyTolerance(-5, 140);
            const int red = anyTarget(random), green = anyTarget(random), blue = anyTarget(random);
            const int tolerance = round == 1 ? 255 : anyTolerance(random);
            const ScanTarget target{red, green, blue, tolerance};

            const ScanExpectation expected = ExpectScan(buffer, size, target, frame, matches);
            VoteGrid grid;
            double meanRed = 0, meanGreen = 0, meanBlue = 0;
            const std::int64_t count = ScanPixels(buffer, size, target, frame, matches, grid,
                                                  meanRed, meanGreen, meanBlue);

            const std::string differences =
                CompareScan(expected, count, grid, meanRed, meanGreen, meanBlue, frame, matches);
            const QByteArray where = QString("round %1: target %2,%3,%4 tolerance %5: %6")
                                         .arg(round)
                                         .arg(red)
                                         .arg(green)
                                         .arg(blue)
                                         .arg(tolerance)
                                         .arg(QString::fromStdString(differences))
                                         .toLatin1();
            QVERIFY2(differences.empty(), where);
        }
    }
};

QTEST_APPLESS_MAIN(ScanReferenceTest)
#include "tst_scan_reference.moc"
