/*
 * Plots a run as six line series on one QChart: the direction, matches and three target channels
 * of each cycle, and a vertical marker. They share one cycle axis, while the values use three
 * scales: direction, matches and target channels. The constructor adds the series and axes empty;
 * show() then fills them and sets the ranges, after which mark() and cycleAt() go between cycle
 * numbers and places on the plot. WriteChart() takes the same path without a view: it fills a
 * chart, lays it out in a scene, renders that into memory and then writes the bytes to the file.
 */
#include "tune/RunChart.h"

#include <QBuffer>
#include <QChart>
#include <QCoreApplication>
#include <QGraphicsScene>
#include <QImage>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QPen>
#include <QSaveFile>
#include <QSvgGenerator>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace zentrik::tune {

namespace {

// The direction axis runs between these two, and mark() draws its line from one to the other, so a
// change here moves both together.
constexpr double kLowestDirection = -10;  // the search turn
constexpr double kHighestDirection = 8;

// The series is added to the chart before it is returned, because attachAxis() works only on a
// series and an axis that already belong to the same chart.
QLineSeries* AddSeries(QChart* chart, const QString& name, QColor colour, qreal width,
                       Qt::PenStyle style = Qt::SolidLine)
{
    auto* series = new QLineSeries(chart);
    series->setName(name);
    QPen pen(colour);
    pen.setWidthF(width);
    pen.setStyle(style);
    series->setPen(pen);
    chart->addSeries(series);
    return series;
}

QValueAxis* AddAxis(QChart* chart, const QString& title, Qt::Alignment side, double low,
                    double high)
{
    auto* axis = new QValueAxis(chart);
    axis->setTitleText(title);
    axis->setLabelFormat("%d");
    axis->setRange(low, high);
    chart->addAxis(axis, side);
    return axis;
}

// A round step giving about `ticks` ticks over `span`: 1, 2 or 5 times a
// power of ten.
double RoundStep(double span, int ticks)
{
    // At least 1, because the axis labels are whole numbers ("%d") and a smaller step would repeat
    // them. For the target axis, 255 / 6 = 42.5 gives a power of 10; 10 and 20 are too small, so
    // the step is 50 and the ticks are 0, 50, up to 250.
    const double rough = std::max(1.0, span / ticks);
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double step : {1.0, 2.0, 5.0, 10.0}) {
        if (step * power >= rough) {
            return step * power;
        }
    }
    // By the arithmetic 10 * power is above `rough`, so the loop returns first; this covers
    // rounding in log10 and gives the same value.
    return 10 * power;
}

// Ticks at round numbers from 0, whatever the range.
void RoundTicks(QValueAxis* axis, double low, double high, int ticks)
{
    axis->setRange(low, high);
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(0);
    axis->setTickInterval(RoundStep(high - low, ticks));
}

void Attach(QLineSeries* series, QValueAxis* x, QValueAxis* y)
{
    series->attachAxis(x);
    series->attachAxis(y);
}

}  // namespace

