/*
 * Opens a recording folder: it checks the files, settles the frame range, then reads the pictures
 * into memory through the camera control. cycles.jsonl gives the recorded frame count and the
 * starting target. The range is worked out twice, without and with the memory limit, so that
 * comparing the two shows a cut. A failure returns none; a missing frame or a memory cut still
 * gives a run, with a text that tells of it.
 */
#include "tune/RecordedRun.h"

#include <algorithm>
#include <filesystem>

#include "camera/modLogitech.h"
#include "platform/camera/OpenCvCameraControl.h"

namespace zentrik::tune {

std::optional<RecordedRun> LoadRecordedRun(const std::string& folder, std::string& error,
                                           const LoadProgress& progress, const FrameChoice& choice,
                                           bool* fileRefused)
{
    const std::filesystem::path where(folder);
    const std::string lines = (where / "cycles.jsonl").string();
    // Receives filesystem errors in place of exceptions, so a path that can't be examined counts
    // as absent.
    std::error_code ignored;
    if (!std::filesystem::is_directory(where, ignored)) {
        error = folder + " is not a folder";
        return std::nullopt;
    }
    if (!std::filesystem::exists(lines, ignored)) {
        error = folder + " holds no recording: no cycles.jsonl (record one with --record " +
                folder + ")";
        return std::nullopt;
    }

    // cycles.jsonl says what the first cycle scanned with and which frames
    // there are: without it a run cut short would pass for a whole one.
    std::string problem;
    const auto replay = recording::ReadReplaySettings(lines, problem);
    if (!replay || replay->perFrame.empty()) {
        // True when the settings could not be read at all, false when they were read but list no
        // cycle.
        if (fileRefused) {
            *fileRefused = !replay;
        }
        error = problem.empty() ? lines + ": not a recording's cycles" : problem;
        return std::nullopt;
    }
    const std::size_t recorded = replay->frames.count;
    // Passing the recorded count as the fit leaves memory out of this range.
    const FrameRange wanted = FramesToOpen(recorded, choice.asked, recorded);
    if (choice.asked && wanted.count() == 0) {
        error = "--frames " + RangeText(*choice.asked) + " starts past the end of " + folder +
                ", which holds frames 1-" + std::to_string(recorded);
        return std::nullopt;
    }
    const std::size_t fit = choice.memory ? FramesThatFit(choice.memory->bytes) : recorded;
    const FrameRange range = FramesToOpen(recorded, choice.asked, fit);
    // An empty asked range has returned already, and without a memory figure the fit is the
    // recorded count, so only memory can empty the range here and choice.memory is set.
    if (recorded > 0 && range.count() == 0) {
        error = "not one frame of " + folder +
                " fits in memory: " + MemoryText(choice.memory->bytes) + " is free (" +
                choice.memory->limitedBy + ") and the tuner keeps " + MemoryText(kMemoryMargin) +
                " of it for its window; free some memory and try again";
        return std::nullopt;
    }

    RecordedRun run;
    run.folder = folder;
    run.frames = range;
    run.recordedFrames = recorded;
    if (range.count() < wanted.count()) {
        run.cut = "frames " + RangeText(wanted) + " of " + folder + " need " +
                  MemoryText(wanted.count() * kBytesPerFrame) + ", but " +
                  MemoryText(choice.memory->bytes) + " is free (" + choice.memory->limitedBy +
                  "): opened frames " + RangeText(range) + " of " + std::to_string(recorded) +
                  " (" + std::to_string(range.count()) +
                  " fit); choose others with --frames FIRST-LAST";
    }
    // A later part starts from what its first frame's cycle scanned with.
    run.start = replay->perFrame.front();
    // Entries count from 0: a part from frame 11 starts with entry 10. With too few entries the
    // first cycle's values stay.
    if (range.first > 1 && replay->perFrame.size() >= range.first) {
        run.start = replay->perFrame[range.first - 1];
    }
    const std::string settingsFile = (where / "run.json").string();
    run.settings = recording::ReadRunSettings(settingsFile, problem);
    // A folder without run.json gets no note, only one whose file is there but gave no settings.
    if (!run.settings && std::filesystem::exists(settingsFile, ignored)) {
        run.note = problem + "; Save settings writes the target and tolerance alone";
    }

    CameraSource frames = CameraSource::parse((where / "%06d.png").string());
    if (choice.asked) {
        frames.firstNumber = (long long)range.first;
    }
    OpenCvCameraControl camera(frames);
    camera.setNotice([](const std::string&) {});
    if (!modLogitech::StartCamera(camera)) {
        error = camera.openFailure();
        return std::nullopt;
    }
    auto pictures = std::make_shared<Pictures>();
    pictures->reserve(range.count());
    // Until the range is read, or the sequence ends before it (a frame file
    // missing).
    while (pictures->size() < range.count()) {
        std::vector<std::uint8_t> picture;
        std::int32_t size = 0;
        modImageProcess::GrabFailure failure;
        if (!modImageProcess::GrabFrame(camera, picture, size, &failure)) {
            if (failure.sourceEnded) {
                if (pictures->size() < range.count()) {
                    // With first 11 and 4 pictures read, the missing frame is 15.
                    run.gap = recording::MissingFrameText(
                        replay->frames, range.first + pictures->size(), failure.cause);
                }
                break;
            }
            error = failure.cause;
            return std::nullopt;
        }
        pictures->push_back(std::move(picture));
        if (progress && !progress(pictures->size(), std::max(range.count(), pictures->size()))) {
            // An empty error tells a stop asked for by the progress callback from a failure.
            error.clear();
            return std::nullopt;
        }
    }
    // Follows what was read: 11-30 with 4 pictures becomes 11-14, and no pictures give an empty
    // range. This must precede the move, which leaves pictures null.
    run.frames.last = run.frames.first + pictures->size() - 1;
    run.pictures = std::move(pictures);
    return run;
}

std::string PartShown(const RecordedRun& run)
{
    // The range was shortened to the pictures read, so a run with a gap counts as a part too.
    if (run.frames.first == 1 && run.frames.count() >= run.recordedFrames) {
        return {};
    }
    return "frames " + RangeText(run.frames) + " of " + std::to_string(run.recordedFrames);
}

}  // namespace zentrik::tune
