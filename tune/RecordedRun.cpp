#include "tune/RecordedRun.h"

#include <algorithm>
#include <filesystem>

#include "camera/modLogitech.h"
#include "platform/opencv/OpenCvCameraControl.h"

namespace zentrik::tune {

namespace {

// The window's start-up values: RED, GREEN and BLUE 0, BUF 15.
constexpr modImageProcess::ScanTarget kWindowStart{0, 0, 0, 15};

}  // namespace

std::optional<RecordedRun> LoadRecordedRun(const std::string& folder, std::string& error,
                                           const LoadProgress& progress, const FrameChoice& choice)
{
    const std::filesystem::path where(folder);
    const std::string lines = (where / "cycles.jsonl").string();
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

    std::size_t frameFiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(where, ignored)) {
        frameFiles += entry.path().extension() == ".png" ? 1 : 0;
    }
    const FrameRange wanted = FramesToOpen(frameFiles, choice.asked, frameFiles);
    if (choice.asked && wanted.count() == 0) {
        error = "--frames " + RangeText(*choice.asked) + " starts past the end of " + folder +
                ", which holds frames 1-" + std::to_string(frameFiles);
        return std::nullopt;
    }
    const std::size_t fit = choice.memory ? FramesThatFit(choice.memory->bytes) : frameFiles;
    const FrameRange range = FramesToOpen(frameFiles, choice.asked, fit);
    if (frameFiles > 0 && range.count() == 0) {
        error = "not one frame of " + folder +
                " fits in memory: " + MemoryText(choice.memory->bytes) + " is free (" +
                choice.memory->limitedBy + ") and the tuner keeps " + MemoryText(kMemoryMargin) +
                " of it for its window; free some memory and try again";
        return std::nullopt;
    }

    RecordedRun run;
    run.folder = folder;
    run.frames = range;
    run.recordedFrames = frameFiles;
    if (range.count() < wanted.count()) {
        run.cut = "frames " + RangeText(wanted) + " of " + folder + " need " +
                  MemoryText(wanted.count() * kBytesPerFrame) + ", but " +
                  MemoryText(choice.memory->bytes) + " is free (" + choice.memory->limitedBy +
                  "): opened frames " + RangeText(range) + " of " + std::to_string(frameFiles) +
                  " (" + std::to_string(range.count()) +
                  " fit); choose others with --frames FIRST-LAST";
    }
    run.start = kWindowStart;
    std::string settingsProblem, linesProblem;
    run.settings = recording::ReadRunSettings((where / "run.json").string(), settingsProblem);
    if (run.settings && run.settings->target) {
        run.start = *run.settings->target;
    }
    if (const auto replay = recording::ReadReplaySettings(lines, linesProblem);
        replay && replay->start) {
        run.start = *replay->start;
        // A later part starts from what its first frame's cycle scanned with.
        if (range.first > 1 && replay->perFrame.size() >= range.first) {
            run.start = replay->perFrame[range.first - 1];
        }
    } else if (!linesProblem.empty()) {
        run.note = linesProblem + (run.settings ? "; starting from run.json"
                                                : "; starting from " + settingsProblem);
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
                break;
            }
            error = failure.cause;
            return std::nullopt;
        }
        pictures->push_back(std::move(picture));
        if (progress && !progress(pictures->size(), std::max(range.count(), pictures->size()))) {
            error.clear();
            return std::nullopt;
        }
    }
    run.frames.last = run.frames.first + pictures->size() - 1;
    run.pictures = std::move(pictures);
    return run;
}

std::string PartShown(const RecordedRun& run)
{
    if (run.frames.first == 1 && run.frames.count() >= run.recordedFrames) {
        return {};
    }
    return "frames " + RangeText(run.frames) + " of " + std::to_string(run.recordedFrames);
}

}  // namespace zentrik::tune
