#include "serve/Health.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "recording/JsonText.h"

namespace zentrik::serve {

namespace {

using namespace std::chrono_literals;

constexpr auto kLatencyWindow = 60s;
// Long enough that cycles 800 ms apart give a steady figure.
constexpr auto kRateWindow = 10s;

// A small file's text, or nullopt.
std::optional<std::string> ReadText(const std::filesystem::path& path)
{
    std::ifstream file(path);
    if (!file) {
        return std::nullopt;
    }
    std::string text(4096, '\0');
    file.read(text.data(), std::streamsize(text.size()));
    text.resize(std::size_t(file.gcount()));
    return text;
}

// `places` decimals at most, without trailing zeros: 12.3, 0.45, 48.
std::string Decimal(double value, int places)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", places, value);
    std::string result = text;
    if (result.find('.') != result.npos) {
        result.erase(result.find_last_not_of('0') + 1);
        if (result.back() == '.') {
            result.pop_back();
        }
    }
    return result == "-0" ? "0" : result;
}

double Quantile(std::vector<double> values, double share)
{
    const auto at = values.begin() + std::ptrdiff_t(share * double(values.size() - 1) + 0.5);
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

}  // namespace

std::optional<double> CpuSecondsOf(const std::string& statText)
{
    // The command's name, in parentheses, may hold blanks and parentheses:
    // the fields are counted from the last ')'.
    const std::size_t close = statText.rfind(')');
    if (close == statText.npos) {
        return std::nullopt;
    }
    std::istringstream fields(statText.substr(close + 1));
    std::string field;
    // Fields 3 (the state) to 13, then utime and stime.
    for (int skipped = 0; skipped < 11 && fields >> field; ++skipped) {
    }
    unsigned long long user = 0;
    unsigned long long system = 0;
    if (!(fields >> user >> system)) {
        return std::nullopt;
    }
    // A process reading its own stat has run; no time at all means the
    // times are not kept (qemu-user's stat leaves them 0): unknown, not idle.
    if (user + system == 0) {
        return std::nullopt;
    }
    const long ticks = sysconf(_SC_CLK_TCK);
    return ticks > 0 ? std::optional<double>(double(user + system) / double(ticks)) : std::nullopt;
}

std::optional<double> BoardTemperature(const std::string& thermalFolder)
{
    std::error_code error;
    std::map<int, std::filesystem::path> zones;  // by number: thermal_zone10 after 9
    for (const auto& entry : std::filesystem::directory_iterator(thermalFolder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("thermal_zone")) {
            try {
                zones.emplace(std::stoi(name.substr(12)), entry.path());
            } catch (const std::exception&) {
            }
        }
    }
    std::optional<std::filesystem::path> chosen;
    for (const auto& [number, zone] : zones) {
        const std::string type = ReadText(zone / "type").value_or("");
        if (type.starts_with("cpu-thermal") || type.starts_with("x86_pkg_temp")) {
            chosen = zone;
            break;
        }
    }
    if (!chosen && !zones.empty()) {
        chosen = zones.begin()->second;
    }
    if (!chosen) {
        return std::nullopt;
    }
    const auto text = ReadText(*chosen / "temp");
    try {
        // Millidegrees.
        return text ? std::optional<double>(std::stod(*text) / 1000.0) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<bool> Throttled(const std::string& path)
{
    const auto text = ReadText(path);
    if (!text) {
        return std::nullopt;
    }
    try {
        // Bits 1 to 3: frequency capped, throttled, soft temperature limit,
        // now; the bits above say what happened since boot.
        return (std::stoul(*text, nullptr, 16) & 0xEu) != 0;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void HealthMonitor::noteCycle(Clock::time_point ended, std::optional<double> latencyMs)
{
    cycles_.push_back({ended, latencyMs});
    forgetBefore(ended);
}

void HealthMonitor::forgetBefore(Clock::time_point now)
{
    while (!cycles_.empty() && now - cycles_.front().ended > kLatencyWindow) {
        cycles_.pop_front();
    }
}

std::string HealthMonitor::line(Clock::time_point now)
{
    forgetBefore(now);
    recording::JsonObject health;

    std::vector<Clock::time_point> recent;
    std::vector<double> latencies;
    for (const Sample& cycle : cycles_) {
        if (now - cycle.ended <= kRateWindow) {
            recent.push_back(cycle.ended);
        }
        if (cycle.latencyMs) {
            latencies.push_back(*cycle.latencyMs);
        }
    }
    if (recent.size() >= 2) {
        const double seconds =
            std::chrono::duration<double>(recent.back() - recent.front()).count();
        if (seconds > 0) {
            health.raw("cycles_per_second", Decimal(double(recent.size() - 1) / seconds, 1));
        }
    }
    if (!latencies.empty()) {
        health.raw("latency_ms", recording::JsonObject()
                                     .raw("median", Decimal(Quantile(latencies, 0.5), 2))
                                     .raw("p95", Decimal(Quantile(latencies, 0.95), 2))
                                     .close());
    }
    if (const auto text = ReadText(sources_.procStat)) {
        if (const auto cpu = CpuSecondsOf(*text)) {
            if (lastCpu_ && now > lastCpu_->first) {
                const double wall = std::chrono::duration<double>(now - lastCpu_->first).count();
                health.raw("cpu_percent", Decimal(100.0 * (*cpu - lastCpu_->second) / wall, 1));
            }
            lastCpu_ = {now, *cpu};
        }
    }
    if (const auto temperature = BoardTemperature(sources_.thermal)) {
        health.raw("temperature_c", Decimal(*temperature, 1));
    }
    if (const auto throttled = Throttled(sources_.throttled)) {
        health.boolean("throttled", *throttled);
    }
    return health.close();
}

}  // namespace zentrik::serve
