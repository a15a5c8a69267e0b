#pragma once

// A benchmark reporter that shows the library's usual output and keeps each
// benchmark's figures for the closing ratio table.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "bench/RatioTable.h"

namespace zentrik::bench {

class CollectingReporter final : public benchmark::BenchmarkReporter {
public:
    explicit CollectingReporter(benchmark::BenchmarkReporter* display) : display_(display) {}

    bool ReportContext(const Context& context) override { return display_->ReportContext(context); }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        display_->ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = run.run_name.function_name;
            if (run.error_occurred) {
                const std::string error = name + ": " + run.error_message;
                if (errors_.empty() || errors_.back() != error) {
                    errors_.push_back(error);
                }
            } else if (run.run_type == Run::RT_Iteration) {
                figures_[name].values.push_back(run.GetAdjustedRealTime());
            } else if (run.aggregate_name == "median") {
                medians_[name] = run.GetAdjustedRealTime();
            }
        }
    }
    void Finalize() override { display_->Finalize(); }

    const std::vector<std::string>& errors() const { return errors_; }

    // Every repetition's time per iteration, in the benchmark's time unit;
    // only the median when the library was told to report aggregates alone.
    Samples figures(const std::string& name) const
    {
        if (const auto found = figures_.find(name); found != figures_.end()) {
            return found->second;
        }
        if (const auto found = medians_.find(name); found != medians_.end()) {
            return Samples{{found->second}};
        }
        return {};
    }

private:
    benchmark::BenchmarkReporter* display_;  // owned by the library
    std::map<std::string, Samples> figures_;
    std::map<std::string, double> medians_;
    std::vector<std::string> errors_;
};

}  // namespace zentrik::bench
