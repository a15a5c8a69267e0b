// GrabFrame and the processing cycle over a camera control that hands out
// prepared frames: the buffer the grab leaves, the colour fields the cycle
// writes back, a failed grab (no picture, no turn), and the time shown.

#include <QtTest>

#include "platform/ControlError.h"
#include "tests/support/BmpFrame.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/ScanReference.h"
#include "tracking/CycleErrors.h"
#include "tracking/modImageProcess.h"

using namespace zentrik;
using namespace zentrik::testing;
using namespace zentrik::modImageProcess;

namespace {

// Black, with a 10 x 20 block of `colour` whose left edge is at x.
std::vector<std::uint8_t> BlockAt(int x, Rgb colour)
{
    // The bounds are half open: with x = 75 the block covers pixels 75 to 84 in rows 50 to 69.
    // That makes 10 * 20 = 200 coloured pixels, the match count the tests below expect.
    return MakeFrame([=](int px, int row) {
        return px >= x && px < x + 10 && row >= 50 && row < 70 ? colour : Rgb{0, 0, 0};
    });
}

}  // namespace

// The class has no members. The tests build their own camera or window, so none depends on what
// another left behind or on the order they run in.
class CycleTest : public QObject {
    Q_OBJECT

private slots:
    void grab_queries_the_size_then_copies_into_a_buffer_one_byte_longer()
    {
        FrameCamera camera;
        camera.addFrame(MakeUniformFrame({10, 20, 30}));
        // Three stale bytes stand in the buffer, so the checks on its size and its last byte show
        // that the grab replaced the old contents and did not write into them.
        std::vector<std::uint8_t> buffer{1, 2, 3};
        std::int32_t size = 0;
        // Starts out filled in. A successful grab has to clear both the cause and the flag, or a
        // caller that keeps one GrabFailure from grab to grab would read an old failure.
        GrabFailure failure{"old", true};
        QVERIFY(GrabFrame(camera, buffer, size, &failure));
        QCOMPARE(size, kFrameBytes);
        QCOMPARE(buffer.size(), std::size_t(kFrameBytes) + 1);
        // The extra byte lies past the picture's data, so the copy does not fill it and it keeps
        // the 0 it was allocated with.
        QCOMPARE(int(buffer.back()), 0);
        QCOMPARE(int(buffer[kHeaderBytes]), 30);  // blue first
        QVERIFY(failure.cause.empty() && !failure.sourceEnded);
        // The whole conversation with the camera: the first call passes 0 for buffer and size and
        // learns the size, the second passes the buffer with exactly that size. The extra byte is
        // not offered to the camera.
        const std::vector<std::string> calls{
            "pictureCopy(0,24,0,0,)",
            "pictureCopy(0,24,buffer," + std::to_string(kFrameBytes) + ",)"};
        QCOMPARE(camera.calls, calls);
    }

    void a_failed_size_query_leaves_size_0_and_the_buffer_empty()
    {
        FrameCamera camera;
        camera.failSizeQuery = true;
        std::vector<std::uint8_t> buffer;
        std::int32_t size = 0;
        GrabFailure failure;
        QVERIFY(!GrabFrame(camera, buffer, size, &failure));
        QCOMPARE(size, 0);
        QVERIFY(buffer.empty());
        // The text in front of the colon names the step that failed, what follows is the camera's
        // own message. The end of a recording is reported without that prefix.
        QCOMPARE(QString::fromStdString(failure.cause), QString("picture copy: no picture"));
        QVERIFY(!failure.sourceEnded);
    }

    void a_recording_at_its_end_is_told_from_other_failures()
    {
        FrameCamera camera;
        camera.addFrame(MakeUniformFrame({10, 20, 30}));
        // With one frame queued, the first grab succeeds and the second finds the camera out of
        // frames. This switch makes that an end of the source instead of an ordinary failure.
        camera.endWhenOut = true;
        std::vector<std::uint8_t> buffer;
        std::int32_t size = 0;
        GrabFailure failure;
        QVERIFY(GrabFrame(camera, buffer, size, &failure));
        QVERIFY(!GrabFrame(camera, buffer, size, &failure));
        QVERIFY(failure.sourceEnded);
        QCOMPARE(QString::fromStdString(failure.cause), QString("end of the test frames"));
    }

