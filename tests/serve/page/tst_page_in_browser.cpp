// The web view's page in a real browser: headless Chromium opens the page
// that zentrik-track --serve gives while it tracks the simulated robot's
// camera, and the test looks at what a user sees (the screenshot's pixels,
// the page's texts) and at what the page's actions do to the next cycles
// (zentrik-track's stdout). One browser for all the checks: it is slow to
// start.
//
// The tracker runs without a controller, so that the robot never turns and
// the sim's target stays where it is drawn: a bar 20 px wide from x = 70 and
// y = 30 to 90, centred, on a plain background.

#include <QJsonArray>
#include <QTcpSocket>
#include <QtTest>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <vector>

#include "tests/e2e/TrackProcess.h"
#include "tests/serve/page/HeadlessBrowser.h"
#include "tests/sim/SimProcess.h"

using namespace zentrik::e2e;
using zentrik::pagetest::HeadlessBrowser;
using zentrik::simtest::SimProcess;

namespace {

constexpr int kPageWidth = 1280;
constexpr int kPageHeight = 900;
constexpr int kFrameWidth = 160;
constexpr int kFrameHeight = 120;
constexpr std::size_t kMostViewers = 16;
// At the sim's 20 frames a second, 6 s: more than a restarted run has printed
// when the browser retries its stream (3 s).
constexpr int kCyclesBeforeTheRestart = 120;

// The page has its link and is showing frames.
const QString kLiveWithFrames =
    "document.body.dataset.link === 'live' &&"
    " document.getElementById('frame-box').dataset.frames === 'shown'";

const QColor kTargetColour(220, 40, 40);
const QColor kBackground(70, 90, 110);
// The sim's noise (4 levels) and two JPEG encodings of a flat area.
constexpr int kPictureSlack = 30;

QPoint TargetCentre()
{
    return {80, 60};
}
QPoint BackgroundPoint()
{
    return {20, 40};
}

int ColourDistance(const QColor& a, const QColor& b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                     std::abs(a.blue() - b.blue())});
}

QString Describe(const QColor& colour)
{
    return QString("(%1, %2, %3)").arg(colour.red()).arg(colour.green()).arg(colour.blue());
}

QColor ColourOf(const QJsonValue& triple)
{
    const QJsonArray rgb = triple.toArray();
    return QColor(rgb[0].toInt(), rgb[1].toInt(), rgb[2].toInt());
}

// Sets a field as a user does: its text, then the change that leaving it makes.
QString TypeInto(const QString& field, const QString& text)
{
    return QString(
               "(() => { const f = document.getElementById('%1'); f.value = '%2';"
               " f.dispatchEvent(new Event('change')); return true; })()")
        .arg(field, text);
}

}  // namespace

class PageInBrowserTest : public QObject {
    Q_OBJECT

private:
    // zentrik-track on the sim's camera, serving on `address` with its
    // options `serving`.
    void startTrack(const QString& address = "127.0.0.1", const QStringList& serving = {})
    {
        track_ = std::make_unique<TrackProcess>(
            QStringList{"--camera", sim_->streamUrl(), "--no-controller", "--interval", "50",
                        "--target", "220,40,40", "--tolerance", "40", "--serve",
                        QString("%1:%2").arg(address).arg(servePort_)} +
            serving);
        QVERIFY2(track_->waitForCycles(1), qPrintable(track_->transcript()));
    }

    void stopTrack()
    {
        track_->sendSignal(SIGINT);
        QVERIFY2(track_->waitForEnd(), qPrintable(track_->transcript()));
    }

