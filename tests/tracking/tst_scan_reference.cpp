// ScanFrame against a pixel-by-pixel reading of its rules, on random frames,
// targets and picture sizes: whatever shortcuts the scan takes, every drawn
// point, match mark, grid cell and mean must come out the same.

#include <QtTest>
#include <cmath>
#include <random>

#include "tests/support/RecordingWindow.h"
#include "tracking/modImageProcess.h"

using namespace zentrik;
using namespace zentrik::testing;

namespace {

struct Outcome {
    PictureSurface frame, matches;
    VoteGrid grid;
    double red = 0, green = 0, blue = 0;
    std::int64_t count = 0;
};

int Round(double value)
{
    return int(std::nearbyint(value));
}

// The rules, one pixel at a time: draw, test, count, mark, advance.
void ReferenceScan(const std::vector<std::uint8_t>& buffer, std::int32_t size, std::int64_t red,
                   std::int64_t green, std::int64_t blue, std::int64_t tolerance, Outcome& out)
{
    const std::int64_t pixels = Round((size - 54.0) / 3.0);
    std::int64_t k = 54;
    int x = 0, y = 120;
    double sr = 0, sg = 0, sb = 0;
    for (std::int64_t p = 1; p <= pixels && k + 2 < std::int64_t(buffer.size()); ++p) {
        const int b = buffer[k], g = buffer[k + 1], r = buffer[k + 2];
        out.frame.setPoint(x, y, {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)});
        if (red - tolerance <= r && r <= red + tolerance && green - tolerance <= g &&
            g <= green + tolerance && blue - tolerance <= b && b <= blue + tolerance) {
            sr += r;
            sg += g;
            sb += b;
            ++out.count;
            const int column = Round(x / 10.0), row = Round(y / 7.0);
            if (column >= 0 && column < 19 && row >= 0 && row < 19) {
                ++out.grid(column, row);
            }
            out.matches.setPoint(x, y, kMatchMark);
        }
        k += 3;
        if (p % 160 == 0) {
            x = 0;
            --y;
        } else {
            ++x;
        }
    }
    out.red = out.count ? Round(sr / double(out.count)) : 0;
    out.green = out.count ? Round(sg / double(out.count)) : 0;
    out.blue = out.count ? Round(sb / double(out.count)) : 0;
}

}  // namespace

class ScanReferenceTest : public QObject {
    Q_OBJECT

private slots:
    void the_scan_agrees_with_the_rules_pixel_by_pixel_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("size");
        QTest::newRow("the usual pictures") << 160 << 120 << 57654;
        QTest::newRow("pictures showing y = 0 to 121") << 161 << 122 << 57656;
        QTest::newRow("narrow, short pictures") << 100 << 50 << 57654;
        QTest::newRow("a frame cut mid-row") << 160 << 120 << 54 + 3 * 1000;
        QTest::newRow("a frame of 130 rows") << 160 << 120 << 54 + 3 * 160 * 130;
    }
    void the_scan_agrees_with_the_rules_pixel_by_pixel()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, size);
        std::mt19937 random(std::uint32_t(size + width));
        for (int round = 0; round < 40; ++round) {
            // Frames of a few colours, so that matches come in runs as well as
            // alone, and targets reaching past 0 and 255.
            std::uniform_int_distribution<int> anyByte(0, 255);
            const std::uint8_t palette[4] = {std::uint8_t(anyByte(random)), 0, 255,
                                             std::uint8_t(anyByte(random))};
            std::vector<std::uint8_t> buffer(std::size_t(size) + 1);
            const bool plain = round % 3 == 0;
            for (std::size_t i = 54; i + 1 < buffer.size(); ++i) {
                buffer[i] = plain ? palette[(i / 48) % 4] : std::uint8_t(anyByte(random));
            }
            std::uniform_int_distribution<int> anyTarget(-40, 300);
            std::uniform_int_distribution<int> anyTolerance(-5, 140);
            const int red = anyTarget(random), green = anyTarget(random), blue = anyTarget(random);
            const int tolerance = round == 1 ? 255 : anyTolerance(random);

            RecordingWindow window;
            window.setTarget(std::to_string(red), std::to_string(green), std::to_string(blue),
                             std::to_string(tolerance));
            const Rgb background{7, 7, 7};
            Outcome scan{PictureSurface(width, height, background),
                         PictureSurface(width, height, background),
                         {},
                         0,
                         0,
                         0,
                         0};
            scan.count =
                modImageProcess::ScanFrame(scan.frame, scan.matches, buffer, size, scan.grid,
                                           scan.red, scan.green, scan.blue, window);
            Outcome rules{PictureSurface(width, height, background),
                          PictureSurface(width, height, background),
                          {},
                          0,
                          0,
                          0,
                          0};
            ReferenceScan(buffer, size, red, green, blue, tolerance, rules);

            const QByteArray where = QString("round %1: target %2,%3,%4 tolerance %5")
                                         .arg(round)
                                         .arg(red)
                                         .arg(green)
                                         .arg(blue)
                                         .arg(tolerance)
                                         .toLatin1();
            QVERIFY2(scan.count == rules.count, where);
            QVERIFY2(scan.red == rules.red && scan.green == rules.green && scan.blue == rules.blue,
                     where);
            QVERIFY2(scan.grid.cells == rules.grid.cells, where);
            for (int py = 0; py < height; ++py) {
                for (int px = 0; px < width; ++px) {
                    QVERIFY2(scan.frame.colourAt(px, py) == rules.frame.colourAt(px, py), where);
                    QVERIFY2(scan.matches.colourAt(px, py) == rules.matches.colourAt(px, py),
                             where);
                }
            }
        }
    }
};

QTEST_APPLESS_MAIN(ScanReferenceTest)
#include "tst_scan_reference.moc"
