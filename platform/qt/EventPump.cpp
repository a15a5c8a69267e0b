#include "platform/qt/EventPump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cmath>

namespace zentrik {

void PumpEventsUntil(const std::function<bool()>& done,
                     std::optional<std::chrono::steady_clock::time_point> deadline)
{
    using Clock = std::chrono::steady_clock;
    // Wakes the loop at the deadline when nothing else does. Timers may fire
    // a little early, so it is armed again for whatever time is left.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    while (!done()) {
        if (deadline) {
            const auto left = *deadline - Clock::now();
            if (left <= Clock::duration::zero()) {
                return;
            }
            const double ms = std::ceil(std::chrono::duration<double, std::milli>(left).count());
            wake.start(int(std::min(ms, double(INT32_MAX))));
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

}  // namespace zentrik
