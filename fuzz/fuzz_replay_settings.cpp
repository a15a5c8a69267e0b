// What a replay takes from --settings FILE: any bytes as the file. The
// reader must never crash or hang on them; what it takes from a recording's
// cycles lies within the range asked for, a narrower range takes no more
// than a wider one and the same where it takes, and the frames it counts
// are those of the lines that a plain split finds to be cycles with a
// frame.

#include <sys/mman.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdint>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "recording/RunSettings.h"

using namespace zentrik::recording;

namespace {

bool Within(const zentrik::modImageProcess::ScanTarget& target, const ValueRange& range)
{
    for (const std::int64_t value : {target.red, target.green, target.blue, target.tolerance}) {
        if (value < range.lowest || value > range.highest) {
            return false;
        }
    }
    return true;
}

bool Same(const zentrik::modImageProcess::ScanTarget& a,
          const zentrik::modImageProcess::ScanTarget& b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.tolerance == b.tolerance;
}

// The lines that are cycles with a frame, split on '\n' without the reader.
std::size_t FramedLines(const QByteArray& text)
{
    std::size_t framed = 0;
    for (const QByteArray& line : text.split('\n')) {
        const QJsonObject cycle = QJsonDocument::fromJson(line).object();
        framed += cycle.contains("cycle") && cycle["frame"].isString() ? 1 : 0;
    }
    return framed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t bytes)
{
    static const int file = ::memfd_create("fuzz-settings-file", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(file);
    FUZZ_CHECK(
        file >= 0 && ::ftruncate(file, 0) == 0 && ::pwrite(file, data, bytes, 0) == ssize_t(bytes),
        "cannot write %zu bytes to the settings file", bytes);
    std::string wideProblem, narrowProblem;
    const auto wide = ReadReplaySettings(path, wideProblem, kFieldValues);
    const auto narrow = ReadReplaySettings(path, narrowProblem, kChannelValues);
    FUZZ_CHECK(!narrow || wide, "0 to 255 took what 32 bits refused: %s", wideProblem.c_str());
    if (!wide) {
        FUZZ_CHECK(!wideProblem.empty(), "refused without a word");
        return 0;
    }
    for (const auto& read : wide->perFrame) {
        FUZZ_CHECK(Within(read, kFieldValues), "a value beyond 32 bits");
    }
    if (narrow) {
        FUZZ_CHECK(narrow->perFrame.size() == wide->perFrame.size(), "%zu frames, then %zu",
                   narrow->perFrame.size(), wide->perFrame.size());
        for (std::size_t i = 0; i < narrow->perFrame.size(); ++i) {
            FUZZ_CHECK(Within(narrow->perFrame[i], kChannelValues) &&
                           Same(narrow->perFrame[i], wide->perFrame[i]),
                       "frame %zu read otherwise", i + 1);
        }
    }
    if (!wide->perFrame.empty()) {
        FUZZ_CHECK(wide->start && Same(*wide->start, wide->perFrame.front()),
                   "the start is not the first frame's");
        FUZZ_CHECK(wide->frames.count == wide->perFrame.size(), "%zu frames listed, %zu read",
                   wide->frames.count, wide->perFrame.size());
        const std::size_t framed =
            FramedLines(QByteArray(reinterpret_cast<const char*>(data), qsizetype(bytes)));
        FUZZ_CHECK(framed == wide->perFrame.size(), "%zu framed lines, %zu frames read", framed,
                   wide->perFrame.size());
    }
    return 0;
}