RunChart::RunChart() : chart_(new QChart)
{
    chart_->legend()->setAlignment(Qt::AlignBottom);
    chart_->setMargins(QMargins(4, 4, 4, 4));

    cycleAxis_ = AddAxis(chart_, "cycle", Qt::AlignBottom, 1, 2);
    auto* directionAxis =
        AddAxis(chart_, "direction", Qt::AlignLeft, kLowestDirection, kHighestDirection);
    // Ten ticks make nine gaps, and (8 - -10) / 9 = 2. A change of either limit needs a new count
    // to keep the labels on whole values.
    directionAxis->setTickCount(10);  // every second value, -10 to 8
    matchesAxis_ = AddAxis(chart_, "matches", Qt::AlignRight, 0, 10);
    auto* channelAxis = AddAxis(chart_, "target", Qt::AlignRight, 0, 255);
    RoundTicks(channelAxis, 0, 255, 6);
    // The grid follows the direction's axis alone.
    channelAxis->setGridLineVisible(false);
    matchesAxis_->setGridLineVisible(false);

    matches_ = AddSeries(chart_, "matches", QColor(150, 150, 150), 1.5);
    Attach(matches_, cycleAxis_, matchesAxis_);
    const QColor channelColours[3] = {QColor(220, 30, 30), QColor(20, 160, 20),
                                      QColor(30, 60, 220)};
    const char* channelNames[3] = {"target red", "target green", "target blue"};
    for (int i = 0; i < 3; ++i) {
        channels_[i] = AddSeries(chart_, channelNames[i], channelColours[i], 1.5);
        Attach(channels_[i], cycleAxis_, channelAxis);
    }
    direction_ = AddSeries(chart_, "direction", QColor(128, 0, 128), 2.5);
    Attach(direction_, cycleAxis_, directionAxis);
    marker_ = AddSeries(chart_, "cycle shown", QColor(40, 40, 40), 1, Qt::DashLine);
    Attach(marker_, cycleAxis_, directionAxis);
    // The marker is a series like the others, so it would get a legend entry too. Only the entry
    // is hidden; the line stays.
    for (QLegendMarker* entry : chart_->legend()->markers(marker_)) {
        entry->setVisible(false);
    }
}

// Once takeChart() has been called the chart belongs to a view or a scene, and deleting it here as
// well would free it twice.
RunChart::~RunChart()
{
    if (owned_) {
        delete chart_;
    }
}

// chart_ and the series pointers stay in use after this, so the new owner must keep the chart
// alive for as long as show(), mark(), cycleAt() or series() are called.
QChart* RunChart::takeChart()
{
    owned_ = false;
    return chart_;
}

void RunChart::show(const std::vector<modImageProcess::ReplayedCycle>& cycles,
                    std::size_t firstNumber)
{
    // The points are gathered first and handed over with one replace() for each series, so that
    // the chart is told once for each line and not once for each point.
    QList<QPointF> direction, matches, channels[3];
    direction.reserve(qsizetype(cycles.size()));
    matches.reserve(qsizetype(cycles.size()));
    for (QList<QPointF>& channel : channels) {
        channel.reserve(qsizetype(cycles.size()));
    }
    std::int64_t mostMatches = 0;
    for (std::size_t i = 0; i < cycles.size(); ++i) {
        const modImageProcess::FrameDecision& decision = cycles[i].decision;
        // With firstNumber 1001, the cycle at index 0 is drawn at 1001 and the one at index 999 at
        // 2000.
        const auto x = qreal(firstNumber + i);
        direction.append({x, qreal(decision.direction)});
        matches.append({x, qreal(decision.matches)});
        channels[0].append({x, qreal(decision.next.red)});
        channels[1].append({x, qreal(decision.next.green)});
        channels[2].append({x, qreal(decision.next.blue)});
        mostMatches = std::max(mostMatches, decision.matches);
    }
    direction_->replace(direction);
    matches_->replace(matches);
    for (int i = 0; i < 3; ++i) {
        channels_[i]->replace(channels[i]);
    }
    // Reset first, so that an empty run leaves no range and cycleAt() answers nothing.
    shownCycles_.reset();
    if (!cycles.empty()) {
        shownCycles_ = {int(firstNumber), int(firstNumber + cycles.size() - 1)};
    }
    const auto first = double(firstNumber);
    // A run of one cycle would give a range of no width, so it is at least 1 wide. Cycles 1 to 500
    // span 499, which gives a step of 50.
    RoundTicks(cycleAxis_, first, first + std::max<double>(1, double(cycles.size()) - 1), 10);
    // Leaves 5% above the highest point: 2000 matches give a top of 2100 and ticks every 500. With
    // no matches the top is still 10.
    RoundTicks(matchesAxis_, 0, std::max<double>(10, double(mostMatches) * 1.05), 5);
}

void RunChart::mark(int number)
{
    // Two points with the same x make the vertical line, from the bottom of the direction axis to
    // its top.
    marker_->replace({QPointF(number, kLowestDirection), QPointF(number, kHighestDirection)});
}

