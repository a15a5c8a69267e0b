// The choice of a webcam's capture mode from what it offers, the size taken
// from a range of sizes, the mode as the user reads it, a 0-255 setting over a
// control's range and an exposure longer than a frame: the rules the device
// tests can only show on vivid's few sets of modes and its 0-255 gain.

#include <linux/videodev2.h>
#include <QtTest>

#include "platform/camera/v4l2/CameraSettings.h"
#include "platform/camera/v4l2/CaptureMode.h"

using zentrik::opencv::CaptureMode;
using zentrik::opencv::ChooseCaptureMode;
using zentrik::opencv::FrameSize;
using zentrik::opencv::FrameSizeRange;
using zentrik::opencv::LongExposureText;
using zentrik::opencv::RankCaptureModes;
using zentrik::opencv::ScaleOntoRange;
using zentrik::opencv::SizeInRange;

// Checks the capture-mode functions on tables of plain values; no test here opens a device. A slot
// ending in _data fills a table, and Qt Test then runs the slot of the same name once per row,
// where QFETCH reads the columns by name. A column's type must be known to Qt's meta-type system,
// hence the declarations for modes, lists, ranges and optionals ahead of the class. Mode builds
// single modes, VividModes a whole device's list, and modes are compared through describe, as
// text.
Q_DECLARE_METATYPE(CaptureMode)
Q_DECLARE_METATYPE(std::vector<CaptureMode>)
Q_DECLARE_METATYPE(std::optional<CaptureMode>)
Q_DECLARE_METATYPE(FrameSizeRange)
Q_DECLARE_METATYPE(std::optional<FrameSize>)

namespace {

// Good for whole and half rates only: another rate is cut when doubled, so 29.97 would turn into
// 2/59, or 29.5 fps. Rows that need 1001/30000 or an unknown 0/0 therefore spell out their
// CaptureMode.
CaptureMode Mode(std::uint32_t format, int width, int height, double fps)
{
    // Whole rates as 1/fps; 12.5 as 2/25, 7.5 as 2/15.
    const bool whole = fps == double(int(fps));
    return {format, width, height, whole ? 1u : 2u, std::uint32_t(whole ? fps : fps * 2)};
}

// vivid's webcam: every format at each size, with each size's fastest rate
// and a slow one, in vivid's order (YUYV first, BGR24 far down).
std::vector<CaptureMode> VividModes()
{
    const struct {
        int width, height;
        double fps;
    } sizes[] = {{320, 180, 60},    {640, 360, 40},  {640, 480, 25},
                 {1280, 720, 12.5}, {1920, 1080, 5}, {3840, 2160, 2}};
    std::vector<CaptureMode> modes;
    for (std::uint32_t format : {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_NV12, V4L2_PIX_FMT_GREY,
                                 V4L2_PIX_FMT_RGB24, V4L2_PIX_FMT_BGR24, V4L2_PIX_FMT_HSV24}) {
        for (const auto& size : sizes) {
            // The slow mode goes in first, so a choice that took the first mode of a size would
            // end at 1 fps. Six formats, six sizes and two rates make 72 modes; BGR24 320x180 at
            // 60 fps is the 50th.
            modes.push_back(Mode(format, size.width, size.height, 1));
            modes.push_back(Mode(format, size.width, size.height, size.fps));
        }
    }
    return modes;
}

}  // namespace

