// The scan: where each pixel is drawn, how many pixels a buffer size gives,
// which grid cell a match counts in, the tolerance test, the means, and the
// frames outside the usual format that must neither crash nor stray outside
// the buffer or the grid. ScanPixels takes the target itself; ScanFrame, the
// shell around it, reads the target fields, marks those that hold no number
// and presents the pictures.

#include <QtTest>
#include <limits>
#include <numeric>

#include "tests/support/BmpFrame.h"
#include "tests/support/RecordingWindow.h"
#include "tracking/CycleErrors.h"
#include "tracking/modImageProcess.h"

using namespace zentrik;
using namespace zentrik::testing;
using namespace zentrik::modImageProcess;

namespace {

// Runs synthetic frames through ScanPixels and ScanFrame and compares the outcome with values
// worked out by hand. The ScanPixels tests build a buffer, pass it to a new Scan, which holds both
// pictures, the vote grid, the channel means and the match count, and then read those fields back.
// Because a Scan starts blank for each data row, nothing carries over from one scan to the next.
// The ScanFrame tests go through a RecordingWindow instead, whose text fields supply the target
// and whose marks and present handlers show what the shell did around the scan.
constexpr Rgb kBackground{1, 2, 3};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kTarget{200, 100, 50};
constexpr int kFramePixels = kFrameWidth * kFrameHeight;
// Bounds are target ± tolerance, so 0 ± 255 covers every value a byte can hold and each pixel
// scanned counts as a match.
constexpr ScanTarget kAnything{0, 0, 0, 255};

// A buffer of `size` + 1 bytes whose pixel p (from 1) has red p % 256,
// green p / 256 % 256 and blue 7: every pixel tells where it came from.
std::vector<std::uint8_t> NumberedPixels(std::int32_t size)
{
    std::vector<std::uint8_t> buffer(std::size_t(size) + 1, 0);
    // Writes only pixels that lie wholly within `size`. For kFrameBytes + 2 the loop ends at pixel
    // 19,200, since the next would need one byte more than `size`; its two bytes and the spare one
    // stay zero.
    for (std::int64_t p = 1; kHeaderBytes + 3 * p <= size; ++p) {
        const std::size_t k = std::size_t(kHeaderBytes + 3 * (p - 1));
        // Bytes are stored blue, green, red. Pixel 161 becomes 7, 0, 161 and pixel 19,200 becomes
        // 7, 75, 0, as 19,200 = 75 * 256.
        buffer[k] = 7;
        buffer[k + 1] = std::uint8_t(p / 256);
        buffer[k + 2] = std::uint8_t(p % 256);
    }
    return buffer;
}

// A zeroed buffer as a grab of `size` leaves it: one byte longer.
std::vector<std::uint8_t> Zeroes(std::int32_t size)
{
    // A negative size is raised to 0 before the cast to std::size_t, which would otherwise turn -7
    // into a huge length; such a buffer holds the spare byte alone.
    return std::vector<std::uint8_t>(std::size_t(std::max(size, 0)) + 1, 0);
}

std::int64_t GridTotal(const VoteGrid& grid)
{
    std::int64_t total = 0;
    for (const auto& column : grid.cells) {
        // The running total is the initial value, so std::accumulate adds in its 64-bit type
        // whatever the cells' own type is.
        total = std::accumulate(column.begin(), column.end(), total);
    }
    return total;
}

// One scan with its inputs and results kept together. The means, the count and the grid start at
// zero, so a value still zero after run() shows that the scan added nothing to it. The spare
// column also lets a test look at the neighbour to the right of x = 159.
struct Scan {
    // A row taller and a column wider than the frame, so that y = 120 shows.
    PictureSurface frame{kFrameWidth + 1, kFrameHeight + 2, kBackground};
    // Initialised from `frame`, so it must stay declared after it: members are initialised in the
    // order of their declaration.
    PictureSurface matches = frame;
    VoteGrid grid;
    double red = 0, green = 0, blue = 0;
    std::int64_t matched = 0;