    void a_negative_size_fails_the_grab_and_names_the_size()
    {
        FrameCamera camera;
        camera.addFrame(MakeUniformFrame({10, 20, 30}));
        // The camera reports this in place of the real size of its frame. It must be caught before
        // the allocation: -5 + 1 converted to std::size_t would ask for an enormous buffer.
        camera.reportedSize = -5;
        std::vector<std::uint8_t> buffer{1, 2, 3};
        std::int32_t size = 0;
        GrabFailure failure;
        QVERIFY(!GrabFrame(camera, buffer, size, &failure));
        // The reported size is handed back as it came, even though the grab failed, so a caller
        // can't take a size that is not 0 as a sign of success.
        QCOMPARE(size, -5);
        QCOMPARE(buffer, (std::vector<std::uint8_t>{1, 2, 3}));  // never re-allocated
        QVERIFY2(failure.cause.find("-5") != std::string::npos, failure.cause.c_str());
        QVERIFY(!failure.sourceEnded);
        // One call alone: after a bad size the copy is not attempted.
        QCOMPARE(camera.calls, std::vector<std::string>{"pictureCopy(0,24,0,0,)"});
    }

    void a_failed_copy_leaves_the_buffer_allocated_and_zero()
    {
        FrameCamera camera;
        camera.addFrame(MakeUniformFrame({10, 20, 30}));
        camera.failCopy = true;
        std::vector<std::uint8_t> buffer;
        std::int32_t size = 0;
        // Called without the fourth argument: a caller that does not need the cause may leave it
        // out, and the failing path must cope with that.
        QVERIFY(!GrabFrame(camera, buffer, size));
        QCOMPARE(buffer.size(), std::size_t(kFrameBytes) + 1);
        QVERIFY(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0; }));
    }

    void the_cycle_adopts_the_mean_but_a_zero_channel_keeps_its_field()
    {
        RecordingWindow window;
        // Red, green, blue and tolerance, as text like the window's fields. The block's 200, 100,
        // 0 is off by 10, 10 and 7, all within 15, while black misses red by 190, so the block's
        // 200 pixels alone match.
        window.setTarget("190", "110", "7", "15");
        window.camera.addFrame(BlockAt(75, {200, 100, 0}));
        const CycleSummary summary = ProcessFrame(window);
        QCOMPARE(summary.matches, qint64(200));
        QCOMPARE(window.fields[TargetField::RED], std::string("200"));
        QCOMPARE(window.fields[TargetField::GREEN], std::string("100"));
        // The mean blue of the matches is 0, so the field keeps the 7 it started with. The journal
        // below likewise has no entry for a blue field.
        QCOMPARE(window.fields[TargetField::BLUE], std::string("7"));
        QCOMPARE(window.direction, std::string("Remain Course:0"));
        // On course there is nothing to correct, so no command goes to the robot.
        QVERIFY(window.socket.sent.empty());
        QVERIFY(QString::fromStdString(window.time).endsWith(" sec."));
        // Fields are written before the decision, the time after it.
        const std::vector<std::string> expected{"field RED=200", "field GREEN=100",
                                                "direction Remain Course:0",
                                                BackgroundStep(kPurple), "time"};
        QCOMPARE(window.journal, expected);
    }

    void a_cycle_without_matches_leaves_the_fields_and_turns_left()
    {
        RecordingWindow window;
        // Red and green are each off by 255 with a tolerance of 10, so no pixel matches. There is
        // no mean to adopt, and the fields must still hold these values afterwards.
        window.setTarget("0", "255", "0", "10");
        window.camera.addFrame(MakeUniformFrame({255, 0, 0}));
        ProcessFrame(window);
        QCOMPARE(window.fields[TargetField::RED], std::string("0"));
        QCOMPARE(window.fields[TargetField::GREEN], std::string("255"));
        // Finding nothing is a decision of its own and not a missing one: the robot is turned left
        // to search, with -10 shown as the direction. The link test below uses the same frame and
        // target and gets kNothingFound.
        QCOMPARE(window.direction, std::string("Turn Left:-10"));
        QCOMPARE(window.socket.sent, std::vector<std::string>{kTurnLeftCommand});
        QCOMPARE(window.background, kLightGreen);
    }

    // Three ways to end up without a picture, each with the cause it must report. They have to
    // look alike to the robot and differ just in the cause and in sourceEnded.
    void a_cycle_without_a_picture_sends_nothing_and_changes_nothing_data()
    {
        QTest::addColumn<bool>("failSizeQuery");
        QTest::addColumn<bool>("failCopy");
        QTest::addColumn<bool>("ended");
        QTest::addColumn<QString>("cause");
        QTest::newRow("the size query fails")
            << true << false << false << "picture copy: no picture";
        QTest::newRow("the copy fails")
            << false << true << false << "picture copy: the camera went away";
        QTest::newRow("the recording has ended")
            << false << false << true << "end of the test frames";
    }

    void a_cycle_without_a_picture_sends_nothing_and_changes_nothing()
    {
        QFETCH(bool, failSizeQuery);
        QFETCH(bool, failCopy);
        QFETCH(bool, ended);
        QFETCH(QString, cause);
        RecordingWindow window;
        // A tolerance that matches anything: an empty frame, scanned, would
        // have turned the robot left.
        window.setTarget("10", "20", "30", "255");
        // Set beforehand so that a cycle which wrongly sets a background colour shows up in the
        // check below.
        window.background = kPurple;
        window.camera.failSizeQuery = failSizeQuery;
        window.camera.failCopy = failCopy;
        window.camera.endWhenOut = ended;
        // For the ended recording the camera gets no frame at all, so its first grab already finds
        // it out. The other two rows need a frame, so that the failure comes from the switch set
        // above.
        if (!ended) {
            window.camera.addFrame(MakeUniformFrame({0, 0, 0}));
        }
        window.frame.setPoint(3, 3, {9, 9, 9});    // left over from an earlier cycle
        window.matches.setPoint(4, 4, {9, 9, 9});  // likewise

        const CycleSummary summary = ProcessFrame(window);
        QVERIFY(summary.grabFailure.has_value());
        QCOMPARE(QString::fromStdString(summary.grabFailure->cause), cause);
        QCOMPARE(summary.grabFailure->sourceEnded, ended);
        // No picture means no decision, which is different from having looked and found nothing:
        // the direction is absent, not kNothingFound.
        QVERIFY(!summary.direction.has_value());
        QCOMPARE(summary.matches, qint64(0));

        QVERIFY(window.socket.sent.empty());
        QCOMPARE(window.waits, 0);
        QCOMPARE(window.background, kPurple);
        // The points left over are gone although nothing was scanned, so the clearing must not
        // depend on the grab having succeeded.
        QCOMPARE(window.frame.colourAt(3, 3), window.frame.background().packed());
        QCOMPARE(window.matches.colourAt(4, 4), window.matches.background().packed());
        QVERIFY(QString::fromStdString(window.time).endsWith(" sec."));
        // No field written, no background set: only the text and the time.
        const std::vector<std::string> expected{std::string("direction ") + kNoPictureText, "time"};
        QCOMPARE(window.journal, expected);
        QCOMPARE(window.fields[TargetField::RED], std::string("10"));
    }

    // The pictures are cleared at each cycle's start by the rows the last
    // one drew; none of a full frame's pixels or marks may show through.
    void the_pictures_show_only_the_last_cycles_frame_data()
    {
        QTest::addColumn<int>("nextPixels");  // 0: the grab fails
        QTest::newRow("a frame with few matches") << kFrameWidth * kFrameHeight;
        QTest::newRow("a frame cut after 1000 pixels") << 1000;
        QTest::newRow("a failed grab") << 0;
    }
    void the_pictures_show_only_the_last_cycles_frame()
    {
        QFETCH(int, nextPixels);
        const Rgb target{200, 100, 50};
        RecordingWindow window;
        // With tolerance 0 a pixel must equal the target exactly. The first cycle's mean is the
        // target itself, so writing it back leaves the fields as they are and the second cycle
        // scans with the same settings.
        window.setTarget("200", "100", "50", "0");
        window.camera.addFrame(MakeUniformFrame(target));  // every pixel matches
        std::vector<std::uint8_t> next = BlockAt(76, target);
        // Cuts the frame to its header and the first nextPixels pixels. After 1000 pixels it ends
        // long before row 50, where the block starts, so no match is left in it.
        next.resize(std::size_t(kHeaderBytes + 3 * nextPixels));
        window.camera.addFrame(next);
        ProcessFrame(window);
        window.camera.failCopy = nextPixels == 0;
        ProcessFrame(window);

        // Freshly made pictures that nothing was ever drawn on. They serve as the expected result
        // after a failed grab, and as the starting point for the expected scan after a good one.
        const PictureSurface cleared(kFrameWidth, kFrameHeight, window.frame.background());
        if (nextPixels == 0) {
            QCOMPARE(QString::fromStdString(ComparePictures(window.frame, cleared)), QString());
            QCOMPARE(QString::fromStdString(ComparePictures(window.matches, cleared)), QString());
            return;
        }
        // The expectation is worked out on clean pictures, while the window's own were filled by
        // the first cycle. The two can agree only if the cycle removed every mark of that frame
        // first.
        const ScanExpectation expected =
            ExpectScan(next, std::int32_t(next.size()), {200, 100, 50, 0}, cleared, cleared);
        QCOMPARE(expected.matches, nextPixels < kFrameWidth * kFrameHeight ? 0 : 200);
        QCOMPARE(QString::fromStdString(ComparePictures(window.frame, expected.frame)), QString());
        QCOMPARE(QString::fromStdString(ComparePictures(window.matches, expected.matchPicture)),
                 QString());
    }

    // Both blocks have 200 pixels, so votes kept from the first cycle would weigh as much as the
    // second's own and could hold the robot in its right turn.
    void every_cycle_starts_from_a_fresh_grid()
    {
        RecordingWindow window;
        window.setTarget("200", "100", "50", "0");
        window.camera.addFrame(BlockAt(150, {200, 100, 50}));  // column 15/16: turn right
        window.camera.addFrame(BlockAt(76, {200, 100, 50}));   // centre
        ProcessFrame(window);
        QCOMPARE(window.direction, std::string("Turn Right:7"));
        ProcessFrame(window);
        QCOMPARE(window.direction, std::string("Remain Course:0"));
    }

    void a_cycle_its_link_ends_keeps_what_it_did_and_why_data()
    {
        QTest::addColumn<bool>("sendFails");
        QTest::addColumn<bool>("aborted");  // CycleAborted rather than ControlError
        QTest::newRow("the send fails") << true << false;
        QTest::newRow("the controller hangs up during the wait") << false << false;
        QTest::newRow("the wait is cut short") << false << true;
    }

    void a_cycle_its_link_ends_keeps_what_it_did_and_why()
    {
        QFETCH(bool, sendFails);
        QFETCH(bool, aborted);
        RecordingWindow window;
        window.setTarget("0", "255", "0", "10");
        const std::vector<std::uint8_t> frame = MakeUniformFrame({255, 0, 0});
        window.camera.addFrame(frame);
        const std::string cause = "the link went";
        if (sendFails) {
            window.socket.sendFailure = cause;
        }
        // Takes the place of the wait after a turn command. Throwing from here ends the cycle in
        // the middle, when the decision has been made and the command sent but the closing steps
        // are still to come.
        window.duringWait = [&] {
            if (aborted) {
                throw CycleAborted(cause);
            }
            throw ControlError(cause);
        };
        window.background = kPurple;

        // Declared outside the try block and passed by reference: a returned summary would be lost
        // with the exception, while this one keeps what the cycle had filled in until then.
        CycleSummary summary;
        bool passedOn = false;
        try {
            ProcessFrame(window, summary);
        } catch (const CycleAborted&) {
            passedOn = aborted;
        } catch (const ControlError&) {
            passedOn = !aborted;
        }
        QVERIFY2(passedOn, "the error did not pass on as it was thrown");
        QCOMPARE(summary.linkFailure, std::optional<std::string>(cause));
        // The decision was made before the link failed, so it stays in the summary even though the
        // robot may not have carried it out.
        QCOMPARE(summary.direction, std::optional<Direction>(kNothingFound));
        // Its frame as grabbed (a byte longer), for the recording.
        QCOMPARE(summary.frame.size(), frame.size() + 1);
        // Compares the frame's own bytes and leaves out the extra one at the end, which the size
        // check above accounts for.
        QVERIFY(std::equal(frame.begin(), frame.end(), summary.frame.begin()));
        QVERIFY(summary.target.has_value());
        QVERIFY(!summary.grabFailure);
        QVERIFY(summary.elapsedSeconds > 0);
        // The cycle still ends where the failure came: no colour, no time.
        QCOMPARE(window.background, kPurple);
        QVERIFY(window.time.empty());

        // The next cycle starts without it.
        window.socket.sendFailure.reset();
        window.duringWait = nullptr;
        window.camera.addFrame(frame);
        ProcessFrame(window, summary);
        QVERIFY(!summary.linkFailure);
    }

    void a_bad_field_stops_the_cycle_before_anything_is_sent()
    {
        RecordingWindow window;
        // The word is no number. A usable frame is queued, so the field is the one thing that can
        // stop this cycle.
        window.setTarget("red", "0", "0", "15");
        window.camera.addFrame(MakeUniformFrame({0, 0, 0}));
        QVERIFY_THROWS_EXCEPTION(FieldError, ProcessFrame(window));
        QVERIFY(window.socket.sent.empty());
        QVERIFY(window.direction.empty());
        QVERIFY(window.time.empty());
        // The bad field is marked for the user, and since direction and time are still empty, the
        // error came before either was written.
        QVERIFY(window.marked[TargetField::RED]);
    }
};

QTEST_APPLESS_MAIN(CycleTest)
#include "tst_cycle.moc"
