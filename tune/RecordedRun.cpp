#include "tune/RecordedRun.h"

#include <algorithm>
#include <filesystem>

#include "camera/modLogitech.h"
#include "platform/camera/OpenCvCameraControl.h"

namespace zentrik::tune {

namespace {

// The window's start-up values: RED, GREEN and BLUE 0, BUF 15.
constexpr modImageProcess::ScanTarget kWindowStart{0, 0, 0, 15};

}  // namespace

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

    RecordedRun run;
    run.folder = folder;
    run.start = kWindowStart;
    std::string settingsProblem, linesProblem;
    run.settings = recording::ReadRunSettings((where / "run.json").string(), settingsProblem);
    if (run.settings && run.settings->target) {
        run.start = *run.settings->target;
    }
    if (const auto replay = recording::ReadReplaySettings(lines, linesProblem);
        replay && replay->start) {
        run.start = *replay->start;
    } else if (!linesProblem.empty()) {
        run.note = linesProblem + (run.settings ? "; starting from run.json"
                                                : "; starting from " + settingsProblem);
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
