#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QString>

#include "tracking/ReplayFrames.h"

class QChart;
class QPointF;
class QLineSeries;
class QValueAxis;

namespace zentrik::tune {

// The whole run against the cycle number: the direction each cycle chose,
// its matches, and the target's three channels as the cycle left them
// (adapted to the mean), with a marker at the cycle on show. The series are
// named as the keys of a cycle's JSON line: "direction", "matches",
// "target red", "target green", "target blue".
class RunChart {
public:
    RunChart();
    ~RunChart();

    RunChart(const RunChart&) = delete;
    RunChart& operator=(const RunChart&) = delete;

    // The chart; owned here until a chart view takes it (takeChart).
    QChart* chart() const { return chart_; }
    // For a QChartView, which then owns it.
    QChart* takeChart();

    // `firstNumber`: the number of the first cycle, that of its frame in
    // the recording when only part of it is open.
    void show(const std::vector<modImageProcess::ReplayedCycle>& cycles,
              std::size_t firstNumber = 1);
    // The marker at cycle `number` (from 1).
    void mark(int number);
    // The number of the cycle nearest to `position`, in the chart's own
    // coordinates, when it lies on the plot and a run is shown.
    std::optional<int> cycleAt(const QPointF& position) const;

    QLineSeries* series(const QString& name) const;

private:
    QChart* chart_;
    bool owned_ = true;
    QLineSeries* direction_;
    QLineSeries* matches_;
    QLineSeries* channels_[3];
    QLineSeries* marker_;
    QValueAxis* cycleAxis_;
    QValueAxis* matchesAxis_;
    // The numbers of the first and the last cycle shown; none before show().
    std::optional<std::pair<int, int>> shownCycles_;
};

// Draws the chart of `cycles` into `path`, a .png or a .svg picture of
// `width` x `height` pixels; needs a QApplication, on any platform (the
// offscreen one will do). The picture is written beside `path` and renamed
// to it once whole, so a failed write (a full disk) leaves what was there.
// Empty on success, else the cause.
std::string WriteChart(const std::vector<modImageProcess::ReplayedCycle>& cycles,
                       const QString& title, const QString& path, int width, int height,
                       std::size_t firstNumber = 1);

}  // namespace zentrik::tune