std::optional<int> RunChart::cycleAt(const QPointF& position) const
{
    // The plot's edges are whole cycles' too: a click just beside the first
    // or the last point means that one.
    if (!shownCycles_ || !chart_->plotArea().adjusted(-4, 0, 4, 0).contains(position)) {
        return std::nullopt;
    }
    const double x = chart_->mapToValue(position, direction_).x();
    // Within the margin of 4 pixels the rounded value can lie outside the run: with cycles 1 to 10
    // shown, 10.6 rounds to 11 and is brought back to 10.
    return std::clamp(int(std::lround(x)), shownCycles_->first, shownCycles_->second);
}

QLineSeries* RunChart::series(const QString& name) const
{
    for (QLineSeries* series :
         {direction_, matches_, channels_[0], channels_[1], channels_[2], marker_}) {
        if (series->name() == name) {
            return series;
        }
    }
    return nullptr;
}

std::string WriteChart(const std::vector<modImageProcess::ReplayedCycle>& cycles,
                       const QString& title, const QString& path, int width, int height,
                       std::size_t firstNumber)
{
    RunChart chart;
    chart.show(cycles, firstNumber);
    chart.series("cycle shown")->setVisible(false);
    chart.chart()->setTitle(title);
    // Laid out and drawn in a scene of its own: no widget, no window system.
    QGraphicsScene scene;
    // The scene owns what is added to it. It is declared after `chart`, so it goes first and
    // deletes the QChart; RunChart must have given it up by then.
    QChart* const drawn = chart.takeChart();
    scene.addItem(drawn);
    drawn->resize(width, height);
    scene.setSceneRect(0, 0, width, height);
    // Layout requests are posted events, and control does not go back to an event loop before the
    // drawing. Without this the chart could be drawn before it is laid out at its new size.
    QCoreApplication::sendPostedEvents();
    const auto draw = [&](QPainter& painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        scene.render(&painter, QRectF(0, 0, width, height), QRectF(0, 0, width, height));
    };

    const bool svg = path.endsWith(".svg", Qt::CaseInsensitive);
    if (!svg && !path.endsWith(".png", Qt::CaseInsensitive)) {
        return "cannot write " + path.toStdString() + ": the chart is written as .png or .svg";
    }
    // Drawn whole in memory first, so that a failure to write is the file's
    // own and names its cause.
    QBuffer picture;
    picture.open(QIODevice::WriteOnly);
    if (svg) {
        QSvgGenerator generator;
        generator.setOutputDevice(&picture);
        generator.setSize({width, height});
        generator.setViewBox(QRect(0, 0, width, height));
        generator.setTitle(title);
        QPainter painter;
        if (!painter.begin(&generator)) {
            return "cannot draw the chart for " + path.toStdString();
        }
        draw(painter);
        // The SVG document is completed when the painter ends, so this must come before the buffer
        // is read.
        painter.end();
    } else {
        QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            draw(painter);
        }
        // The block above ends the painter before the image is saved.
        if (!image.save(&picture, "PNG")) {
            return "cannot draw the chart for " + path.toStdString() + " as a PNG picture";
        }
    }
    QSaveFile file(path);
    const QByteArray& bytes = picture.data();
    // Unbuffered, and written until a write fails: a disk that fills takes
    // part of a write without an error, and the next write says why.
    qint64 written = 0;
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        // `more` starts at 1 only to enter the loop. A write that fails returns -1, which is taken
        // as 0, so it ends the loop without lowering `written`.
        for (qint64 more = 1; more > 0 && written < bytes.size(); written += more) {
            more = std::max<qint64>(
                0, file.write(bytes.constData() + written, bytes.size() - written));
        }
    }
    // Covers a failed open too, as `written` is then still 0. After a short write commit() is not
    // called, and QSaveFile drops its temporary file.
    if (written < bytes.size() || !file.commit()) {
        return "cannot write " + path.toStdString() + ": " + file.errorString().toStdString();
    }
    return {};
}

}  // namespace zentrik::tune
