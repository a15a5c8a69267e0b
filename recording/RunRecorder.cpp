#include "recording/RunRecorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <span>

#include "platform/camera/shared/PngPicture.h"

namespace zentrik::recording {

namespace {

constexpr char kLinesFile[] = "cycles.jsonl";
constexpr char kSettingsFile[] = "run.json";

std::string SystemError()
{
    return std::strerror(errno);
}

// Writes all of `bytes` to `fd`; false with errno set when a write failed.
bool WriteAll(int fd, const void* bytes, std::size_t count)
{
    const auto* at = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t written = ::write(fd, at, count);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        at += written;
        count -= std::size_t(written);
    }
    return true;
}

// Writes the file whole under a temporary name, then gives it its own: a
// run cut short leaves no half-written file under a name a line gives.
// Empty on success, else the cause.
std::string WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes)
{
    const std::string part = path + ".part";
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return "cannot write " + path + ": " + SystemError();
    }
    const bool written = WriteAll(fd, bytes.data(), bytes.size());
    const std::string cause = written ? std::string() : SystemError();
    if (::close(fd) != 0 || !written) {
        const std::string why = cause.empty() ? SystemError() : cause;
        ::unlink(part.c_str());
        return "cannot write " + path + ": " + why;
    }
    if (::rename(part.c_str(), path.c_str()) != 0) {
        const std::string why = SystemError();
        ::unlink(part.c_str());
        return "cannot write " + path + ": " + why;
    }
    return {};
}

std::span<const std::uint8_t> AsBytes(const std::string& text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Why `folder` cannot take a new recording, or empty.
std::string FolderProblem(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return "cannot make the folder: " + error.message();
    }
    if (!std::filesystem::is_directory(folder, error)) {
        return "not a folder";
    }
    for (const std::string& name :
         {std::string(kLinesFile), std::string(kSettingsFile), RunRecorder::FrameFileName(1)}) {
        if (std::filesystem::exists(folder / name, error)) {
            return "it holds a recording already (" + name + "); name a new folder";
        }
    }
    return {};
}

}  // namespace

std::string RunRecorder::FrameFileName(std::uint64_t number)
{
    char name[32];
    std::snprintf(name, sizeof name, "%06llu.png", static_cast<unsigned long long>(number));
    return name;
}

std::unique_ptr<RunRecorder> RunRecorder::start(const std::string& folder,
                                                const RunSettings& settings, Options options)
{
    const auto fail = [&](const std::string& cause) {
        if (options.notice) {
            options.notice("cannot record to " + folder + ": " + cause +
                           "; tracking goes on without recording");
        }
        return nullptr;
    };
    const std::filesystem::path where(folder);
    if (const std::string problem = FolderProblem(where); !problem.empty()) {
        return fail(problem);
    }
    if (const std::string problem =
            WriteWholeFile((where / kSettingsFile).string(), AsBytes(RunSettingsJson(settings) + "\n"));
        !problem.empty()) {
        return fail(problem);
    }
    const std::string lines = (where / kLinesFile).string();
    const int fd = ::open(lines.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        return fail("cannot write " + lines + ": " + SystemError());
    }
    return std::unique_ptr<RunRecorder>(new RunRecorder(folder, fd, std::move(options)));
}

RunRecorder::RunRecorder(std::string folder, int linesFile, Options options)
    : folder_(std::move(folder)), linesFile_(linesFile), options_(std::move(options))
{
    writer_ = std::thread([this] { writeQueued(); });
}

RunRecorder::~RunRecorder()
{
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    queued_.notify_one();
    writer_.join();
    ::close(linesFile_);
}

void RunRecorder::record(CycleRecord& cycle)
{
    if (stopped_) {
        return;
    }
    // The frame moves; the rest is copied, for the caller still reads it.
    std::vector<std::uint8_t> frame = std::move(cycle.summary.frame);
    cycle.summary.frame.clear();
    CycleRecord record = cycle;
    record.summary.frame = std::move(frame);
    bool firstDrop = false;
    {
        const std::lock_guard lock(mutex_);
        CycleRecord::Recorded keys;
        if (!record.summary.frame.empty()) {
            if (framesQueued_ >= options_.queuedFrames) {
                keys.framesDropped = ++framesDropped_;
                firstDrop = framesDropped_ == 1;
                record.summary.frame = {};
            } else {
                ++framesQueued_;
                keys.frame = FrameFileName(++framesNumbered_);
            }
        }
        record.recorded = std::move(keys);
        queue_.push_back(std::move(record));
    }
    queued_.notify_one();
    if (firstDrop && options_.notice) {
        options_.notice("recording to " + folder_ +
                        ": the disk cannot keep up, so frames are dropped; each dropped frame's "
                        "cycle counts it in cycles.jsonl (frames_dropped)");
    }
}

void RunRecorder::writeQueued()
{
    for (;;) {
        CycleRecord record;
        {
            std::unique_lock lock(mutex_);
            queued_.wait(lock, [this] { return !queue_.empty() || ending_; });
            if (queue_.empty()) {
                return;
            }
            record = std::move(queue_.front());
            queue_.pop_front();
        }
        const bool hadFrame = record.recorded && record.recorded->frame;
        if (!stopped_) {
            if (options_.beforeWrite) {
                options_.beforeWrite();
            }
            write(record);
        }
        if (hadFrame) {
            const std::lock_guard lock(mutex_);
            --framesQueued_;
        }
    }
}

bool RunRecorder::write(CycleRecord& record)
{
    if (const auto& name = record.recorded->frame) {
        const std::string path = (std::filesystem::path(folder_) / *name).string();
        std::string problem;
        try {
            const std::vector<std::uint8_t>& frame = record.summary.frame;
            // The grab's buffer holds one byte more than the picture.
            problem = WriteWholeFile(path, opencv::PngOfPicture({frame.data(), frame.size() - 1}));
        } catch (const std::exception& error) {
            problem = "cannot encode " + path + ": " + error.what();
        }
        if (!problem.empty()) {
            stop(problem);
            return false;
        }
    }
    const std::string line = CycleJson(record) + '\n';
    if (!WriteAll(linesFile_, line.data(), line.size())) {
        stop("cannot write " + (std::filesystem::path(folder_) / kLinesFile).string() + ": " +
             SystemError());
        return false;
    }
    return true;
}

void RunRecorder::stop(const std::string& cause)
{
    stopped_ = true;
    if (options_.notice) {
        options_.notice("recording to " + folder_ + " stopped: " + cause + "; tracking goes on");
    }
    if (options_.stopped) {
        options_.stopped();
    }
}

}  // namespace zentrik::recording
