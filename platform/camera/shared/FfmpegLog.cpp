#include "platform/camera/shared/FfmpegLog.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace zentrik::opencv {
namespace {

thread_local std::string tLastError;
thread_local std::size_t* tHttpHeaderBytes = nullptr;

// FFmpeg's HTTP reader logs each header line it reads with this format.
constexpr char kHttpHeaderFormat[] = "header='%s'\n";

void CountHttpHeader(int level, const char* format, va_list arguments)
{
    if (!tHttpHeaderBytes || level != AV_LOG_TRACE || std::strcmp(format, kHttpHeaderFormat) != 0) {
        return;
    }
    va_list copy;
    va_copy(copy, arguments);
    const char* line = va_arg(copy, const char*);
    va_end(copy);
    *tHttpHeaderBytes += (line ? std::strlen(line) : 0) + 2;
}

// The most verbose level that shows, read once from the environment.
int ShownLevel()
{
    static const int level = [] {
        if (const char* text = std::getenv("OPENCV_FFMPEG_LOGLEVEL"); text && *text) {
            char* end = nullptr;
            const long value = std::strtol(text, &end, 10);
            if (*end == '\0') {
                return int(value);
            }
        }
        return std::getenv("OPENCV_FFMPEG_DEBUG") ? AV_LOG_VERBOSE : AV_LOG_FATAL;
    }();
    return level;
}

// FFmpeg writes a line in pieces at times; the prefix goes before the first.
struct LineState {
    std::mutex mutex;  // guards all three: FFmpeg logs from any of its threads
    int printPrefix = 1;
    std::string pending;    // with FFmpeg's "[h264 @ 0x...] " prefixes, to show
    std::string bare;       // without, for messages
    int holds = 0;          // FfmpegLogHold objects alive: nothing shows
    std::string heldError;  // the first error while held, for the holder
};

LineState& Lines()
{
    static LineState state;
    return state;
}

void Callback(void* context, int level, const char* format, va_list arguments)
{
    CountHttpHeader(level, format, arguments);
    const int shown = ShownLevel();
    if (level > shown && level > AV_LOG_ERROR) {
        return;
    }
    LineState& lines = Lines();
    std::lock_guard lock(lines.mutex);
    char piece[1024];
    va_list copy;
    va_copy(copy, arguments);
    std::vsnprintf(piece, sizeof piece, format, copy);
    va_end(copy);
    lines.bare += piece;
    av_log_format_line2(context, level, format, arguments, piece, sizeof piece, &lines.printPrefix);
    lines.pending += piece;
    if (lines.pending.empty() || lines.pending.back() != '\n') {
        return;
    }
    if (level <= AV_LOG_ERROR) {
        tLastError.assign(lines.bare, 0, lines.bare.find_last_not_of('\n') + 1);
        if (lines.holds > 0 && lines.heldError.empty()) {
            lines.heldError = tLastError;
        }
    }
    if (level <= shown && lines.holds == 0) {
        std::fprintf(stderr, "%s: %s", program_invocation_short_name, lines.pending.c_str());
    }
    lines.pending.clear();
    lines.bare.clear();
}

}  // namespace

void RouteFfmpegLog()
{
    // Some of FFmpeg asks the level before it logs at all; errors are kept
    // for the messages even when they do not show.
    av_log_set_level(std::max(ShownLevel(), AV_LOG_ERROR));
    av_log_set_callback(Callback);
}

FfmpegLogHold::FfmpegLogHold()
{
    LineState& lines = Lines();
    std::lock_guard lock(lines.mutex);
    if (lines.holds++ == 0) {
        lines.heldError.clear();
    }
}

FfmpegLogHold::~FfmpegLogHold()
{
    LineState& lines = Lines();
    std::lock_guard lock(lines.mutex);
    --lines.holds;
}

std::string FfmpegLogHold::firstError() const
{
    LineState& lines = Lines();
    std::lock_guard lock(lines.mutex);
    return lines.heldError;
}

HttpHeaderCount::HttpHeaderCount()
{
    tHttpHeaderBytes = &bytes_;
}

HttpHeaderCount::~HttpHeaderCount()
{
    tHttpHeaderBytes = nullptr;
}

std::string TakeLastFfmpegError()
{
    std::string last;
    last.swap(tLastError);
    return last;
}

}  // namespace zentrik::opencv
