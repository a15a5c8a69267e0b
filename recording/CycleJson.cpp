/*
 * Turns the record of one tracking cycle into a line of JSON. TargetFieldsOf supplies the target
 * numbers a record carries, and CycleJson then works from the finished record alone. The order of
 * the calls on the JSON object is the order of the keys, so moving a block changes the line's
 * layout.
 */
#include "recording/CycleJson.h"

#include "tracking/NumberText.h"

namespace zentrik::recording {

std::array<long long, 3> TargetFieldsOf(const CycleWindow& window)
{
    std::array<long long, 3> target{};
    const TargetField fields[3] = {TargetField::RED, TargetField::GREEN, TargetField::BLUE};
    for (std::size_t i = 0; i < 3; ++i) {
        // A field that does not parse counts as 0: "200", "abc" and "7" give {200, 0, 7}.
        target[i] = ParseWholeNumber(window.fieldText(fields[i])).value_or(0);
    }
    return target;
}

std::string CycleJson(const CycleRecord& record)
{
    const modImageProcess::CycleSummary& summary = record.summary;
    JsonObject line;
    line.integer("cycle", record.cycle);
    line.string("grab", summary.grabFailure ? "failed" : "ok");
    if (summary.grabFailure) {
        line.string("grab_error", summary.grabFailure->cause);
    }
    if (summary.linkFailure) {
        line.string("link_error", *summary.linkFailure);
    }
    // This tests whether a direction is present, not its value, so a direction of 0 is written as
    // 0 and only a missing one becomes null.
    if (summary.direction) {
        line.integer("direction", *summary.direction);
    } else {
        line.raw("direction", "null");
    }
    line.string("text", record.text);
    line.stringOrNull("command", record.command);
    line.boolean("sent", record.sent);
    line.stringOrNull("reply", record.reply);
    // The text stands in for bytes that are not UTF-8 (each as the Latin-1
    // character), so that "\xff" and "ÿ" would read alike: the exact bytes too.
    if (record.reply && !IsValidUtf8(*record.reply)) {
        line.string("reply_base64", Base64(*record.reply));
    }
    if (record.replyDropped > 0) {
        line.integer("reply_dropped", static_cast<long long>(record.replyDropped));
    }
    line.integer("matches", summary.matches);
    const Rgb mean = summary.mean;
    line.triple("mean", std::array<int, 3>{mean.red, mean.green, mean.blue});
    // These are the fields as the cycle left them. The read_target further down is what the scan
    // worked with, so the two can differ on one line.
    line.triple("target", record.target);
    line.real("elapsed_s", summary.elapsedSeconds);
    if (const auto& recorded = record.recorded) {
        line.stringOrNull("frame", recorded->frame);
        if (const auto& read = summary.target) {
            line.triple("read_target",
                        std::array<long long, 3>{read->red, read->green, read->blue});
            line.integer("read_tolerance", read->tolerance);
        } else {
            line.raw("read_target", "null");
            line.raw("read_tolerance", "null");
        }
        if (recorded->framesDropped > 0) {
            line.integer("frames_dropped", static_cast<long long>(recorded->framesDropped));
        }
    }
    return line.close();
}

}  // namespace zentrik::recording
