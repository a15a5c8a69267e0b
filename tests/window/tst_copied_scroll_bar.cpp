// The reply log's scroll bar copies what it drew for a look at later
// repaints. Whatever happens to the log (it grows a line at a time, floods,
// scrolls back, is disabled, changes colour, shrinks, empties), the screen
// must show the same bar as Qt's own scroll bar on a log that went the same
// way; and a long log growing at its end must not have its bar drawn again
// at every line.

#include <QDir>
#include <QListWidget>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleOptionSlider>
#include <QtTest>

#include <functional>

#include "window/CopiedScrollBar.h"

using namespace zentrik;

namespace {

constexpr QSize kLogSize(177, 238);

void AddLines(QListWidget& log, int count)
{
    for (int i = 0; i < count; ++i) {
        log.addItem(QString("arriv line %1").arg(log.count()));
    }
    log.setCurrentRow(log.count() - 1);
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
        window.resize(2 * kLogSize.width() + 20, kLogSize.height());
    }

    void onBoth(const std::function<void(QListWidget&)>& change)
    {
        change(*ours);
        change(*qts);
    }

    // Empty when the screen shows both bars alike; else where, with both
    // pictures saved for a look.
    QString difference(const QString& when)
    {
        QCoreApplication::processEvents();
        const QImage screen = window.screen()->grabWindow(window.winId()).toImage();
        const auto onScreen = [&](QListWidget* log) {
            QScrollBar* bar = log->verticalScrollBar();
            if (!bar->isVisible()) {
                return QImage();
            }
            return screen.copy(QRect(bar->mapTo(&window, QPoint(0, 0)), bar->size()))
                .convertToFormat(QImage::Format_RGB32);
        };
        const QImage mine = onScreen(ours), reference = onScreen(qts);
        if (mine == reference) {
            return {};
        }
        const QString stem =
            QDir::temp().filePath("tst_copied_scroll_bar-" + QString(when).replace(' ', '_'));
        mine.save(stem + "-ours.png");
        reference.save(stem + "-qt.png");
        return QString("the scroll bar differs from Qt's %1; see %2-ours.png and -qt.png")
            .arg(when, stem);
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
        const std::pair<const char*, std::function<void(QListWidget&)>> changes[] = {
            {"after a flood", [](QListWidget& log) { AddLines(log, 3000); }},
            {"at the top", [](QListWidget& log) { log.scrollToTop(); }},
            {"half way", [](QListWidget& log) {
                 log.verticalScrollBar()->setValue(log.verticalScrollBar()->maximum() / 2);
             }},
            {"back at the end", [](QListWidget& log) { log.scrollToBottom(); }},
            {"disabled", [](QListWidget& log) { log.setEnabled(false); }},
            {"enabled again", [](QListWidget& log) { log.setEnabled(true); }},
            {"in red", [](QListWidget& log) {
                 QPalette red = log.palette();
                 red.setColor(QPalette::Window, Qt::red);
                 red.setColor(QPalette::Button, Qt::red);
                 log.setPalette(red);
             }},
            {"back in the usual colours", [](QListWidget& log) { log.setPalette(QPalette()); }},
            {"shrunk to 20 lines", [](QListWidget& log) {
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
