// ScanFrame: where each pixel is drawn, how many pixels a buffer size gives,
// which grid cell a match counts in, the tolerance test, the means, and the
// frames outside the usual format that must neither crash nor stray outside
// the buffer or the grid.

#include <QtTest>
#include <numeric>

#include "tests/support/BmpFrame.h"
#include "tests/support/RecordingWindow.h"
#include "tracking/CycleErrors.h"
#include "tracking/modImageProcess.h"

using namespace zentrik;
using namespace zentrik::testing;
using modImageProcess::ScanFrame;

namespace {

constexpr Rgb kBackground{1, 2, 3};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kTarget{200, 100, 50};

// A buffer of `size` + 1 bytes whose pixel p (from 1) has red p % 256,
// green p / 256 % 256 and blue 7: every pixel tells where it came from.
std::vector<std::uint8_t> NumberedPixels(std::int32_t size)
{
    std::vector<std::uint8_t> buffer(std::size_t(size) + 1, 0);
    for (std::int64_t p = 1; 54 + 3 * p <= size; ++p) {
        const std::size_t k = std::size_t(54 + 3 * (p - 1));
        buffer[k] = 7;
        buffer[k + 1] = std::uint8_t(p / 256);
        buffer[k + 2] = std::uint8_t(p % 256);
    }
    return buffer;
}

std::int64_t GridTotal(const VoteGrid& grid)
{
    std::int64_t total = 0;
    for (const auto& column : grid.cells) {
        total = std::accumulate(column.begin(), column.end(), total);
    }
    return total;
}

struct Scan {
    RecordingWindow window;
    VoteGrid grid;
    double red = 0, green = 0, blue = 0;
    std::int64_t matches = 0;

    // Surfaces a row taller and wider than the frame, so that y = 120 shows.
    Scan()
    {
        window.frame = PictureSurface(161, 122, kBackground);
        window.matches = window.frame;
    }

    void run(const std::vector<std::uint8_t>& buffer, std::int32_t size)
    {
        matches =
            ScanFrame(window.frame, window.matches, buffer, size, grid, red, green, blue, window);
    }
};

}  // namespace

