// The real window steering the simulated robot: frmProcess with the real
// OpenCV camera control on the sim's MJPEG stream and the real link to its
// controller, under the offscreen platform. Cycles run from Begin Work
// clicks or from the timer; each must show its decision, log the reply of
// each turn and paint the background for what happened last, until the
// target is centred and held.

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "platform/camera/OpenCvCameraControl.h"
#include "tests/sim/SimProcess.h"
#include "window/frmProcess.h"

using namespace zentrik;
using zentrik::simtest::SimProcess;

namespace {

constexpr int kSafetyMs = 60000;
constexpr int kMostCyclesToConverge = 15;
constexpr int kCyclesHeldAfterwards = 10;

// The window as it stood right after one cycle.
struct CycleState {
    QString direction;
    Rgb background;
    QStringList log;
};

QString Describe(Rgb colour)
{
    return QString("(%1, %2, %3)").arg(colour.red).arg(colour.green).arg(colour.blue);
}

// The sim's stream and controller, and the window on them after start-up,
// its host prompt answered as an operator would.
struct SimWindow {
    SimProcess sim;
    std::unique_ptr<OpenCvCameraControl> camera;
    std::unique_ptr<frmProcess> window;

    explicit SimWindow(const QString& startBearing) : sim({"--start-bearing", startBearing}) {}

    // Empty when the window is up, linked and green; otherwise why not.
    QString start()
    {
        if (!sim.failure().isEmpty()) {
            return sim.failure();
        }
        camera = std::make_unique<OpenCvCameraControl>(
            CameraSource::parse(sim.streamUrl().toStdString()));
        frmProcess::Options options;
        options.controllerPort = sim.controllerPort();
        options.inputBox = [](const std::string&, const std::string&, const std::string&) {
            return std::string("127.0.0.1");
        };
        window = std::make_unique<frmProcess>(*camera, camera->liveView(), options);
        if (window->Form_Load() != frmProcess::LoadResult::Ready) {
            return "start-up failed: " + QString::fromStdString(camera->openFailure());
        }
        window->show();
        if (!QTest::qWaitFor([this] { return window->backColor() == kConnectedGreen; },
                             kSafetyMs)) {
            return "the link to the sim's controller never came up";
        }
        window->RED->setText("200");
        window->GREEN->setText("40");
        window->BLUE->setText("40");
        window->BUF->setText("40");
        // Should a cycle wait for ever, closing the window ends the wait, and
        // the checks then fail instead of the test hanging.
        QTimer::singleShot(kSafetyMs, window.get(), [this] { window->close(); });
        return {};
    }

    CycleState state() const
    {
        CycleState now{window->txtDirection->text(), window->backColor(), {}};
        for (int i = 0; i < window->List1->count(); ++i) {
            now.log << window->List1->item(i)->text();
        }
        return now;
    }
};

}  // namespace

class WindowSteeringTest : public QObject {
    Q_OBJECT

private slots:
    void the_window_turns_towards_the_target_and_shows_each_step_data()
    {
        QTest::addColumn<QString>("startBearing");
        QTest::addColumn<bool>("byTimer");
        QTest::addColumn<QString>("turn");
        QTest::addColumn<QString>("turnText");
        QTest::newRow("left, by Begin Work") << "-25" << false << "TL"
                                             << "Turn Left:";
        QTest::newRow("right, by Begin Work") << "25" << false << "TR"
                                              << "Turn Right:";
        QTest::newRow("left, by the timer") << "-25" << true << "TL"
                                            << "Turn Left:";
    }

    void the_window_turns_towards_the_target_and_shows_each_step()
    {
        QFETCH(QString, startBearing);
        QFETCH(bool, byTimer);
        QFETCH(QString, turn);
        QFETCH(QString, turnText);
        SimWindow f(startBearing);
        const QString failure = f.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        const int cycles = kMostCyclesToConverge + kCyclesHeldAfterwards;
        QList<CycleState> states;
        if (byTimer) {
            // Connected after the window's own handler: each call sees the
            // window as that timer cycle left it.
            QObject::connect(f.window->Timer1, &QTimer::timeout, f.window.get(),
                             [&] { states << f.state(); });
            f.window->Timer1->setInterval(10);
            QTest::mouseClick(f.window->cmdTimer, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(states.size() >= cycles || !f.window->isVisible(), kSafetyMs);
            QTest::mouseClick(f.window->cmdNoTimer, Qt::LeftButton);
        } else {
            // A click returns once its cycle is over, reply and all.
            for (int i = 0; i < cycles && f.window->isVisible(); ++i) {
                QTest::mouseClick(f.window->cmdBegin, Qt::LeftButton);
                states << f.state();
            }
        }
        QVERIFY2(states.size() >= cycles, "the cycles stopped: a wait for a reply never ended");

        qsizetype converged = -1;
        QStringList logBefore;
        for (qsizetype i = 0; i < states.size(); ++i) {
            const CycleState& s = states[i];
            const QString context =
                QString("cycle %1: \"%2\", background %3, log %4")
                    .arg(i + 1)
                    .arg(s.direction, Describe(s.background), s.log.join(" | "));
            if (s.direction.startsWith("Remain Course:")) {
                converged = converged < 0 ? i : converged;
                QVERIFY2(s.background == kPurple, qPrintable(context));
                QVERIFY2(s.log == logBefore, qPrintable(context + ": a line without a turn"));
            } else {
                QVERIFY2(converged < 0, qPrintable(context + ": a turn after holding the target"));
                QVERIFY2(s.direction.startsWith(turnText), qPrintable(context));
                QVERIFY2(s.background == kLightGreen, qPrintable(context));
                // The reply of this cycle's turn, and only that, was logged.
                QVERIFY2(s.log.size() == logBefore.size() + 1 &&
                             s.log.mid(0, logBefore.size()) == logBefore &&
                             s.log.last().startsWith("arriv OK " + turn + " heading "),
                         qPrintable(context));
            }
            logBefore = s.log;
        }
        QVERIFY2(converged >= 1, "the target started off centre, yet no turn was needed");
        QVERIFY2(converged >= 0 && converged < kMostCyclesToConverge,
                 qPrintable(QString("first \"Remain Course:\" at cycle %1").arg(converged + 1)));
        QCOMPARE(f.window->List1->currentRow(), f.window->List1->count() - 1);
    }
};

QTEST_MAIN(WindowSteeringTest)
#include "tst_e2e_window_steering.moc"
