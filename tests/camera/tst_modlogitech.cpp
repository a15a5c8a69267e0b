// The camera wrappers: what each one asks of the camera control, in what
// order, with what values, and how it reads the answer.

#include <QtTest>
#include <functional>

#include "camera/modLogitech.h"
#include "tests/support/FrameCamera.h"

using namespace zentrik;
using namespace zentrik::testing;
using namespace zentrik::modLogitech;

using Calls = std::vector<std::string>;
using Wrapper = std::function<void(CameraControl&)>;
// Lets a std::function travel through QVariant, which the test table's columns and QFETCH rely on.
Q_DECLARE_METATYPE(Wrapper)

class ModLogitechTest : public QObject {
    Q_OBJECT

private slots:
    // Pairs each wrapper with the exact call log it must leave behind. The lambdas bind the
    // arguments, so that wrappers with different signatures fit one column.
    void each_wrapper_makes_its_calls_in_order_data()
    {
        QTest::addColumn<Wrapper>("wrapper");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("registry keys")
            << Wrapper(SetCameraRegistryKeys)
            << QStringList{
                   "registrySetup(ULMA_TRAVOK,HKEY_LOCAL_MACHINE\\Software\\ULMA_TRAVOK\\CAM_"
                   "TRAVOK,0)",
                   "registrySetup(,HKEY_CURRENT_USER\\Software\\Logitech\\Sample1,0)"};
        QTest::newRow("property 47")
            << Wrapper([](CameraControl& c) { SetCameraProperty47(c, -2); })
            << QStringList{"setProperty47(-2)"};
        QTest::newRow("visible with 1") << Wrapper([](CameraControl& c) { SetCameraVisible(c, 1); })
                                        << QStringList{"setVisible(true)"};
        // -1 must come out as true just as 1 does: what counts is being non-zero, not being equal
        // to 1.
        QTest::newRow("visible with -1")
            << Wrapper([](CameraControl& c) { SetCameraVisible(c, -1); })
            << QStringList{"setVisible(true)"};
        QTest::newRow("hidden with 0") << Wrapper([](CameraControl& c) { SetCameraVisible(c, 0); })
                                       << QStringList{"setVisible(false)"};
        // The caller gives only the size; the 24 and the 0 have to come from the wrapper.
        QTest::newRow("picture format")
            << Wrapper([](CameraControl& c) { SetPictureFormat(c, 160, 120); })
            << QStringList{"pictureFormat(160,120,24,0)"};
        // One call to the wrapper must become three on the control, in item order, each with the
        // caller's value last and its sign kept.
        QTest::newRow("operation 25 on items 3, 4, 5")
            << Wrapper([](CameraControl& c) { RunCameraOperation25(c, -7); })
            << QStringList{"operation25(3,0,-7)", "operation25(4,0,-7)", "operation25(5,0,-7)"};
        // The lowest 16-bit value: read as unsigned it would arrive as 32768.
        QTest::newRow("exposure, sign kept")
            << Wrapper([](CameraControl& c) { SetExposure(c, -32768); })
            << QStringList{"setting(8,-32768)"};
        QTest::newRow("gain") << Wrapper([](CameraControl& c) { SetGain(c, 32767); })
                              << QStringList{"setting(23,32767)"};
        QTest::newRow("setting 22") << Wrapper([](CameraControl& c) { SetCameraSetting22(c, 0); })
                                    << QStringList{"setting(22,0)"};
        QTest::newRow("setting 24") << Wrapper([](CameraControl& c) { SetCameraSetting24(c, 0); })
                                    << QStringList{"setting(24,0)"};
        // Both values go through the same setting() call, so the numbers 8 and 23 and their order
        // are what tell exposure from gain.
        QTest::newRow("exposure then gain")
            << Wrapper([](CameraControl& c) { ApplyExposureAndGain(c, 5, 9); })
            << QStringList{"setting(8,5)", "setting(23,9)"};
    }
    void each_wrapper_makes_its_calls_in_order()
    {
        QFETCH(Wrapper, wrapper);
        QFETCH(QStringList, calls);
        // A new camera for each row, so its log holds only the calls of the wrapper under test.
        FrameCamera camera;
        wrapper(camera);
        QStringList made;
        for (const std::string& call : camera.calls) {
            made << QString::fromStdString(call);
        }
        // The whole list is compared, so an extra, missing or swapped call fails as much as a
        // wrong value.
        QCOMPARE(made, calls);
    }

    void results_are_true_when_the_camera_answers_non_zero_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("result");
        QTest::newRow("0") << 0 << false;
        QTest::newRow("1") << 1 << true;
        // A negative answer is a success too; a wrapper that tested for more than 0 would fail on
        // this row.
        QTest::newRow("-1") << -1 << true;
        QTest::newRow("large") << 70000 << true;
    }
    void results_are_true_when_the_camera_answers_non_zero()
    {
        QFETCH(int, answer);
        QFETCH(bool, result);
        FrameCamera camera;
        // The fake gives the same answer to the open and to the settings, so one row checks all
        // five wrappers that report a result.
        camera.openResult = answer;
        camera.settingResult = answer;
        QCOMPARE(OpenCamera(camera), result);
        QCOMPARE(SetExposure(camera, 1), result);
        QCOMPARE(SetGain(camera, 1), result);
        QCOMPARE(SetCameraSetting22(camera, 0), result);
        QCOMPARE(SetCameraSetting24(camera, 0), result);
    }

    void without_a_camera_start_up_stops_after_the_open()
    {
        FrameCamera camera;
        // An answer of 0 means that no camera opened. The log must then end with open() as its
        // third call: two calls come before it, and no format or setting is asked of a camera that
        // is not there.
        camera.openResult = 0;
        QVERIFY(!StartCamera(camera));
        QCOMPARE(camera.calls.size(), std::size_t(3));
        QCOMPARE(camera.calls.back(), std::string("open()"));
    }

    void slider_positions_beyond_16_bits_are_an_error()
    {
        // Both ends of the 16-bit range are still accepted, and one step beyond either must throw.
        // A plain conversion would wrap instead: 32768 would become -32768 and turn a slider's
        // highest position into its lowest.
        QCOMPARE(ToInteger16(-32768), std::int16_t(-32768));
        QCOMPARE(ToInteger16(32767), std::int16_t(32767));
        QVERIFY_THROWS_EXCEPTION(std::overflow_error, ToInteger16(32768));
        QVERIFY_THROWS_EXCEPTION(std::overflow_error, ToInteger16(-32769));
    }
};

// The tests need neither widgets nor an event loop, so no application object is made.
QTEST_APPLESS_MAIN(ModLogitechTest)
#include "tst_modlogitech.moc"
