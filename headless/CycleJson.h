#pragma once

#include <array>
#include <cstdint>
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
    // Bytes the controller sent since the previous report that were left out
    // of `reply` to bound what is kept: the oldest ones.
    std::uint64_t replyDropped = 0;
    std::array<long long, 3> target{};  // the target fields after adaptation
};

// One cycle as a single line of JSON, without the line end. The keys, in
// this order: cycle; grab ("ok" or "failed") and, when it failed,
// grab_error; direction (null without a picture); text; command; reply;
// reply_base64, only when the reply is not valid UTF-8; reply_dropped, only
// when bytes were left out; matches; mean; target; elapsed_s.
std::string CycleJson(const CycleRecord& record);

// Bytes as a JSON string: UTF-8 where valid, any other byte taken as
// Latin-1, control characters escaped.
std::string JsonString(const std::string& bytes);

// Whether the bytes are valid UTF-8 throughout: no stray continuation, no
// overlong form, no surrogate, nothing past U+10FFFF.
bool IsValidUtf8(const std::string& bytes);

// The bytes in standard base64 with padding (RFC 4648, section 4).
std::string Base64(const std::string& bytes);

}  // namespace zentrik::headless