// Keeps no state between slots, so they can run alone or in any order. A table belongs to its slot
// by name alone: rename one without the other and QFETCH finds no column.
class CaptureModeTest : public QObject {
    Q_OBJECT

private slots:
    // Each list is judged for a 160x120 target. Together the rows pin the rules: leave out what
    // cannot be used, keep to the shape of the largest mode, then prefer the higher rate, then the
    // smaller size, then the format.
    void the_mode_chosen_serves_160_by_120_best_data()
    {
        QTest::addColumn<std::vector<CaptureMode>>("offered");
        QTest::addColumn<std::optional<CaptureMode>>("expected");
        const auto mjpeg = V4L2_PIX_FMT_MJPEG, yuyv = V4L2_PIX_FMT_YUYV, bgr = V4L2_PIX_FMT_BGR24,
                   rgb = V4L2_PIX_FMT_RGB24, grey = V4L2_PIX_FMT_GREY, h264 = V4L2_PIX_FMT_H264;

        QTest::newRow("vivid: the fastest 16:9 mode, BGR24 whatever the order")
            << VividModes() << std::optional(Mode(bgr, 320, 180, 60));
        // The largest mode is 16:9, which rules out 640x480. Five 16:9 modes reach 30 fps, from
        // 1920x1080 down to 320x180, and the smallest still covers 160x120.
        QTest::newRow("a UVC webcam: full speed only in MJPEG; the smallest at 30 fps")
            << std::vector{Mode(yuyv, 640, 480, 30),    Mode(yuyv, 1280, 720, 10),
                           Mode(yuyv, 1920, 1080, 5),   Mode(yuyv, 640, 360, 30),
                           Mode(mjpeg, 1920, 1080, 30), Mode(mjpeg, 1280, 720, 30),
                           Mode(mjpeg, 640, 360, 30),   Mode(mjpeg, 320, 180, 30)}
            << std::optional(Mode(mjpeg, 320, 180, 30));
        // 2592x1944 sets the shape to 4:3, so 1280x720 loses despite its 60 fps. Of the three
        // sizes at 30 fps, 80x60 is too small and 160x120, exactly the target, is allowed.
        QTest::newRow("a 4:3 sensor: its faster 16:9 crop is passed over")
            << std::vector{Mode(yuyv, 2592, 1944, 5), Mode(yuyv, 1280, 720, 60),
                           Mode(yuyv, 640, 480, 30), Mode(yuyv, 160, 120, 30),
                           Mode(yuyv, 80, 60, 30)}
            << std::optional(Mode(yuyv, 160, 120, 30));
        // 854/480 is 1.779 against 1.778 for 1920/1080, so shapes have to be compared with some
        // tolerance; an exact test would leave only the 15 fps mode.
        QTest::newRow("854x480 counts as 16:9")
            << std::vector{Mode(yuyv, 1920, 1080, 15), Mode(yuyv, 854, 480, 30)}
            << std::optional(Mode(yuyv, 854, 480, 30));
        // 1001/30000 is 29.97 fps. Rounded to 30 it would tie with 320x240 and win by its smaller
        // size; judged by its denominator alone it would win outright.
        QTest::newRow("a rate is read from its fraction: 30 over 29.97 and 12.5")
            << std::vector{Mode(yuyv, 640, 480, 12.5), Mode(yuyv, 320, 240, 30),
                           CaptureMode{yuyv, 160, 120, 1001, 30000}}
            << std::optional(Mode(yuyv, 320, 240, 30));
        QTest::newRow("same size and rate: RGB24 before YUYV")
            << std::vector{Mode(yuyv, 640, 480, 30), Mode(rgb, 640, 480, 30)}
            << std::optional(Mode(rgb, 640, 480, 30));
        QTest::newRow("same size and rate: MJPEG before grey")
            << std::vector{Mode(grey, 640, 480, 30), Mode(mjpeg, 640, 480, 30)}
            << std::optional(Mode(mjpeg, 640, 480, 30));
        QTest::newRow("a format OpenCV cannot convert is never chosen")
            << std::vector{Mode(h264, 640, 480, 60), Mode(yuyv, 640, 480, 15)}
            << std::optional(Mode(yuyv, 640, 480, 15));
        // An empty result is a valid answer, not an error, and the caller has to allow for it.
        QTest::newRow("nothing as large as 160x120: none, OpenCV's own choice stands")
            << std::vector{Mode(yuyv, 128, 96, 30), Mode(yuyv, 80, 60, 30)}
            << std::optional<CaptureMode>();
        QTest::newRow("nothing offered")
            << std::vector<CaptureMode>{} << std::optional<CaptureMode>();
        // Both are 16:9, so a choice by size alone would take 1280x720. An interval of 0/0 has to
        // rank below even 5 fps.
        QTest::newRow("a rate the driver does not list comes after every known one")
            << std::vector{CaptureMode{yuyv, 1280, 720, 0, 0}, Mode(yuyv, 1920, 1080, 5)}
            << std::optional(Mode(yuyv, 1920, 1080, 5));
        QTest::newRow("a capture card listing no rate at all: still chosen")
            << std::vector{CaptureMode{yuyv, 1280, 720, 0, 0}}
            << std::optional(CaptureMode{yuyv, 1280, 720, 0, 0});
    }