    // A plain client's /events stream, or null when it was not answered 200.
    std::unique_ptr<QTcpSocket> openEvents()
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, servePort_);
        if (!socket->waitForConnected(kSafetyMs)) {
            return {};
        }
        socket->write(QString("GET /events HTTP/1.1\r\nHost: 127.0.0.1:%1\r\n\r\n")
                          .arg(servePort_)
                          .toLatin1());
        QByteArray head;
        while (!head.contains("\r\n") && socket->waitForReadyRead(kSafetyMs)) {
            head += socket->readAll();
        }
        return head.startsWith("HTTP/1.1 200") ? std::move(socket) : nullptr;
    }

    bool navigate(const QString& url)
    {
        QString error;
        browser_->call("Page.navigate", {{"url", url}}, &error);
        return error.isEmpty() && browser_->waitUntil(kLiveWithFrames);
    }

    // An element's box on the page, in CSS pixels (one device pixel each).
    QRectF boxOf(const QString& id)
    {
        QString error;
        const QJsonArray rect =
            browser_
                ->evaluate(QString("(() => { const r = document.getElementById('%1')"
                                   ".getBoundingClientRect(); return [r.left, r.top, r.width, "
                                   "r.height]; })()")
                               .arg(id),
                           &error)
                .toArray();
        return QRectF(rect[0].toDouble(), rect[1].toDouble(), rect[2].toDouble(),
                      rect[3].toDouble());
    }

    // Where a frame pixel's centre is on the page.
    QPointF onPage(const QRectF& box, QPoint framePixel)
    {
        return {box.left() + (framePixel.x() + 0.5) * box.width() / kFrameWidth,
                box.top() + (framePixel.y() + 0.5) * box.height() / kFrameHeight};
    }

    // The mean colour of a few screen pixels around a frame pixel's centre.
    QColor shownColour(const QImage& shot, const QRectF& box, QPoint framePixel)
    {
        const QPoint centre = onPage(box, framePixel).toPoint();
        int sums[3] = {0, 0, 0};
        int count = 0;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const QColor c = shot.pixelColor(centre + QPoint(dx, dy));
                sums[0] += c.red();
                sums[1] += c.green();
                sums[2] += c.blue();
                ++count;
            }
        }
        return QColor(sums[0] / count, sums[1] / count, sums[2] / count);
    }

    QString note(const QString& id)
    {
        QString error;
        return browser_
            ->evaluate(QString("document.getElementById('%1').textContent").arg(id), &error)
            .toString();
    }

    // A cycle sure to have started after the page's post was answered: past
    // the one then running, and one more for a line on its way to the test.
    QJsonObject cycleAfterThePost()
    {
        const int answeredAt = static_cast<int>(track_->cycles().size());
        if (!track_->waitForCycles(answeredAt + 3)) {
            return {};
        }
        return track_->cycles()[answeredAt + 2];
    }

    std::unique_ptr<SimProcess> sim_;
    std::unique_ptr<TrackProcess> track_;
    std::unique_ptr<HeadlessBrowser> browser_;
    quint16 servePort_ = 0;

