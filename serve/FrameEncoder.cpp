#include "serve/FrameEncoder.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace zentrik::serve {

FrameEncoder::FrameEncoder(Done done) : done_(std::move(done)), thread_([this] { run(); })
{
    // Named, so that top and the benchmarks tell its CPU from the cycle's.
    pthread_setname_np(thread_.native_handle(), "zentrik-encode");
}

FrameEncoder::~FrameEncoder()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void FrameEncoder::encode(std::uint64_t number, const ServedFrame& frame,
                          const std::set<int>& scales)
{
    {
        const std::lock_guard lock(mutex_);
        std::set<int> wanted = scales;
        if (job_) {
            wanted.insert(job_->scales.begin(), job_->scales.end());
        }
        job_ = Job{number, frame, std::move(wanted)};
    }
    wake_.notify_one();
}

void LowerThisThreadsPriority()
{
    // Linux keeps a nice value for each thread: this one alone yields to
    // the cycle's and the capture's threads when the processors are busy.
    setpriority(PRIO_PROCESS, id_t(gettid()), kViewNice);
}

void FrameEncoder::run()
{
    LowerThisThreadsPriority();
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || job_; });
            if (stopping_) {
                return;
            }
            job = std::move(*job_);
            job_.reset();
        }
        Encoded encoded;
        encoded.number = job.number;
        for (const int scale : job.scales) {
            encoded.byScale[scale] = CyclePictureJpeg(job.frame, scale);
        }
        done_(std::move(encoded));
    }
}

}  // namespace zentrik::serve
