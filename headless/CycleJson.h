#pragma once

#include <array>
#include <optional>
#include <string>

#include "tracking/modImageProcess.h"

namespace zentrik::headless {

struct CycleRecord {
    long long cycle = 0;
    modImageProcess::CycleSummary summary;
    std::string text;
    std::optional<std::string> command;
    std::optional<std::string> reply;
    std::array<long long, 3> target{};  // the target fields after adaptation
};

// One cycle as a single line of JSON, without the line end.
std::string CycleJson(const CycleRecord& record);

// Bytes as a JSON string: UTF-8 where valid, any other byte taken as
// Latin-1, control characters escaped.
std::string JsonString(const std::string& bytes);

}  // namespace zentrik::headless
