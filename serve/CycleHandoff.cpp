#include "serve/CycleHandoff.h"

#include <utility>

namespace zentrik::serve {

bool CycleHandoff::put(ServedCycle cycle)
{
    const std::lock_guard lock(mutex_);
    const bool first = cycles_.empty();
    if (!cycle.frame.bytes.empty() && !first) {
        // A server behind the cycles shows the newest picture only.
        cycles_.back().frame.bytes = {};
    }
    if (cycles_.size() == kKeptCycles) {
        cycles_.erase(cycles_.begin());
    }
    cycles_.push_back(std::move(cycle));
    return first;
}

std::vector<ServedCycle> CycleHandoff::take()
{
    const std::lock_guard lock(mutex_);
    return std::exchange(cycles_, {});
}

void CycleHandoff::offerSettings(const SettingsChange& change)
{
    const std::lock_guard lock(mutex_);
    if (!settings_) {
        settings_ = change;
    } else {
        settings_->mergeFrom(change);
    }
}

std::optional<SettingsChange> CycleHandoff::takeSettings()
{
    const std::lock_guard lock(mutex_);
    return std::exchange(settings_, std::nullopt);
}

}  // namespace zentrik::serve
