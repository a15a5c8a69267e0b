#include "tune/RecordedRun.h"

#include <algorithm>
#include <filesystem>

#include "camera/modLogitech.h"
#include "platform/opencv/OpenCvCameraControl.h"

namespace zentrik::tune {

std::optional<RecordedRun> LoadRecordedRun(const std::string& folder, std::string& error,
                                           const LoadProgress& progress)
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

    // cycles.jsonl says what the first cycle scanned with and which frames
    // there are: without it a run cut short would pass for a whole one.
    std::string problem;
    const auto replay = recording::ReadReplaySettings(lines, problem);
    if (!replay || replay->perFrame.empty()) {
        error = problem.empty() ? lines + ": not a recording's cycles" : problem;
        return std::nullopt;
    }
    RecordedRun run;
    run.folder = folder;
    run.start = replay->perFrame.front();
    const std::string settingsFile = (where / "run.json").string();
    run.settings = recording::ReadRunSettings(settingsFile, problem);
    if (!run.settings && std::filesystem::exists(settingsFile, ignored)) {
        run.note = problem + "; Save settings writes the target and tolerance alone";
    }

    OpenCvCameraControl camera(CameraSource::parse((where / "%06d.png").string()));
    camera.setNotice([](const std::string&) {});
    if (!modLogitech::StartCamera(camera)) {
        error = camera.openFailure();
        return std::nullopt;
    }
    std::size_t frameFiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(where, ignored)) {
        frameFiles += entry.path().extension() == ".png" ? 1 : 0;
    }
    auto pictures = std::make_shared<Pictures>();
    pictures->reserve(frameFiles);
    for (;;) {
        std::vector<std::uint8_t> picture;
        std::int32_t size = 0;
        modImageProcess::GrabFailure failure;
        if (!modImageProcess::GrabFrame(camera, picture, size, &failure)) {
            if (failure.sourceEnded) {
                if (pictures->size() < replay->frames.count) {
                    run.gap = recording::MissingFrameText(replay->frames, pictures->size() + 1,
                                                          failure.cause);
                }
                break;
            }
            error = failure.cause;
            return std::nullopt;
        }
        pictures->push_back(std::move(picture));
        if (progress && !progress(pictures->size(), std::max(frameFiles, pictures->size()))) {
            error.clear();
            return std::nullopt;
        }
    }
    run.pictures = std::move(pictures);
    return run;
}

}  // namespace zentrik::tune