    void the_mode_chosen_serves_160_by_120_best()
    {
        QFETCH(std::vector<CaptureMode>, offered);
        QFETCH(std::optional<CaptureMode>, expected);
        const std::optional<CaptureMode> chosen = ChooseCaptureMode(offered, 160, 120);
        // QCOMPARE leaves the slot when it fails, so past this line either both hold a mode or
        // neither does, and expected can be dereferenced below.
        QCOMPARE(chosen.has_value(), expected.has_value());
        if (chosen) {
            // Compared as text, so a mismatch prints both modes in readable form.
            QCOMPARE(QString::fromStdString(chosen->describe()),
                     QString::fromStdString(expected->describe()));
        }
    }

    void a_mode_that_delivers_nothing_falls_back_on_the_next_best()
    {
        // The webcam's list: the fallbacks go by rate, then size, then format,
        // and never leave the full view or go below 160x120.
        const auto yuyv = V4L2_PIX_FMT_YUYV, mjpeg = V4L2_PIX_FMT_MJPEG;
        // Eight modes go in and five come out: 640x480 is 4:3 where the largest, 1280x720, is
        // 16:9; 160x90 is less than 120 high; and 320x180 YUYV, given twice, must be listed once,
        // or a fallback would try the same mode again.
        const std::vector<CaptureMode> ranked = RankCaptureModes(
            {Mode(yuyv, 640, 360, 30), Mode(mjpeg, 320, 180, 30), Mode(yuyv, 1280, 720, 10),
             Mode(yuyv, 640, 480, 30), Mode(mjpeg, 1280, 720, 30), Mode(yuyv, 160, 90, 30),
             Mode(yuyv, 320, 180, 30), Mode(yuyv, 320, 180, 30)},
            160, 120);
        QStringList order;
        for (const CaptureMode& mode : ranked) {
            order << QString::fromStdString(mode.describe());
        }
        QCOMPARE(order, QStringList({"320x180 YUYV at 30 fps", "320x180 MJPEG at 30 fps",
                                     "640x360 YUYV at 30 fps", "1280x720 MJPEG at 30 fps",
                                     "1280x720 YUYV at 10 fps"}));
    }

    // The expected sizes fit one reckoning: take the lowest height on the steps that is at least
    // 120, multiply it by the shape of the range's largest size, and go down to a step of the
    // width. For hdmi, 120 * 16384 / 8640 = 227.6, and steps of 2 from 16 give 226.
    void a_range_of_sizes_gives_the_current_size_or_the_smallest_full_view_data()
    {
        QTest::addColumn<FrameSizeRange>("range");
        QTest::addColumn<std::optional<FrameSize>>("current");
        QTest::addColumn<std::optional<FrameSize>>("expected");
        const FrameSizeRange hdmi{{16, 16}, {16384, 8640}, {2, 2}};
        const FrameSizeRange sensor{{32, 32}, {2592, 1944}, {1, 1}};
        using Size = std::optional<FrameSize>;

        // The current size wins although its shape, 1.78, is not the 1.90 of the range's largest,
        // and although a smaller size would do.
        QTest::newRow("a capture card: its source's timing")
            << hdmi << Size({1280, 720}) << Size({1280, 720});
        QTest::newRow("a 4:3 sensor's range: 160x120, not its largest")
            << sensor << Size() << Size({160, 120});
        // 1281 - 16 = 1265 is odd, so no number of steps of 2 from the minimum reaches this width.
        QTest::newRow("a current size off the range's steps is passed over")
            << hdmi << Size({1281, 720}) << Size({226, 120});
        QTest::newRow("a current size outside the range is passed over")
            << sensor << Size({3840, 2160}) << Size({160, 120});
        QTest::newRow("the largest's shape on the steps, at least 160x120")
            << hdmi << Size() << Size({226, 120});
        // 48 + 5 * 16 = 128 is the first height to reach 120. The shape of 1920x1088 asks for a
        // width of 225.9, and the step below is 224, whose 1.75 is 0.8% off the largest's 1.765.
        QTest::newRow("steps of 16 from 48: the first within 1% of 16:9")
            << FrameSizeRange{{48, 48}, {1920, 1088}, {16, 16}} << Size() << Size({224, 128});
        QTest::newRow("a range wholly below 160x120")
            << FrameSizeRange{{16, 16}, {128, 96}, {1, 1}} << Size() << Size();
        // 480 * 1920 / 1080 = 853.3, and the step of 8 below it, counted from 640, is 848.
        QTest::newRow("a range starting above 160x120: its smallest of the shape")
            << FrameSizeRange{{640, 480}, {1920, 1080}, {8, 8}} << Size() << Size({848, 480});
        // The step is left out here, so the row also rests on the range's default. 213.3 goes down
        // to 213.
        QTest::newRow("a continuous range (steps of 1)")
            << FrameSizeRange{{1, 1}, {1920, 1080}} << Size() << Size({213, 120});
    }

