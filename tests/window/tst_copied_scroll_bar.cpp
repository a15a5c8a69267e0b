// The reply log's scroll bars copy what they drew for a look at later
// repaints. Whatever happens to the log (it grows a line at a time, floods,
// takes lines wider than itself, scrolls back or sideways, is disabled,
// changes colour, shrinks, empties), the screen must show the same bars as
// Qt's own scroll bars on a log that went the same way; and a long log
// growing at its end must not have its bar drawn again at every line.

#include <QBackingStore>
#include <QDir>
#include <QListWidget>
#include <QProxyStyle>
#include <QStyleOptionSlider>
#include <QtTest>

#include <cstdlib>
#include <functional>

#include "window/CopiedScrollBar.h"

using namespace zentrik;

namespace {

constexpr QSize kLogSize(177, 238);

void AddLines(QListWidget& log, int count, int width = 0)
{
    for (int i = 0; i < count; ++i) {
        log.addItem(QString("arriv line %1").arg(log.count()) + QString(width, '-'));
    }
    log.setCurrentRow(log.count() - 1);
}

// A gradient's colour at a pixel is rounded from where the pixel lies on
// the device, so one drawn elsewhere and copied in can come out a level
// off (at a scale of 2, one row of the sideways bar does). Anything else
// wrong with a copy (a handle in the wrong place, another state's colours)
// differs by far more.
bool AlikeToALevel(const QImage& a, const QImage& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (int y = 0; y < a.height(); ++y) {
        const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (std::abs(qRed(rowA[x]) - qRed(rowB[x])) > 1 ||
                std::abs(qGreen(rowA[x]) - qGreen(rowB[x])) > 1 ||
                std::abs(qBlue(rowA[x]) - qBlue(rowB[x])) > 1) {
                return false;
            }
        }
    }
    return true;
}

// Two logs side by side in one window: one with the copied scroll bar, one
// with Qt's.
struct TwoLogs {
    QWidget window;
    QListWidget* ours = new QListWidget(&window);
    QListWidget* qts = new QListWidget(&window);

    TwoLogs()
    {
        ours->setGeometry(QRect(QPoint(0, 0), kLogSize));
        qts->setGeometry(QRect(QPoint(kLogSize.width() + 20, 0), kLogSize));
        for (QListWidget* log : {ours, qts}) {
            log->setUniformItemSizes(true);
        }
        ours->setVerticalScrollBar(new CopiedScrollBar(Qt::Vertical, ours));
        ours->setHorizontalScrollBar(new CopiedScrollBar(Qt::Horizontal, ours));
        window.resize(2 * kLogSize.width() + 20, kLogSize.height());
    }

    void onBoth(const std::function<void(QListWidget&)>& change)
    {
        change(*ours);
        change(*qts);
    }

    // Empty when the screen shows both logs' bars alike; else which and
    // where, with both pictures saved for a look.
    QString difference(const QString& when)
    {
        QCoreApplication::processEvents();
        // What the window hands the screen, in device pixels: the offscreen
        // platform's grab of a window is cut in the window's own pixels, and
        // so shows only part of it at any scale but 1.
        const auto* screen = dynamic_cast<const QImage*>(window.backingStore()->paintDevice());
        if (!screen) {
            return "the window's backing store is not an image";
        }
        const qreal scale = screen->devicePixelRatio();
        const auto onScreen = [&](QScrollBar* bar) {
            if (!bar->isVisible()) {
                return QImage();
            }
            const QRectF place(bar->mapTo(&window, QPoint(0, 0)), bar->size());
            return screen->copy(QRectF(place.topLeft() * scale, place.size() * scale).toRect())
                .convertToFormat(QImage::Format_RGB32);
        };
        for (const Qt::Orientation orientation : {Qt::Vertical, Qt::Horizontal}) {
            const auto bar = [orientation](QListWidget* log) {
                return orientation == Qt::Vertical ? log->verticalScrollBar()
                                                   : log->horizontalScrollBar();
            };
            const QImage mine = onScreen(bar(ours)), reference = onScreen(bar(qts));
            if (AlikeToALevel(mine, reference)) {
                continue;
            }
            const QString which = orientation == Qt::Vertical ? "vertical" : "horizontal";
            const QString stem = QDir::temp().filePath("tst_copied_scroll_bar-" + which + "-" +
                                                       QString(when).replace(' ', '_'));
            mine.save(stem + "-ours.png");
            reference.save(stem + "-qt.png");
            return QString("the %1 scroll bar differs from Qt's %2; see %3-ours.png and -qt.png")
                .arg(which, when, stem);
        }
        return {};
    }
};