class ScanFrameTest : public QObject {
    Q_OBJECT

private slots:
    void pixels_land_bottom_row_first_from_y_120_down_to_1_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("pixel");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::newRow("first pixel at the bottom left") << 57654 << 1 << 0 << 120;
        QTest::newRow("end of the first row") << 57654 << 160 << 159 << 120;
        QTest::newRow("second row starts one up") << 57654 << 161 << 0 << 119;
        QTest::newRow("last pixel at the top right") << 57654 << 19200 << 159 << 1;
        QTest::newRow("a 19,201st pixel lands at y = 0") << 57656 << 19201 << 0 << 0;
    }
    void pixels_land_bottom_row_first_from_y_120_down_to_1()
    {
        QFETCH(int, size);
        QFETCH(int, pixel);
        QFETCH(int, x);
        QFETCH(int, y);
        Scan scan;
        scan.run(NumberedPixels(size), size);
        // The 19,201st pixel takes its red from the spare byte past the image.
        const int red = pixel > 19200 ? 0 : pixel % 256;
        const int green = pixel > 19200 ? 0 : pixel / 256 % 256;
        const int blue = pixel > 19200 ? 0 : 7;
        QCOMPARE(scan.window.frame.colourAt(x, y), red + 256 * green + 65536 * blue);
    }

    void row_zero_is_never_drawn_for_a_full_frame()
    {
        Scan scan;
        scan.run(NumberedPixels(57654), 57654);
        for (int x = 0; x < 160; ++x) {
            QCOMPARE(scan.window.frame.colourAt(x, 0), kBackground.packed());
        }
    }

    void buffer_size_gives_the_pixel_count_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<qint64>("pixels");
        QTest::newRow("160 x 120") << 57654 << qint64(19200);
        QTest::newRow("remainder 1 rounds down") << 57655 << qint64(19200);
        QTest::newRow("remainder 2 rounds up") << 57656 << qint64(19201);
        QTest::newRow("56 bytes give one pixel") << 56 << qint64(1);
        QTest::newRow("55 bytes give none") << 55 << qint64(0);
        QTest::newRow("header only") << 54 << qint64(0);
        QTest::newRow("empty") << 0 << qint64(0);
        QTest::newRow("negative") << -7 << qint64(0);
    }
    void buffer_size_gives_the_pixel_count()
    {
        QFETCH(int, size);
        QFETCH(qint64, pixels);
        Scan scan;
        scan.window.setTarget("0", "0", "0", "255");  // everything matches
        scan.run(std::vector<std::uint8_t>(std::size_t(std::max(size, 0)) + 1, 0), size);
        QCOMPARE(scan.matches, pixels);
        QCOMPARE(GridTotal(scan.grid), pixels);
        if (pixels == 0) {
            QCOMPARE(scan.red, 0.0);
            QCOMPARE(scan.window.frame.colourAt(0, 120), kBackground.packed());
        }
    }

    void reads_stop_at_the_end_of_a_buffer_shorter_than_its_size()
    {
        Scan scan;
        scan.window.setTarget("0", "0", "0", "255");
        scan.run(std::vector<std::uint8_t>(1000, 0), 57654);
        QCOMPARE(scan.matches, qint64((1000 - 54) / 3));
    }

    void frames_beyond_120_rows_and_32767_pixels_vote_only_inside_the_grid()
    {
        // 375 rows of 160: y runs from 120 down to -254. Rows y = 0 to -3
        // still round to grid row 0; from y = -4 on they lie outside it.
        const std::int32_t size = 54 + 3 * 60000;
        Scan scan;
        scan.window.setTarget("0", "0", "0", "255");
        scan.run(std::vector<std::uint8_t>(std::size_t(size) + 1, 0), size);
        QCOMPARE(scan.matches, qint64(60000));
        QCOMPARE(GridTotal(scan.grid), qint64(124 * 160));
        QCOMPARE(scan.window.frame.colourAt(0, 0), 0);
    }

    void target_and_tolerance_beyond_32_bits_do_not_wrap_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("tolerance");
        QTest::addColumn<qint64>("matches");
        QTest::newRow("upper bound past 2^31 lets all through") << "2147483647"
                                                                << "2147483647" << qint64(19200);
        QTest::newRow("lower bound below -2^31 lets none through") << "-2147483648"
                                                                   << "2147483647" << qint64(0);
    }
    void target_and_tolerance_beyond_32_bits_do_not_wrap()
    {
        QFETCH(QString, target);
        QFETCH(QString, tolerance);
        QFETCH(qint64, matches);
        Scan scan;
        scan.window.setTarget(target.toStdString(), "0", "0", tolerance.toStdString());
        scan.run(MakeUniformFrame({128, 0, 0}), 57654);
        QCOMPARE(scan.matches, matches);
    }

    void a_match_counts_in_its_rounded_grid_cell_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("imageRow");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("gridRow");
        // Columns: x / 10 rounded half to even.
        QTest::newRow("x 5 -> column 0") << 5 << 60 << 0 << 9;
        QTest::newRow("x 6 -> column 1") << 6 << 60 << 1 << 9;
        QTest::newRow("x 14 -> column 1") << 14 << 60 << 1 << 9;
        QTest::newRow("x 15 -> column 2") << 15 << 60 << 2 << 9;
        QTest::newRow("x 25 -> column 2") << 25 << 60 << 2 << 9;
        QTest::newRow("x 26 -> column 3") << 26 << 60 << 3 << 9;
        QTest::newRow("x 75 -> column 8") << 75 << 60 << 8 << 9;
        QTest::newRow("x 85 -> column 8") << 85 << 60 << 8 << 9;
        QTest::newRow("x 86 -> column 9") << 86 << 60 << 9 << 9;
        QTest::newRow("x 155 -> column 16") << 155 << 60 << 16 << 9;
        QTest::newRow("x 159 -> column 16") << 159 << 60 << 16 << 9;
        // Rows: the drawn y (image row + 1) / 7, rounded.
        QTest::newRow("top row, y 1 -> row 0") << 80 << 0 << 8 << 0;
        QTest::newRow("y 3 -> row 0") << 80 << 2 << 8 << 0;
        QTest::newRow("y 4 -> row 1") << 80 << 3 << 8 << 1;
        QTest::newRow("y 10 -> row 1") << 80 << 9 << 8 << 1;
        QTest::newRow("y 11 -> row 2") << 80 << 10 << 8 << 2;
        QTest::newRow("y 116 -> row 17") << 80 << 115 << 8 << 17;
        QTest::newRow("bottom row, y 120 -> row 17") << 80 << 119 << 8 << 17;
    }
    void a_match_counts_in_its_rounded_grid_cell()
    {
        QFETCH(int, x);
        QFETCH(int, imageRow);
        QFETCH(int, column);
        QFETCH(int, gridRow);
        Scan scan;
        scan.window.setTarget("200", "100", "50", "0");
        scan.run(MakeBmpFrame(160, 120,
                              [&](int px, int row) {
                                  return px == x && row == imageRow ? kTarget : kBlack;
                              }),
                 57654);
        QCOMPARE(scan.matches, qint64(1));
        QCOMPARE(scan.grid(column, gridRow), 1);
        QCOMPARE(GridTotal(scan.grid), qint64(1));
        QCOMPARE(scan.window.matches.colourAt(x, imageRow + 1), kMatchMark.packed());
        QCOMPARE(scan.window.matches.colourAt(x + 1, imageRow + 1), kBackground.packed());
    }

    void tolerance_bounds_are_inclusive_per_channel_data()
    {
        QTest::addColumn<QString>("tolerance");
        QTest::addColumn<int>("red");
        QTest::addColumn<int>("green");
        QTest::addColumn<int>("blue");
        QTest::addColumn<bool>("matches");
        QTest::newRow("red at the lower bound") << "15" << 240 << 15 << 15 << true;
        QTest::newRow("red below it") << "15" << 239 << 0 << 0 << false;
        QTest::newRow("green above its bound") << "15" << 255 << 16 << 0 << false;
        QTest::newRow("blue above its bound") << "15" << 255 << 0 << 16 << false;
        QTest::newRow("tolerance 0, equal") << "0" << 255 << 0 << 0 << true;
        QTest::newRow("tolerance 0, one off") << "0" << 254 << 0 << 0 << false;
        QTest::newRow("negative tolerance, equal") << "-1" << 255 << 0 << 0 << false;
    }
    void tolerance_bounds_are_inclusive_per_channel()
    {
        QFETCH(QString, tolerance);
        QFETCH(int, red);
        QFETCH(int, green);
        QFETCH(int, blue);
        QFETCH(bool, matches);
        Scan scan;
        scan.window.setTarget("255", "0", "0", tolerance.toStdString());
        scan.run(MakeUniformFrame({std::uint8_t(red), std::uint8_t(green), std::uint8_t(blue)}),
                 57654);
        QCOMPARE(scan.matches, matches ? qint64(19200) : qint64(0));
    }

    void means_round_half_to_even_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<double>("mean");
        QTest::newRow("100 and 101 give 100") << 100 << 101 << 100.0;
        QTest::newRow("101 and 102 give 102") << 101 << 102 << 102.0;
        QTest::newRow("100 and 103 give 102") << 100 << 103 << 102.0;
    }
    void means_round_half_to_even()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(double, mean);
        Scan scan;
        scan.window.setTarget("100", "0", "0", "5");
        scan.run(MakeBmpFrame(160, 120,
                              [&](int x, int row) -> Rgb {
                                  if (row == 50 && x == 10)
                                      return {std::uint8_t(first), 0, 0};
                                  if (row == 50 && x == 11)
                                      return {std::uint8_t(second), 0, 0};
                                  return {0, 200, 200};
                              }),
                 57654);
        QCOMPARE(scan.matches, qint64(2));
        QCOMPARE(scan.red, mean);
        QCOMPARE(scan.green, 0.0);
    }

    void no_match_leaves_the_sums_grid_and_match_picture_alone()
    {
        Scan scan;
        scan.window.setTarget("0", "255", "0", "10");
        scan.run(MakeUniformFrame({255, 0, 0}), 57654);
        QCOMPARE(scan.matches, qint64(0));
        QCOMPARE(scan.red + scan.green + scan.blue, 0.0);
        QCOMPARE(GridTotal(scan.grid), qint64(0));
        QCOMPARE(scan.window.matches.colourAt(80, 60), kBackground.packed());
        QCOMPARE(scan.window.frame.colourAt(80, 60), (Rgb{255, 0, 0}.packed()));
    }

    void a_field_that_is_no_number_stops_the_scan_before_it_draws_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty RED") << int(TargetField::RED) << "";
        QTest::newRow("letters in GREEN") << int(TargetField::GREEN) << "abc";
        QTest::newRow("trailing letters in BLUE") << int(TargetField::BLUE) << "12x";
        QTest::newRow("BUF beyond 32 bits") << int(TargetField::BUF) << "2147483648";
    }
    void a_field_that_is_no_number_stops_the_scan_before_it_draws()
    {
        QFETCH(int, field);
        QFETCH(QString, text);
        Scan scan;
        scan.window.setTarget("0", "0", "0", "255");
        scan.window.fields[TargetField(field)] = text.toStdString();
        try {
            scan.run(MakeUniformFrame({9, 9, 9}), 57654);
            QFAIL("no FieldError");
        } catch (const FieldError& error) {
            QVERIFY(QString(error.what()).contains(TargetFieldName(TargetField(field))));
            QVERIFY(QString(error.what()).contains("\"" + text + "\""));
        }
        QCOMPARE(scan.window.frame.colourAt(0, 120), kBackground.packed());
        QCOMPARE(GridTotal(scan.grid), qint64(0));
        QCOMPARE(scan.red, 0.0);
        QVERIFY(scan.window.marked[TargetField(field)]);
        QCOMPARE(std::count_if(scan.window.marked.begin(), scan.window.marked.end(),
                               [](const auto& entry) { return entry.second; }),
                 1L);

        // Mended, the next scan runs and clears the mark.
        scan.window.fields[TargetField(field)] = "9";
        scan.run(MakeUniformFrame({9, 9, 9}), 57654);
        QVERIFY(!scan.window.marked[TargetField(field)]);
        QCOMPARE(scan.matches, qint64(19200));
    }
};

QTEST_APPLESS_MAIN(ScanFrameTest)
#include "tst_scanframe.moc"