    void a_range_of_sizes_gives_the_current_size_or_the_smallest_full_view()
    {
        QFETCH(FrameSizeRange, range);
        QFETCH(std::optional<FrameSize>, current);
        QFETCH(std::optional<FrameSize>, expected);
        // The minimum size asked for is the same 160x120 as for the listed modes.
        const std::optional<FrameSize> taken = SizeInRange(range, current, {160, 120});
        QCOMPARE(taken.has_value(), expected.has_value());
        if (taken) {
            QCOMPARE(taken->width, expected->width);
            QCOMPARE(taken->height, expected->height);
        }
    }

    // The rate is the interval turned over, denominator by numerator: 2/25 reads as 12.5 fps.
    // Whole rates show no decimals, and 30000 / 1001 stops at 29.97.
    void a_mode_reads_as_size_format_and_rate_data()
    {
        QTest::addColumn<CaptureMode>("mode");
        QTest::addColumn<QString>("text");
        QTest::newRow("BGR24") << Mode(V4L2_PIX_FMT_BGR24, 320, 180, 60)
                               << "320x180 BGR24 at 60 fps";
        QTest::newRow("half a frame")
            << Mode(V4L2_PIX_FMT_MJPEG, 1280, 720, 12.5) << "1280x720 MJPEG at 12.5 fps";
        QTest::newRow("NTSC's rate")
            << CaptureMode{V4L2_PIX_FMT_YUYV, 640, 480, 1001, 30000} << "640x480 YUYV at 29.97 fps";
        // The code is padded to four characters with a space, which must not show as a second
        // space before "at".
        QTest::newRow("a four-character code with a space")
            << Mode(V4L2_PIX_FMT_Y10, 640, 480, 30) << "640x480 Y10 at 30 fps";
        QTest::newRow("a rate the driver does not report")
            << CaptureMode{V4L2_PIX_FMT_YUYV, 1280, 720, 0, 0}
            << "1280x720 YUYV at an unknown rate";
        // Turning 1/0 over gives 0, so without its own check this would read as 0 fps.
        QTest::newRow("an interval of 1/0") << CaptureMode{V4L2_PIX_FMT_YUYV, 1280, 720, 1, 0}
                                            << "1280x720 YUYV at an unknown rate";
    }

