/*
 * Moves cycles from the thread that tracks to a writer process without making the tracking wait.
 * record() numbers or drops the frame, puts the cycle in queue_ and wakes the carrier thread,
 * which encodes it, sends it over a socket and reads the writer's replies. Those replies lower the
 * counts under mutex_ by which record() decides whether the next frame still fits. The destructor
 * sets ending_, gives the carrier until a deadline to empty the queue, joins it and only then
 * finishes the writer. begin() belongs before the first record(), as entries leave in the order
 * they came.
 */
#include "recording/RunRecorder.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <optional>
#include <span>

#include "platform/camera/shared/PngPicture.h"
#include "recording/WriterProcess.h"

namespace zentrik::recording {

namespace {

using Clock = std::chrono::steady_clock;
using Kind = WriterProcess::Kind;

// An end that waits longer for the disk says so, and how to end at once.
constexpr std::chrono::milliseconds kSayWaiting{250};

// Rounds up, so that a short wait is not told as 0 s: 250 ms gives (250 + 999) / 1000 = 1, and
// 2000 ms gives 2.
std::string Seconds(std::chrono::milliseconds wait)
{
    return std::to_string((wait.count() + 999) / 1000);
}

// A view, not a copy: `text` must outlive the use of the span. A temporary will do within the one
// expression that builds a message.
std::span<const std::uint8_t> AsBytes(const std::string& text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::string RunRecorder::Claim::line() const
{
    if (diskSilent) {
        return "--record " + folder + ": the disk did not answer within " + Seconds(kDiskWait) +
               " s; check the disk, or record to another";
    }
    return "--record " + folder + ": " + problem + "; name a new or empty folder";
}

std::string RunRecorder::FrameFileName(std::uint64_t number)
{
    // Room for the longest case: 20 digits of a 64-bit number, ".png" and the final null make 25.
    // Six digits is the least width, not the most: 7 gives 000007.png, 1000000 gives 1000000.png.
    char name[32];
    std::snprintf(name, sizeof name, "%06llu.png", static_cast<unsigned long long>(number));
    return name;
}

RunRecorder::Claim RunRecorder::claim(const std::string& folder, Options options)
{
    WriterProcess::Started started = WriterProcess::start(folder, Clock::now() + kDiskWait);
    Claim claim;
    claim.folder = folder;
    claim.problem = std::move(started.problem);
    claim.diskSilent = !started.answered;
    if (started.writer) {
        // Not make_unique, which cannot reach the private constructor. The writer is started
        // before this, and so before the carrier thread exists.
        claim.recorder.reset(
            new RunRecorder(folder, std::move(started.writer), std::move(options)));
    }
    return claim;
}

std::unique_ptr<RunRecorder> RunRecorder::start(const std::string& folder,
                                                const RunSettings& settings, Options options)
{
    // Copied before `options` is moved from, since a refusal below still has to be told.
    const auto notice = options.notice;
    Claim claimed = claim(folder, std::move(options));
    if (!claimed.recorder) {
        if (notice) {
            notice("cannot record to " + folder + ": " +
                   (claimed.diskSilent ? "the disk does not answer" : claimed.problem) +
                   "; tracking goes on without recording");
        }
        return nullptr;
    }
    claimed.recorder->begin(settings);
    // The move is spelled out because a member of a local is not moved by a plain return, and a
    // unique_ptr cannot be copied.
    return std::move(claimed.recorder);
}

RunRecorder::RunRecorder(std::string folder, std::unique_ptr<WriterProcess> writer, Options options)
    : folder_(std::move(folder)),
      writer_(std::move(writer)),
      options_(std::move(options)),
      wakeUp_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    // Started in the body, once the members that carry() reads are initialised.
    carrier_ = std::thread([this] { carry(); });
}

RunRecorder::~RunRecorder()
{
    // One deadline for both waits below and for the writer's own end, so the waits do not add up.
    const Clock::time_point deadline = Clock::now() + options_.endWait;
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake();
    std::size_t framesLeft = 0;
    std::size_t linesLeft = 0;
    {
        std::unique_lock lock(mutex_);
        const auto done = [this] { return carrierDone_; };
        if (!carried_.wait_until(lock, std::min(Clock::now() + kSayWaiting, deadline), done) &&
            options_.notice) {
            // Counted under the lock, then told without it, so that a slow notice does not hold up
            // the carrier.
            const std::size_t frames = framesToEncode_ + framesToWrite_;
            lock.unlock();
            options_.notice("recording to " + folder_ + ": waiting up to " +
                            Seconds(options_.endWait) + " s for the disk to take " +
                            std::to_string(frames) + " frames; Ctrl-C again ends at once");
            lock.lock();
        }
        if (!carried_.wait_until(lock, deadline, done)) {
            framesLeft = framesToEncode_ + framesToWrite_;
            // Lines sent but unanswered, plus the cycles still queued; a queued entry with
            // settings text is run.json and not a line.
            linesLeft = linesToWrite_ + std::size_t(std::count_if(
                                            queue_.begin(), queue_.end(), [](const Queued& queued) {
                                                return queued.settings.empty();
                                            }));
            abandoned_ = true;
        }
    }
    // The carrier may be in a poll without a timeout; without this wake it might not see
    // abandoned_, and the join would hang.
    wake();
    // Never long: between two waits the thread encodes one frame at most.
    carrier_.join();
    writer_->finish(abandoned_ ? Clock::now() : deadline);
    ::close(wakeUp_);
    if (abandoned_ && options_.notice) {
        options_.notice("recording to " + folder_ + " ended with " + std::to_string(framesLeft) +
                        " frames and " + std::to_string(linesLeft) +
                        " lines of cycles.jsonl not written: the disk did not take them within " +
                        Seconds(options_.endWait) + " s");
    }
}

int RunRecorder::writerProcess() const
{
    return writer_->pid();
}

void RunRecorder::begin(const RunSettings& settings)
{
    // The newline keeps this text from being empty, which is how messagesOf() tells settings from
    // a cycle.
    queue({{}, RunSettingsJson(settings) + "\n"});
}

void RunRecorder::record(CycleRecord& cycle)
{
    if (stopped_) {
        return;
    }
    // The frame moves; the rest is copied, for the caller still reads it.
    std::vector<std::uint8_t> frame = std::move(cycle.summary.frame);
    // A moved-from vector has unspecified contents; clearing it leaves the caller a definite "no
    // frame". The move comes before the copy below, so the pixels are not copied.
    cycle.summary.frame.clear();
    Queued queued{cycle, {}};
    queued.cycle.summary.frame = std::move(frame);
    std::string behind;
    {
        const std::lock_guard lock(mutex_);
        CycleRecord::Recorded keys;
        if (!queued.cycle.summary.frame.empty()) {
            // With a limit of 120, a frame that finds 119 waiting is kept and one that finds 120
            // is dropped. Only kept frames take a number: if the third of four is dropped, the
            // fourth becomes 000003.png. framesDropped is the running total, not a flag.
            if (framesToEncode_ + framesToWrite_ >= options_.queuedFrames) {
                keys.framesDropped = ++framesDropped_;
                if (framesDropped_ == 1) {
                    // The larger backlog names the culprit: 80 to encode against 40 to write
                    // blames the encoder; a tie blames the disk.
                    behind = framesToEncode_ > framesToWrite_ ? "the PNG encoder" : "the disk";
                }
                queued.cycle.summary.frame = {};
            } else {
                ++framesToEncode_;
                keys.frame = FrameFileName(++framesNumbered_);
            }
        }
        queued.cycle.recorded = std::move(keys);
    }
    // Outside the block above, because queue() locks mutex_ itself and the mutex is not recursive.
    queue(std::move(queued));
    if (!behind.empty() && options_.notice) {
        options_.notice("recording to " + folder_ + ": " + behind +
                        " cannot keep up, so frames are dropped; each dropped frame's cycle "
                        "counts it in cycles.jsonl (frames_dropped)");
    }
}

void RunRecorder::queue(Queued queued)
{
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back(std::move(queued));
    }
    wake();
}

void RunRecorder::wake()
{
    const std::uint64_t one = 1;
    // Wakes add up in the eventfd until carry() reads them. The result can be ignored: a write
    // refused because the counter is full leaves it readable, which wakes the thread just the
    // same.
    [[maybe_unused]] const ssize_t written = ::write(wakeUp_, &one, sizeof one);
}

std::string RunRecorder::messagesOf(Queued& queued)
{
    if (!queued.settings.empty()) {
        return WriterProcess::Message(Kind::Settings, {}, AsBytes(queued.settings));
    }
    CycleRecord& cycle = queued.cycle;
    std::string messages;
    if (const auto& name = cycle.recorded->frame) {
        if (options_.beforeEncode) {
            options_.beforeEncode();
        }
        try {
            // Only a frame that is not empty was given a name, so size() - 1 cannot wrap around.
            const std::vector<std::uint8_t>& frame = cycle.summary.frame;
            // The grab's buffer holds one byte more than the picture.
            messages = WriterProcess::Message(
                Kind::Frame, *name, opencv::PngOfPicture({frame.data(), frame.size() - 1}));
        } catch (const std::exception& error) {
            stop("cannot encode " + *name + ": " + error.what());
            return {};
        }
    }
    // The line is appended after its frame's message, which keeps the file ahead of the line that
    // names it.
    return messages + WriterProcess::Message(Kind::Line, {}, AsBytes(CycleJson(cycle) + '\n'));
}

void RunRecorder::carry()
{
    std::string outgoing;  // for the writer; what is sent is erased
    std::string received;  // the writer's replies not yet taken
    while (!abandoned_ && !stopped_) {
        // Encodes ahead of the writer, so that a frame waiting counts
        // against the one that holds it: the encoder or the disk.
        std::optional<Queued> next;
        bool more = false;
        {
            const std::lock_guard lock(mutex_);
            // An empty queue is not enough to end: the writer must also have answered what it was
            // sent.
            if (queue_.empty() && ending_ && unanswered_ == 0) {
                break;
            }
            if (!queue_.empty()) {
                next = std::move(queue_.front());
                queue_.pop_front();
                more = !queue_.empty();
            }
        }
        if (next) {
            // Encoded without the lock, so that record() does not wait for a PNG.
            const std::string messages = messagesOf(*next);
            const bool framed = next->cycle.recorded && next->cycle.recorded->frame;
            const std::lock_guard lock(mutex_);
            if (framed) {
                --framesToEncode_;
                framesToWrite_ += messages.empty() ? 0 : 1;
            }
            // A cycle with a frame makes two messages, any other entry one: settings, a framed
            // cycle and one without a frame add 1 + 2 + 1 = 4. A failed encoding adds nothing.
            unanswered_ += messages.empty() ? 0 : (framed ? 2 : 1);
            linesToWrite_ += !messages.empty() && next->settings.empty() ? 1 : 0;
            outgoing += messages;
        }
        // POLLOUT is asked for only with something to send; an idle writable socket would
        // otherwise end every poll at once and spin the loop.
        pollfd waits[2] = {{writer_->link(), short(POLLIN | (outgoing.empty() ? 0 : POLLOUT)), 0},
                           {wakeUp_, POLLIN, 0}};
        // Does not wait while entries remain, since one read below clears the wakes of them all.
        // An interrupted poll loses nothing: unsent bytes stay in `outgoing`.
        if (::poll(waits, 2, more ? 0 : -1) < 0) {
            continue;
        }
        if (waits[1].revents & POLLIN) {
            std::uint64_t count;
            [[maybe_unused]] const ssize_t drained = ::read(wakeUp_, &count, sizeof count);
        }
        if (waits[0].revents & POLLOUT) {
            // May take only part; the rest goes on a later turn. MSG_NOSIGNAL makes a vanished
            // writer an error here rather than a SIGPIPE that ends the program.
            const ssize_t sent = ::send(writer_->link(), outgoing.data(), outgoing.size(),
                                        MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent > 0) {
                outgoing.erase(0, std::size_t(sent));
            }
        }
        if (waits[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char bytes[256];
            const ssize_t got = ::recv(writer_->link(), bytes, sizeof bytes, MSG_DONTWAIT);
            // 0 means the other end closed; EAGAIN and EINTR only mean nothing was read this time.
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                stop("the writer process ended");
                break;
            }
            received.append(bytes, std::size_t(std::max<ssize_t>(got, 0)));
            while (auto reply = WriterProcess::TakeReply(received)) {
                if (reply->failed) {
                    stop(reply->problem);
                    // Leaves only the reply loop; the outer one ends on stopped_.
                    break;
                }
                const std::lock_guard lock(mutex_);
                --unanswered_;
                if (reply->kind == Kind::Frame) {
                    --framesToWrite_;
                } else if (reply->kind == Kind::Line) {
                    --linesToWrite_;
                }
            }
        }
    }
    {
        const std::lock_guard lock(mutex_);
        // Reached after a stop as well, so the destructor does not sit out its deadline. Set under
        // the lock, or its wait could miss the notification.
        carrierDone_ = true;
    }
    carried_.notify_all();
}

void RunRecorder::stop(const std::string& cause)
{
    // Set before the callbacks, so that they already find recording() false; they run without
    // mutex_ held.
    stopped_ = true;
    if (options_.notice) {
        options_.notice("recording to " + folder_ + " stopped: " + cause + "; tracking goes on");
    }
    if (options_.stopped) {
        options_.stopped();
    }
}

}  // namespace zentrik::recording