// Counts how often the style draws a scroll bar.
class CountingStyle final : public QProxyStyle {
public:
    int scrollBarsDrawn = 0;

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override
    {
        const_cast<CountingStyle*>(this)->scrollBarsDrawn += control == CC_ScrollBar;
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }
};

QRect Handle(QScrollBar& bar)
{
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.orientation = bar.orientation();
    option.minimum = bar.minimum();
    option.maximum = bar.maximum();
    option.sliderPosition = bar.sliderPosition();
    option.sliderValue = bar.value();
    option.pageStep = bar.pageStep();
    option.singleStep = bar.singleStep();
    return bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider,
                                       &bar);
}

}  // namespace

class CopiedScrollBarTest : public QObject {
    Q_OBJECT

private slots:
    void the_bar_on_screen_is_qts_own_whatever_the_log_does()
    {
        TwoLogs logs;
        logs.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&logs.window));
        for (int line = 1; line <= 120; ++line) {
            logs.onBoth([](QListWidget& log) { AddLines(log, 1); });
            const QString difference = logs.difference(QString("at line %1").arg(line));
            QVERIFY2(difference.isEmpty(), qPrintable(difference));
        }
        // Each line's width sets the sideways range, and widths come back.
        for (int line = 1; line <= 40; ++line) {
            logs.onBoth([line](QListWidget& log) { AddLines(log, 1, 10 + line * 7 % 30); });
            const QString difference = logs.difference(QString("at wide line %1").arg(line));
            QVERIFY2(difference.isEmpty(), qPrintable(difference));
        }
        const std::pair<const char*, std::function<void(QListWidget&)>> changes[] = {
            {"scrolled sideways",
             [](QListWidget& log) {
                 log.horizontalScrollBar()->setValue(log.horizontalScrollBar()->maximum() / 2);
             }},
            {"after a flood", [](QListWidget& log) { AddLines(log, 3000); }},
            {"at the top", [](QListWidget& log) { log.scrollToTop(); }},
            {"half way",
             [](QListWidget& log) {
                 log.verticalScrollBar()->setValue(log.verticalScrollBar()->maximum() / 2);
             }},
            {"back at the end", [](QListWidget& log) { log.scrollToBottom(); }},
            {"disabled", [](QListWidget& log) { log.setEnabled(false); }},
            {"enabled again", [](QListWidget& log) { log.setEnabled(true); }},
            {"in red",
             [](QListWidget& log) {
                 QPalette red = log.palette();
                 red.setColor(QPalette::Window, Qt::red);
                 red.setColor(QPalette::Button, Qt::red);
                 log.setPalette(red);
             }},
            {"back in the usual colours", [](QListWidget& log) { log.setPalette(QPalette()); }},
            {"shrunk to 20 lines",
             [](QListWidget& log) {
                 while (log.count() > 20) {
                     delete log.takeItem(0);
                 }
             }},
            {"emptied", [](QListWidget& log) { log.clear(); }},
        };
        for (const auto& [when, change] : changes) {
            logs.onBoth(change);
            const QString difference = logs.difference(when);
            QVERIFY2(difference.isEmpty(), qPrintable(difference));
        }
    }

    void a_long_log_growing_at_its_end_has_its_bar_drawn_only_when_the_handle_moves()
    {
        QWidget window;
        auto* log = new QListWidget(&window);
        log->setGeometry(QRect(QPoint(0, 0), kLogSize));
        log->setUniformItemSizes(true);
        auto* bar = new CopiedScrollBar(Qt::Vertical, log);
        CountingStyle style;
        bar->setStyle(&style);
        log->setVerticalScrollBar(bar);
        AddLines(*log, 2000);
        window.resize(kLogSize);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();

        style.scrollBarsDrawn = 0;
        int moves = 0;
        QRect handle = Handle(*bar);
        for (int line = 0; line < 40; ++line) {
            AddLines(*log, 1);
            QCoreApplication::processEvents();
            moves += Handle(*bar) != handle;
            handle = Handle(*bar);
        }
        QVERIFY2(style.scrollBarsDrawn <= moves,
                 qPrintable(QString("drawn %1 times for %2 moves of the handle")
                                .arg(style.scrollBarsDrawn)
                                .arg(moves)));
        QVERIFY(moves < 40);
    }
};

QTEST_MAIN(CopiedScrollBarTest)
#include "tst_copied_scroll_bar.moc"