    void a_mode_reads_as_size_format_and_rate()
    {
        QFETCH(CaptureMode, mode);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(mode.describe()), text);
    }

    // The rows fit minimum + value * (maximum - minimum) / 255, with the value first held to 0-255
    // and the result on a step counted from the minimum. For 128 on 3-2047 that is 3 + 128 * 2044
    // / 255 = 1029.
    void a_setting_spans_the_whole_range_of_the_control_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("expected");
        QTest::newRow("0-255: as it is") << 200 << 0 << 255 << 1 << 200;
        QTest::newRow("below 0 clamps to the minimum") << -40 << 0 << 255 << 1 << 0;
        QTest::newRow("above 255 clamps to the maximum") << 32767 << 0 << 255 << 1 << 255;
        QTest::newRow("UVC exposure 3-2047: 0 is the shortest") << 0 << 3 << 2047 << 1 << 3;
        QTest::newRow("UVC exposure 3-2047: 255 is the longest") << 255 << 3 << 2047 << 1 << 2047;
        QTest::newRow("UVC exposure 3-2047: the middle") << 128 << 3 << 2047 << 1 << 1029;
        // -10 + 128 * 20 / 255 = 0.04, which lands on 0, two steps up from -10. Steps counted from
        // 0 would give the same here, as -10 is itself a multiple of 5.
        QTest::newRow("steps of 5 from -10") << 128 << -10 << 10 << 5 << 0;
        QTest::newRow("the last step below a maximum off the steps") << 255 << 0 << 255 << 2 << 254;
        // The span is 0, so any value has to come out as 7.
        QTest::newRow("a range of one value") << 128 << 7 << 7 << 1 << 7;
    }

    void a_setting_spans_the_whole_range_of_the_control()
    {
        QFETCH(int, value);
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        QFETCH(int, step);
        QFETCH(int, expected);
        QCOMPARE(ScaleOntoRange(value, minimum, maximum, step), expected);
    }

    // With units of 0.1 ms a frame lasts 10000 / fps units, and a longer exposure holds the rate
    // to 10000 / exposure: 1029 units are 102.9 ms and give 9.72 fps.
    void an_exposure_longer_than_a_frame_says_the_rate_it_falls_to_data()
    {
        QTest::addColumn<int>("exposure");  // 100 us units
        QTest::addColumn<CaptureMode>("mode");
        QTest::addColumn<QStringList>("facts");  // empty: nothing to say
        const CaptureMode at30 = Mode(V4L2_PIX_FMT_MJPEG, 1280, 720, 30);
        QTest::newRow("EXP 128 on a UVC 3-2047 range, at 30 fps")
            << 1029 << at30 << QStringList{"102.9 ms", "30 fps", "33.3 ms", "9.72 fps"};
        // 400 units are 40 ms, just 1/25 s. Only an exposure longer than the frame is reported,
        // not an equal one.
        QTest::newRow("exactly one frame at 25 fps fits")
            << 400 << Mode(V4L2_PIX_FMT_YUYV, 640, 480, 25) << QStringList();
        QTest::newRow("one unit past a frame at 25 fps")
            << 401 << Mode(V4L2_PIX_FMT_YUYV, 640, 480, 25) << QStringList{"40.1 ms", "24.9 fps"};
        QTest::newRow("a short one fits") << 100 << at30 << QStringList();
        // 1001/30000 s is 33.37 ms, so 33.4 ms is too long by a mere 0.03 ms; the rate falls from
        // 29.97 to 29.94, shown as 29.9.
        QTest::newRow("NTSC's rate, read from its fraction")
            << 334 << CaptureMode{V4L2_PIX_FMT_YUYV, 640, 480, 1001, 30000}
            << QStringList{"33.4 ms", "29.97 fps", "29.9 fps"};
        QTest::newRow("an unknown rate: nothing to compare with")
            << 2047 << CaptureMode{V4L2_PIX_FMT_YUYV, 1280, 720, 0, 0} << QStringList();
    }

    void an_exposure_longer_than_a_frame_says_the_rate_it_falls_to()
    {
        QFETCH(int, exposure);
        QFETCH(CaptureMode, mode);
        QFETCH(QStringList, facts);
        const std::optional<std::string> text = LongExposureText(exposure, mode);
        // Also guards the loop below: facts are looked for only once a text is known to be there.
        QCOMPARE(text.has_value(), !facts.isEmpty());
        // Only the figures are looked for, so the wording around them may change freely.
        for (const QString& fact : facts) {
            QVERIFY2(QString::fromStdString(*text).contains(fact), text->c_str());
        }
    }
};

// Needs no application object, since the slots only call functions on values.
QTEST_APPLESS_MAIN(CaptureModeTest)
#include "tst_capture_mode.moc"
