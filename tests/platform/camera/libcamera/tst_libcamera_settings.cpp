// EXP and GAIN on a libcamera camera: onto ExposureTime and AnalogueGain
// over the ranges the camera gives, with automatic exposure off as the V4L2
// controls are set; what a camera lacks said once; and every setting made
// again on a camera reopened. vimc has none of these controls, so the
// ranges here are a Raspberry Pi camera module's as libcamera reports them.

#include <QtTest>

#include <libcamera/control_ids.h>

#include "platform/camera/libcamera/LibcameraSettings.h"

using zentrik::opencv::CameraSetting;
using zentrik::opencv::ControlsFor;
using zentrik::opencv::LibcameraSettings;
using zentrik::opencv::SettingsMade;
namespace controls = libcamera::controls;

Q_DECLARE_METATYPE(SettingsMade)

namespace {

enum class Camera { Module, NoAutoExposure, Bare };

// A camera module's (an IMX219's) exposure and gain, or a camera with
// manual exposure only, or one with none (vimc).
libcamera::ControlInfoMap ControlsOf(Camera camera)
{
    libcamera::ControlInfoMap::Map map;
    if (camera != Camera::Bare) {
        map.emplace(&controls::ExposureTime,
                    libcamera::ControlInfo(std::int32_t(75), std::int32_t(66666)));
        map.emplace(&controls::AnalogueGain, libcamera::ControlInfo(1.0f, 10.666667f));
    }
    if (camera == Camera::Module) {
        map.emplace(&controls::AeEnable, libcamera::ControlInfo(false, true));
        map.emplace(&controls::AwbEnable, libcamera::ControlInfo(false, true));
    }
    return libcamera::ControlInfoMap(std::move(map), controls::controls);
}

}  // namespace

Q_DECLARE_METATYPE(Camera)

class LibcameraSettingsTest : public QObject {
    Q_OBJECT

private slots:
    // `exposure`, `gain`, `automatic`: the request's values, -1 when it
    // carries none; `missing`: which settings the camera has nothing for.
    void settings_map_onto_the_cameras_ranges_data()
    {
        QTest::addColumn<Camera>("camera");
        QTest::addColumn<SettingsMade>("made");
        QTest::addColumn<int>("exposure");  // microseconds
        QTest::addColumn<double>("gain");
        QTest::addColumn<int>("automatic");
        QTest::addColumn<int>("missing");  // settings refused

        using S = CameraSetting;
        QTest::newRow("EXP 0: the shortest, AE off")
            << Camera::Module << SettingsMade{{S::Exposure, 0}} << 75 << -1.0 << 0 << 0;
        QTest::newRow("EXP 255: the longest")
            << Camera::Module << SettingsMade{{S::Exposure, 255}} << 66666 << -1.0 << 0 << 0;
        // 75 + round(66591 * 128 / 255)
        QTest::newRow("EXP 128: the middle")
            << Camera::Module << SettingsMade{{S::Exposure, 128}} << 33501 << -1.0 << 0 << 0;
        QTest::newRow("GAIN 0 and 255: the range's ends")
            << Camera::Module << SettingsMade{{S::Gain, 0}} << -1 << 1.0 << 0 << 0;
        QTest::newRow("GAIN 255") << Camera::Module << SettingsMade{{S::Gain, 255}} << -1
                                  << 10.666667 << 0 << 0;
        QTest::newRow("GAIN past 255 clamps")
            << Camera::Module << SettingsMade{{S::Gain, 4000}} << -1 << 10.666667 << 0 << 0;
        QTest::newRow("the tracker's start-up: AE off, then EXP")
            << Camera::Module << SettingsMade{{S::AutoExposure, 0}, {S::Exposure, 255}} << 66666
            << -1.0 << 0 << 0;
        QTest::newRow("AE on after EXP wins")
            << Camera::Module << SettingsMade{{S::Exposure, 10}, {S::AutoExposure, 1}} << 2686
            << -1.0 << 1 << 0;
        QTest::newRow("manual exposure only: no AeEnable to turn off")
            << Camera::NoAutoExposure << SettingsMade{{S::AutoExposure, 0}, {S::Exposure, 255}}
            << 66666 << -1.0 << -1 << 0;
        QTest::newRow("vimc: nothing to set, each refused")
            << Camera::Bare
            << SettingsMade{{S::AutoExposure, 0},
                            {S::Exposure, 1},
                            {S::Gain, 1},
                            {S::AutoWhiteBalance, 0}}
            << -1 << -1.0 << -1 << 4;
    }

    void settings_map_onto_the_cameras_ranges()
    {
        QFETCH(Camera, camera);
        QFETCH(SettingsMade, made);
        QFETCH(int, exposure);
        QFETCH(double, gain);
        QFETCH(int, automatic);
        QFETCH(int, missing);

        const auto request = ControlsFor(made, ControlsOf(camera));
        const auto& list = request.controls;
        QCOMPARE(list.get(controls::ExposureTime).value_or(-1), exposure);
        QVERIFY2(qAbs(list.get(controls::AnalogueGain).value_or(-1.0f) - gain) < 1e-5,
                 qPrintable(QString::number(list.get(controls::AnalogueGain).value_or(-1.0f))));
        QCOMPARE(list.get(controls::AeEnable) ? int(*list.get(controls::AeEnable)) : -1, automatic);
        QCOMPARE(int(request.missing.size()), missing);
    }

    // What a camera lacks is said once per run, whichever camera it is on;
    // a camera reopened gets every setting again, and only a change or a
    // reopen makes a request carry them.
    void settings_ride_on_the_next_request_and_a_lack_is_said_once()
    {
        QStringList notices;
        LibcameraSettings settings(
            [&](const std::string& line) { notices << QString::fromStdString(line); });
        std::uint64_t seen = 0;
        QVERIFY(!settings.set(CameraSetting::Exposure, 255));  // no camera yet
        QVERIFY(!settings.changedSince(seen));

        settings.attach(ControlsOf(Camera::Bare), "libcamera camera 'vimc'");
        QVERIFY(settings.changedSince(seen));
        QVERIFY(!settings.changedSince(seen));
        QVERIFY(!settings.set(CameraSetting::Gain, 3));
        QVERIFY(!settings.set(CameraSetting::Gain, 4));
        QCOMPARE(notices.size(), 2);
        QVERIFY2(notices[0].contains("vimc") && notices[0].contains("EXP"), qPrintable(notices[0]));
        QVERIFY2(notices[1].contains("GAIN"), qPrintable(notices[1]));

        settings.attach(ControlsOf(Camera::Module), "libcamera camera 'imx219'");
        const auto again = settings.changedSince(seen);
        QVERIFY(again);
        QCOMPARE(again->get(controls::ExposureTime).value_or(-1), 66666);
        QCOMPARE(again->get(controls::AeEnable).value_or(true), false);
        QVERIFY(settings.set(CameraSetting::Exposure, 0));
        QCOMPARE(settings.changedSince(seen)->get(controls::ExposureTime).value_or(-1), 75);
        QCOMPARE(notices.size(), 2);
    }
};

QTEST_GUILESS_MAIN(LibcameraSettingsTest)
#include "tst_libcamera_settings.moc"
