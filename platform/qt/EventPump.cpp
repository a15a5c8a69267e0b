#include "platform/qt/EventPump.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace zentrik {

void PumpEventsUntil(const std::function<bool()>& done)
{
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

}  // namespace zentrik
