#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "recording/JsonText.h"
#include "tracking/modImageProcess.h"

namespace zentrik::recording {

struct CycleRecord {
    long long cycle = 0;
    modImageProcess::CycleSummary summary;
    std::string text;
    std::optional<std::string> command;
    // Whether a controller took the command; false without one to send to.
    bool sent = false;
    std::optional<std::string> reply;
    // Bytes the controller sent since the previous report that were left out
    // of `reply` to bound what is kept: the oldest ones.
    std::uint64_t replyDropped = 0;
    std::array<long long, 3> target{};  // the target fields after adaptation

    // What a recording's line adds; set by the recorder.
    struct Recorded {
        // The frame's file name in the recording; none when the grab failed
        // or the frame was dropped.
        std::optional<std::string> frame;
        // On the line of a dropped frame: the frames dropped so far.
        std::uint64_t framesDropped = 0;
    };
    std::optional<Recorded> recorded;
};

// The target fields RED, GREEN and BLUE as numbers, as a cycle left them
// (for CycleRecord::target); 0 for a field that holds no number.
std::array<long long, 3> TargetFieldsOf(const CycleWindow& window);

// One cycle as a single line of JSON, without the line end. The keys, in
// this order: cycle; grab ("ok" or "failed") and, when it failed,
// grab_error; link_error, only when the cycle's command got no reply (why:
// the send failed, the controller hung up, the run stopped); direction (null
// without a picture); text; command; sent; reply; reply_base64, only when
// the reply is not valid UTF-8;
// reply_dropped, only when bytes were left out; matches; mean; target;
// elapsed_s. A recorded line goes on with frame, read_target and
// read_tolerance (the target and tolerance the scan read; null without a
// picture) and frames_dropped, only on the line of a dropped frame.
std::string CycleJson(const CycleRecord& record);

}  // namespace zentrik::recording