private slots:
    void initTestCase()
    {
        if (HeadlessBrowser::executable().isEmpty()) {
            QSKIP(
                "chromium is not installed (apt-get install chromium): the page is not tried "
                "in a browser");
        }
        sim_ = std::make_unique<SimProcess>(QStringList{"--start-bearing", "0", "--drift", "0"});
        QVERIFY2(sim_->failure().isEmpty(), qPrintable(sim_->failure()));
        servePort_ = closedPort();
        startTrack();

        browser_ = std::make_unique<HeadlessBrowser>(kPageWidth, kPageHeight);
        QVERIFY2(browser_->failure().isEmpty(), qPrintable(browser_->failure()));
        QVERIFY2(navigate(QString("http://127.0.0.1:%1/").arg(servePort_)),
                 qPrintable(track_->transcript() + browser_->errorOutput()));
    }

    void cleanupTestCase()
    {
        browser_.reset();
        track_.reset();
        sim_.reset();
    }

    void page_runs_under_its_policy_and_shows_absent_health_as_absent()
    {
        // A health line comes once a second; the cycles a second are always had.
        QVERIFY2(browser_->waitUntil("/^\\d+\\.\\d$/.test("
                                     "document.getElementById('h-rate').textContent)"),
                 qPrintable(note("h-rate")));
        QVERIFY2(browser_->waitUntil("/^\\d+\\.\\d{2} ms$/.test("
                                     "document.getElementById('h-p95').textContent)"),
                 qPrintable(note("h-p95")));
        // Only a Raspberry Pi's firmware reports throttling.
        if (!QFile::exists("/sys/devices/platform/soc/soc:firmware/get_throttled")) {
            QCOMPARE(note("h-throttled"), QString("—"));
        }
        if (!QFile::exists("/sys/class/thermal/thermal_zone0")) {
            QCOMPARE(note("h-temp"), QString("—"));
        }
        // The page's script and style are inline, under the server's policy:
        // a violation or a script error shows here.
        QCOMPARE(browser_->pageErrors(), QStringList());
    }

    void frame_shows_the_target_colour_where_the_target_is()
    {
        QString error;
        // scripts/screenshot-page keeps this picture, taken after the picks
        // and the fields have given the chart something to show.
        const char* keep = std::getenv("ZENTRIK_PAGE_SCREENSHOT");
        const int moreCycles = keep ? 100 : 3;
        QVERIFY(track_->waitForCycles(static_cast<int>(track_->cycles().size()) + moreCycles));
        const QImage shot = browser_->screenshot(&error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        if (keep) {
            QVERIFY(shot.save(QString::fromLocal8Bit(keep)));
        }
        const QRectF box = boxOf("frame");
        QVERIFY2(box.width() >= kFrameWidth && box.height() >= kFrameHeight,
                 "the frame is shown smaller than it was grabbed");
        QVERIFY(shot.rect().contains(box.toRect()));

        const QColor atTarget = shownColour(shot, box, TargetCentre());
        QVERIFY2(ColourDistance(atTarget, kTargetColour) <= kPictureSlack,
                 qPrintable("the target's place shows " + Describe(atTarget)));
        const QColor elsewhere = shownColour(shot, box, BackgroundPoint());
        QVERIFY2(ColourDistance(elsewhere, kTargetColour) > 100,
                 qPrintable("the background shows " + Describe(elsewhere)));

        // Along the target's middle row, the target's colour covers its
        // columns alone: the picture is the frame, not stretched or shifted.
        int firstColumn = -1, lastColumn = -1;
        for (int x = 0; x < kFrameWidth; ++x) {
            if (ColourDistance(shownColour(shot, box, {x, TargetCentre().y()}), kTargetColour) <=
                kPictureSlack) {
                firstColumn = firstColumn < 0 ? x : firstColumn;
                lastColumn = x;
            }
        }
        QVERIFY2(std::abs(firstColumn - 70) <= 2 && std::abs(lastColumn - 89) <= 2,
                 qPrintable(QString("the target's colour spans frame columns %1 to %2")
                                .arg(firstColumn)
                                .arg(lastColumn)));
    }

    void chart_draws_the_cycles_it_was_sent()
    {
        QString error;
        // Below the fold at this page size: the screenshot takes the chart's
        // box alone.
        const QImage picture = browser_->screenshot(&error, boxOf("chart").toRect());
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The target's red channel is drawn in its own colour; a chart that
        // drew nothing, or only its frame and labels, has none of it.
        int drawn = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                drawn += c.red() > 150 && c.green() < 120 && c.blue() < 120 ? 1 : 0;
            }
        }
        QVERIFY2(drawn >= 8, qPrintable(QString("%1 pixels of the red series").arg(drawn)));
    }

    void a_click_on_the_frame_picks_that_pixels_colour_data()
    {
        QTest::addColumn<QPoint>("framePixel");
        QTest::addColumn<QColor>("colour");  // what the sim draws there
        // The background first: the target then covers most of the frame;
        // the target's own pick brings it back for the checks after this.
        QTest::newRow("the background") << BackgroundPoint() << kBackground;
        QTest::newRow("the target") << TargetCentre() << kTargetColour;
    }

    void a_click_on_the_frame_picks_that_pixels_colour()
    {
        QFETCH(QPoint, framePixel);
        QFETCH(QColor, colour);
        QString error;
        const QPointF at = onPage(boxOf("frame"), framePixel);
        QVERIFY2(browser_->click(at.x(), at.y(), &error), qPrintable(error));
        const QString picked =
            QString("Picked pixel (%1, %2)").arg(framePixel.x()).arg(framePixel.y());
        QVERIFY2(browser_->waitUntil(
                     QString("document.getElementById('pick-note').textContent.startsWith('%1')")
                         .arg(picked)),
                 qPrintable(note("pick-note")));

        // The next cycle scans for the picked colour, then follows the mean
        // of what matched: of a flat area, that colour again.
        const QJsonObject cycle = cycleAfterThePost();
        QVERIFY2(!cycle.isEmpty(), qPrintable(track_->transcript()));
        const QColor target = ColourOf(cycle["target"]);
        QVERIFY2(ColourDistance(target, colour) <= 12,
                 qPrintable(QString("cycle %1 followed the target %2 after the pick at (%3, %4)")
                                .arg(cycle["cycle"].toInt())
                                .arg(Describe(target))
                                .arg(framePixel.x())
                                .arg(framePixel.y())));
    }

    void fields_post_whole_numbers_up_to_255_data()
    {
        QTest::addColumn<QStringList>("typed");  // field, text, field, text...
        QTest::addColumn<QString>("noteStart");
        // The cycle after the post, when it was taken: its target within a
        // few levels, and its matches.
        QTest::addColumn<QColor>("target");
        QTest::addColumn<int>("fewestMatches");
        QTest::addColumn<int>("mostMatches");

        // Refused by the page, which posts nothing; the fields then keep the
        // refused text, and the numbers typed over it must still go out.
        QTest::newRow("a channel above 255")
            << QStringList{"green", "256"} << "Each of red, green and blue" << QColor() << -1 << -1;
        QTest::newRow("a tolerance with a fraction")
            << QStringList{"tolerance", "7.5"} << "The tolerance is a whole number" << QColor()
            << -1 << -1;
        QTest::newRow("an empty tolerance")
            << QStringList{"tolerance", ""} << "The tolerance is a whole number" << QColor() << -1
            << -1;
        // Green matches nothing in the frame, so the target stays as typed.
        QTest::newRow("the three channels, a colour not in view")
            << QStringList{"red", "0", "green", "255", "blue", "0"} << "Taken" << QColor(0, 255, 0)
            << 0 << 0;
        QTest::newRow("the three channels, the target's colour")
            << QStringList{"red", "220", "green", "40", "blue", "40"} << "Taken" << kTargetColour
            << 1000 << 1200;
        // The sim's noise leaves almost no pixel exactly on the target.
        QTest::newRow("the tolerance down to 0")
            << QStringList{"tolerance", "0"} << "Taken" << QColor() << 0 << 200;
        QTest::newRow("the tolerance back to 40")
            << QStringList{"tolerance", "40"} << "Taken" << kTargetColour << 1000 << 1200;
    }

    void fields_post_whole_numbers_up_to_255()
    {
        QFETCH(QStringList, typed);
        QFETCH(QString, noteStart);
        QFETCH(QColor, target);
        QFETCH(int, fewestMatches);
        QFETCH(int, mostMatches);
        QString error;
        // The last change posts; the ones before it only fill their fields.
        QStringList script;
        for (qsizetype i = 0; i + 1 < typed.size(); i += 2) {
            script << QString("document.getElementById('%1').value = '%2';")
                          .arg(typed[i], typed[i + 1]);
        }
        browser_->evaluate(script.join(' ') + TypeInto(typed[typed.size() - 2], typed.last()),
                           &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(
            browser_->waitUntil(
                QString("document.getElementById('settings-note').textContent.startsWith('%1')")
                    .arg(noteStart)),
            qPrintable(note("settings-note")));
        if (fewestMatches < 0) {
            return;
        }
        const QJsonObject cycle = cycleAfterThePost();
        QVERIFY2(!cycle.isEmpty(), qPrintable(track_->transcript()));
        const QString seen = QString("cycle %1: target %2, %3 matches")
                                 .arg(cycle["cycle"].toInt())
                                 .arg(Describe(ColourOf(cycle["target"])))
                                 .arg(cycle["matches"].toInt());
        QVERIFY2(
            cycle["matches"].toInt() >= fewestMatches && cycle["matches"].toInt() <= mostMatches,
            qPrintable(seen));
        if (target.isValid()) {
            QVERIFY2(ColourDistance(ColourOf(cycle["target"]), target) <= 12, qPrintable(seen));
        }
    }

    void a_refused_view_says_why_and_recovers_once_a_viewer_leaves()
    {
        QString error;
        // The page's own streams leave with it.
        browser_->call("Page.navigate", {{"url", "about:blank"}}, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        std::vector<std::unique_ptr<QTcpSocket>> viewers;
        int tries = 0;
        while (viewers.size() < kMostViewers) {
            auto viewer = openEvents();
            if (viewer) {
                viewers.push_back(std::move(viewer));
            } else {
                // The page's old streams may not have been noticed gone yet.
                QVERIFY2(++tries < 100, "the server kept refusing a viewer");
                QTest::qWait(100);
            }
        }
        browser_->call("Page.navigate", {{"url", QString("http://127.0.0.1:%1/").arg(servePort_)}},
                       &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(browser_->waitUntil(
                     "document.body.dataset.link === 'lost' && document.getElementById"
                     "('lost-banner').textContent.includes('too many viewers (16): close another "
                     "view first')"),
                 qPrintable(note("link") + ": " + note("lost-banner")));
        // The page is two viewers: its events and its frames.
        viewers.resize(kMostViewers - 2);
        QVERIFY2(browser_->waitUntil(kLiveWithFrames), qPrintable(note("link")));
        QVERIFY2(!note("lost-banner").contains("refused"), qPrintable(note("lost-banner")));
    }

    void a_lost_tracker_shows_as_lost_and_its_restart_as_live()
    {
        // A run longer than the next one gets before the page reconnects, so
        // that a page still showing the old run's numbers shows one too high.
        QVERIFY(track_->waitForCycles(kCyclesBeforeTheRestart));
        stopTrack();
        QVERIFY2(browser_->waitUntil("document.body.dataset.link === 'lost'"),
                 qPrintable(note("link")));
        QVERIFY2(note("lost-banner").contains("lost"), qPrintable(note("lost-banner")));

        startTrack();
        QVERIFY2(browser_->waitUntil(kLiveWithFrames),
                 qPrintable(note("link") + " " + note("veil")));
        // The new run counts from 1 again: the page follows it.
        const int shown = note("cycle").toInt();
        const int printed = static_cast<int>(track_->cycles().size());
        QVERIFY2(shown >= 1 && shown <= printed + 5,
                 qPrintable(QString("the page shows cycle %1; the new run has printed %2")
                                .arg(shown)
                                .arg(printed)));
        QCOMPARE(browser_->pageErrors(), QStringList());
    }

    void a_page_opened_with_the_token_passes_it_on()
    {
        // Off loopback every request needs the token: the operator opens the
        // address with it that zentrik-track prints, and the page's streams
        // and posts must carry it on.
        const QString token = "page-test-token-0123456789";
        stopTrack();
        startTrack("0.0.0.0", {"--serve-token", token});
        QVERIFY2(navigate(QString("http://127.0.0.1:%1/?token=%2").arg(servePort_).arg(token)),
                 qPrintable(note("link") + " " + note("veil") + "\n" + track_->transcript()));
        QString error;
        browser_->evaluate(TypeInto("tolerance", "0"), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(browser_->waitUntil(
                     "document.getElementById('settings-note').textContent.startsWith('Taken')"),
                 qPrintable(note("settings-note")));
        const QJsonObject cycle = cycleAfterThePost();
        QVERIFY2(!cycle.isEmpty() && cycle["matches"].toInt() <= 200,
                 qPrintable(track_->transcript()));
        QCOMPARE(browser_->pageErrors(), QStringList());
    }
};

QTEST_GUILESS_MAIN(PageInBrowserTest)
#include "tst_page_in_browser.moc"
