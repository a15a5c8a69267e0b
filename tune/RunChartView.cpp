/*
 * Shows a RunChart's QChart and turns clicks and arrow keys into signals, without moving the
 * marker or choosing a cycle itself.
 */
#include "tune/RunChartView.h"

#include <QChart>
#include <QKeyEvent>
#include <QMouseEvent>

namespace zentrik::tune {

RunChartView::RunChartView(RunChart& chart, QWidget* parent)
    : QChartView(chart.takeChart(), parent), runChart_(chart)
{
    setRenderHint(QPainter::Antialiasing);
    // A click gives it the keys, so that the arrows go on from there.
    setFocusPolicy(Qt::StrongFocus);
}

void RunChartView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Goes from widget to scene to chart coordinates, the last being those cycleAt() expects;
        // a click off the plot gives no number and emits nothing.
        const QPointF onChart = chart()->mapFromScene(mapToScene(event->position().toPoint()));
        if (const auto number = runChart_.cycleAt(onChart)) {
            emit cycleChosen(*number);
        }
    }
    QChartView::mousePressEvent(event);
}

void RunChartView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left: emit stepped(-1); break;
    case Qt::Key_Right: emit stepped(1); break;
    default: QChartView::keyPressEvent(event); return;
    }
    event->accept();
}

}  // namespace zentrik::tune
