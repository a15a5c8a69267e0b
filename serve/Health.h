#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>

namespace zentrik::serve {

// Where the health of the machine is read; the defaults are the system's.
struct HealthSources {
    std::string procStat = "/proc/self/stat";
    std::string thermal = "/sys/class/thermal";
    // The Raspberry Pi's firmware reports throttling here; other boards have no such file.
    std::string throttled = "/sys/devices/platform/soc/soc:firmware/get_throttled";
};

// The CPU seconds (user and system) a /proc/PID/stat text gives, or nullopt.
std::optional<double> CpuSecondsOf(const std::string& statText);

// Degrees Celsius of the first thermal zone of type cpu-thermal (the Pi's)
// or x86_pkg_temp, else of the first zone; nullopt when there is none.
std::optional<double> BoardTemperature(const std::string& thermalFolder);

// Whether the firmware says the processor is held back now (its frequency
// capped, throttled or at the soft temperature limit); nullopt where the
// board does not say.
std::optional<bool> Throttled(const std::string& path);

// The health line the web view sends once a second: cycles a second,
// grab-to-command latency over the last minute, the process's CPU over the
// time since the previous line, temperature and throttling. A value that
// cannot be had is left out, never given as 0. Used on one thread.
class HealthMonitor {
public:
    using Clock = std::chrono::steady_clock;

    explicit HealthMonitor(HealthSources sources = {}) : sources_(std::move(sources)) {}

    // A cycle that ended at `ended`; `latencyMs` when it had a picture.
    void noteCycle(Clock::time_point ended, std::optional<double> latencyMs);

    // The JSON object, one line.
    std::string line(Clock::time_point now);

private:
    struct Sample {
        Clock::time_point ended;
        std::optional<double> latencyMs;
    };
    void forgetBefore(Clock::time_point now);

    HealthSources sources_;
    std::deque<Sample> cycles_;  // the last minute's
    std::optional<std::pair<Clock::time_point, double>> lastCpu_;
};

}  // namespace zentrik::serve