    // Calls ScanPixels directly, with no window and no text fields. `size` is passed apart from
    // the buffer, so that a test can claim more or fewer bytes than the buffer has.
    void run(const std::vector<std::uint8_t>& buffer, std::int32_t size, const ScanTarget& target)
    {
        matched = ScanPixels(buffer, size, target, frame, matches, grid, red, green, blue);
    }
};

}  // namespace

class ScanFrameTest : public QObject {
    Q_OBJECT

private slots:
    // Pixel p lands at x = (p - 1) % 160 and y = 120 - (p - 1) / 160. For p = 161 that is x = 0, y
    // = 119; for p = 19,200 it is x = 159, y = 1.
    void pixels_land_bottom_row_first_from_y_120_down_to_1_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("pixel");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::newRow("first pixel at the bottom left") << kFrameBytes << 1 << 0 << 120;
        QTest::newRow("end of the first row") << kFrameBytes << 160 << 159 << 120;
        QTest::newRow("second row starts one up") << kFrameBytes << 161 << 0 << 119;
        QTest::newRow("last pixel at the top right") << kFrameBytes << kFramePixels << 159 << 1;
        QTest::newRow("a 19,201st pixel lands at y = 0")
            << kFrameBytes + 2 << kFramePixels + 1 << 0 << 0;
    }
    void pixels_land_bottom_row_first_from_y_120_down_to_1()
    {
        QFETCH(int, size);
        QFETCH(int, pixel);
        QFETCH(int, x);
        QFETCH(int, y);
        Scan scan;
        scan.run(NumberedPixels(size), size, kAnything);
        // The 19,201st pixel takes its red from the spare byte past the image.
        const bool spare = pixel > kFramePixels;
        // Repeats the numbering of NumberedPixels, so a pixel drawn from the wrong offset or with
        // its channels swapped shows another colour here.
        const Rgb expected =
            spare ? kBlack : Rgb{std::uint8_t(pixel % 256), std::uint8_t(pixel / 256), 7};
        QCOMPARE(scan.frame.colourAt(x, y), expected.packed());
    }

    // A full frame has 120 rows and fills y = 120 to 1. Row 0 is reached only by a 19,201st pixel,
    // so here it must keep the background.
    void row_zero_is_never_drawn_for_a_full_frame()
    {
        Scan scan;
        scan.run(NumberedPixels(kFrameBytes), kFrameBytes, kAnything);
        for (int x = 0; x < kFrameWidth; ++x) {
            QCOMPARE(scan.frame.colourAt(x, 0), kBackground.packed());
        }
    }

    void buffer_size_gives_the_pixel_count_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<qint64>("pixels");
        QTest::newRow("160 x 120") << kFrameBytes << qint64(kFramePixels);
        QTest::newRow("remainder 1 rounds down") << kFrameBytes + 1 << qint64(kFramePixels);
        // The count is (size - 54) / 3 rounded to the nearest whole number: here 57,602 / 3 =
        // 19,200.67, which gives 19,201. One byte less gives 19,200.33 and so 19,200.
        QTest::newRow("remainder 2 rounds up") << kFrameBytes + 2 << qint64(kFramePixels + 1);
        // Two bytes after the header make 2 / 3 of a pixel, rounded up to one. The spare byte of
        // the buffer supplies its third channel.
        QTest::newRow("56 bytes give one pixel") << kHeaderBytes + 2 << qint64(1);
        QTest::newRow("55 bytes give none") << kHeaderBytes + 1 << qint64(0);
        QTest::newRow("header only") << kHeaderBytes << qint64(0);
        QTest::newRow("empty") << 0 << qint64(0);
        QTest::newRow("negative") << -7 << qint64(0);
    }
    void buffer_size_gives_the_pixel_count()
    {
        QFETCH(int, size);
        QFETCH(qint64, pixels);
        Scan scan;
        scan.run(Zeroes(size), size, kAnything);
        QCOMPARE(scan.matched, pixels);
        QCOMPARE(GridTotal(scan.grid), pixels);
        // With nothing matched the mean must stay 0; a division of 0 by 0 would give NaN and fail
        // the comparison. (0, 120) is where the first pixel would have been drawn.
        if (pixels == 0) {
            QCOMPARE(scan.red, 0.0);
            QCOMPARE(scan.frame.colourAt(0, 120), kBackground.packed());
        }
    }

    void reads_stop_at_the_end_of_a_buffer_shorter_than_its_size()
    {
        Scan scan;
        scan.run(std::vector<std::uint8_t>(1000, 0), kFrameBytes, kAnything);
        // The size claims 19,200 pixels, but the 1,000 bytes hold 946 after the header, which is
        // 315 whole pixels and one byte over. Unlike the count taken from the size, this one
        // doesn't round up: a pixel must have all its bytes in the buffer.
        QCOMPARE(scan.matched, qint64((1000 - kHeaderBytes) / 3));
    }

    void frames_beyond_120_rows_and_32767_pixels_vote_only_inside_the_grid()
    {
        // 375 rows of 160: y runs from 120 down to -254. Rows y = 0 to -3
        // still round to grid row 0; from y = -4 on they lie outside it.
        const std::int32_t size = kHeaderBytes + 3 * 60000;
        Scan scan;
        scan.run(Zeroes(size), size, kAnything);
        // Every pixel counts as a match, also those whose row lies outside the picture and the
        // grid. The count also passes 32,767, the largest 16-bit signed value.
        QCOMPARE(scan.matched, qint64(60000));
        // Rows y = 120 down to -3 are 124 rows: -3 / 7 = -0.43 rounds to 0, while -4 / 7 = -0.57
        // rounds to -1. All 160 columns fall inside the grid.
        QCOMPARE(GridTotal(scan.grid), qint64(124 * 160));
        QCOMPARE(scan.frame.colourAt(0, 0), kBlack.packed());
    }

    void target_and_tolerance_beyond_32_bits_do_not_wrap_data()
    {
        constexpr std::int32_t kLargest = std::numeric_limits<std::int32_t>::max();
        constexpr std::int32_t kSmallest = std::numeric_limits<std::int32_t>::min();
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("tolerance");
        QTest::addColumn<qint64>("matches");
        // The bounds are 0 and 2^32 - 2. In 32 bits the upper one would wrap to -2 and no byte
        // could match.
        QTest::newRow("upper bound past 2^31 lets all through")
            << kLargest << kLargest << qint64(kFramePixels);
        // The upper bound is -2^31 + (2^31 - 1) = -1, below every byte value, so red 128 must
        // fail.
        QTest::newRow("lower bound below -2^31 lets none through")
            << kSmallest << kLargest << qint64(0);
    }
    void target_and_tolerance_beyond_32_bits_do_not_wrap()
    {
        QFETCH(int, target);
        QFETCH(int, tolerance);
        QFETCH(qint64, matches);
        Scan scan;
        // Green and blue are 0 against a target of 0, so only the red bounds decide the outcome.
        scan.run(MakeUniformFrame({128, 0, 0}), kFrameBytes, {target, 0, 0, tolerance});
        QCOMPARE(scan.matched, matches);
    }

    // The column rows hold y at 61, as 61 / 7 = 8.71 gives grid row 9; the row rows hold x at 80,
    // which gives column 8. The pairs 15 and 25, and 75 and 85, tell half-to-even from half-up:
    // 2.5 goes to 2 and 8.5 to 8.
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
        // Rows have no ties, because y / 7 is never exactly a half for a whole y. The step falls
        // between 3 / 7 = 0.43 and 4 / 7 = 0.57.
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
        // A single pixel of the target colour on black, scanned at tolerance 0, so the one vote
        // can only come from that pixel. `row` counts from the top of the image, and image row 0
        // is drawn at y = 1.
        scan.run(MakeFrame([&](int px, int row) {
                     return px == x && row == imageRow ? kTarget : kBlack;
                 }),
                 kFrameBytes, {kTarget.red, kTarget.green, kTarget.blue, 0});
        QCOMPARE(scan.matched, qint64(1));
        QCOMPARE(scan.grid(column, gridRow), 1);
        // Together with the cell checked above, a total of 1 means that no other cell got a vote.
        QCOMPARE(GridTotal(scan.grid), qint64(1));
        QCOMPARE(scan.matches.colourAt(x, imageRow + 1), kMatchMark.packed());
        // The neighbour must stay unmarked. For x = 159 this reads column 160, which exists only
        // because the pictures are one column wider than the frame.
        QCOMPARE(scan.matches.colourAt(x + 1, imageRow + 1), kBackground.packed());
    }

    // The target is 255, 0, 0. At tolerance 15 red may run from 240 and green and blue up to 15,
    // so each failing row puts one channel a single step outside while the other two stay within.
    void tolerance_bounds_are_inclusive_per_channel_data()
    {
        QTest::addColumn<int>("tolerance");
        QTest::addColumn<int>("red");
        QTest::addColumn<int>("green");
        QTest::addColumn<int>("blue");
        QTest::addColumn<bool>("matches");
        QTest::newRow("red at the lower bound") << 15 << 240 << 15 << 15 << true;
        QTest::newRow("red below it") << 15 << 239 << 0 << 0 << false;
        QTest::newRow("green above its bound") << 15 << 255 << 16 << 0 << false;
        QTest::newRow("blue above its bound") << 15 << 255 << 0 << 16 << false;
        QTest::newRow("tolerance 0, equal") << 0 << 255 << 0 << 0 << true;
        QTest::newRow("tolerance 0, one off") << 0 << 254 << 0 << 0 << false;
        // Tolerance -1 gives a lower bound of 256 and an upper bound of 254, a range that holds
        // nothing, so even the exact colour fails.
        QTest::newRow("negative tolerance, equal") << -1 << 255 << 0 << 0 << false;
    }
    void tolerance_bounds_are_inclusive_per_channel()
    {
        QFETCH(int, tolerance);
        QFETCH(int, red);
        QFETCH(int, green);
        QFETCH(int, blue);
        QFETCH(bool, matches);
        Scan scan;
        // All pixels share one colour, so the count is either the whole frame or zero.
        scan.run(MakeUniformFrame({std::uint8_t(red), std::uint8_t(green), std::uint8_t(blue)}),
                 kFrameBytes, {255, 0, 0, tolerance});
        QCOMPARE(scan.matched, matches ? qint64(kFramePixels) : qint64(0));
    }

    // 100.5 going to 100 rules out rounding half up, and 101.5 going to 102 rules out cutting the
    // fraction off.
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
        // Two pixels match, with reds inside 95 to 105. The rest have red 0 and blue 200 and fail,
        // so they can't shift the mean.
        scan.run(MakeFrame([&](int x, int row) -> Rgb {
                     if (row == 50 && x == 10)
                         return {std::uint8_t(first), 0, 0};
                     if (row == 50 && x == 11)
                         return {std::uint8_t(second), 0, 0};
                     return {0, 200, 200};
                 }),
                 kFrameBytes, {100, 0, 0, 5});
        QCOMPARE(scan.matched, qint64(2));
        QCOMPARE(scan.red, mean);
        QCOMPARE(scan.green, 0.0);
    }

    // The frame picture is drawn whether or not a pixel matches; only the match marks, the votes
    // and the means depend on a match.
    void no_match_leaves_the_sums_grid_and_match_picture_alone()
    {
        constexpr Rgb kRed{255, 0, 0};
        Scan scan;
        scan.run(MakeUniformFrame(kRed), kFrameBytes, {0, 255, 0, 10});
        QCOMPARE(scan.matched, qint64(0));
        QCOMPARE(scan.red + scan.green + scan.blue, 0.0);
        QCOMPARE(GridTotal(scan.grid), qint64(0));
        QCOMPARE(scan.matches.colourAt(80, 60), kBackground.packed());
        QCOMPARE(scan.frame.colourAt(80, 60), kRed.packed());
    }

    // ScanFrame, the shell.

    void a_field_that_is_no_number_stops_the_scan_before_it_draws_data()
    {
        using Fields = QList<int>;  // the fields given no number
        QTest::addColumn<Fields>("bad");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty RED") << Fields{int(TargetField::RED)} << "";
        QTest::newRow("letters in GREEN") << Fields{int(TargetField::GREEN)} << "abc";
        QTest::newRow("trailing letters in BLUE") << Fields{int(TargetField::BLUE)} << "12x";
        // 2147483648 is 2^31, one more than the largest 32-bit signed value, so it counts as no
        // number although it is all digits.
        QTest::newRow("BUF beyond 32 bits") << Fields{int(TargetField::BUF)} << "2147483648";
        QTest::newRow("RED and BUF at once")
            << Fields{int(TargetField::RED), int(TargetField::BUF)} << "x";
    }
    // The other fields hold a target that accepts any pixel, so a scan that ran in spite of the
    // bad field would leave votes behind.
    void a_field_that_is_no_number_stops_the_scan_before_it_draws()
    {
        using Fields = QList<int>;
        QFETCH(Fields, bad);
        QFETCH(QString, text);
        RecordingWindow window;
        window.setTarget("0", "0", "0", "255");
        for (const int field : bad) {
            window.fields[TargetField(field)] = text.toStdString();
        }
        VoteGrid grid;
        double red = 0, green = 0, blue = 0;
        const auto frame = MakeUniformFrame({9, 9, 9});
        // Captures by reference, so the second call below reads the mended fields while using the
        // same grid, sums and pictures.
        auto scan = [&] {
            return ScanFrame(window.frame, window.matches, frame, kFrameBytes, grid, red, green,
                             blue, window);
        };
        try {
            scan();
            QFAIL("no FieldError");
        } catch (const FieldError& error) {
            // One error has to name every bad field, not just the first one found, and quote the
            // text it held.
            for (const int field : bad) {
                QVERIFY(QString(error.what()).contains(TargetFieldName(TargetField(field))));
            }
            QVERIFY(QString(error.what()).contains("\"" + text + "\""));
        }
        QCOMPARE(window.frame.colourAt(0, 119), window.frame.background().packed());
        QCOMPARE(GridTotal(grid), qint64(0));
        QCOMPARE(red, 0.0);
        for (const TargetField field :
             {TargetField::RED, TargetField::GREEN, TargetField::BLUE, TargetField::BUF}) {
            // Presence is checked before the value, because indexing a map adds a missing key as
            // false and a field never reported would pass as unmarked.
            QVERIFY(window.marked.contains(field));
            QCOMPARE(window.marked[field], bad.contains(int(field)));
        }

        // Mended, the next scan runs and clears the marks.
        window.setTarget("9", "9", "9", "0");
        // The frame is 9, 9, 9 throughout, so tolerance 0 around that colour matches all 19,200
        // pixels.
        QCOMPARE(scan(), qint64(kFramePixels));
        for (const auto& [field, marked] : window.marked) {
            QVERIFY2(!marked, TargetFieldName(field));
        }
    }

    void scan_frame_reads_the_fields_and_presents_the_finished_pictures()
    {
        RecordingWindow window;
        window.setTarget("200", "100", "50", "0");
        // Whatever the viewer is shown when a picture is presented.
        std::int32_t framePresented = -1, matchesPresented = -1;
        // The handlers read (159, 1), where the last pixel of a full frame lands, at the moment of
        // presenting. A picture presented before the scan had finished would show another colour
        // there, and one never presented leaves the -1.
        window.frame.setPresentHandler([&] { framePresented = window.frame.colourAt(159, 1); });
        window.matches.setPresentHandler(
            [&] { matchesPresented = window.matches.colourAt(159, 1); });
        VoteGrid grid;
        double red = 0, green = 0, blue = 0;
        const auto frame = MakeUniformFrame(kTarget);
        QCOMPARE(ScanFrame(window.frame, window.matches, frame, kFrameBytes, grid, red, green, blue,
                           window),
                 qint64(kFramePixels));
        QCOMPARE(framePresented, kTarget.packed());
        QCOMPARE(matchesPresented, kMatchMark.packed());
        // The mean of a uniform frame is its own colour. The extra parentheses keep the commas
        // inside the braces from splitting the macro's arguments.
        QCOMPARE((Rgb{std::uint8_t(red), std::uint8_t(green), std::uint8_t(blue)}), kTarget);
    }
};

QTEST_APPLESS_MAIN(ScanFrameTest)
#include "tst_scanframe.moc"
