#pragma once

#include <QChartView>

#include "tune/RunChart.h"

namespace zentrik::tune {

// The run's chart on screen, and a way along the run: a click on the plot
// chooses the cycle under it, the arrow keys the one before or after.
class RunChartView final : public QChartView {
    Q_OBJECT

public:
    // Takes `chart`'s chart; `chart` outlives the view.
    RunChartView(RunChart& chart, QWidget* parent);

signals:
    // The cycle a click chose, by its number on the chart's axis.
    void cycleChosen(int number);
    // Left (-1) or Right (+1).
    void stepped(int by);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    RunChart& runChart_;
};

}  // namespace zentrik::tune
