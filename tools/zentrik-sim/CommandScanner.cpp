#include "tools/zentrik-sim/CommandScanner.h"

#include <algorithm>

namespace zentrik::sim {

namespace {

// What both commands start with; the two characters after it pick the turn.
constexpr QByteArrayView kPrefix = "*ROBOT*T";
constexpr qsizetype kCommandLength = 10;
static_assert(CommandScanner::kTurnLeft.size() == kCommandLength);
static_assert(CommandScanner::kTurnRight.size() == kCommandLength);

// The length of the longest tail of `bytes` (from `from` on) that the
// prefix starts with: a command that the next read may complete.
qsizetype PartialPrefixAtEnd(const QByteArray& bytes, qsizetype from)
{
    const qsizetype longest = std::min(kPrefix.size() - 1, bytes.size() - from);
    for (qsizetype length = longest; length > 0; --length) {
        if (QByteArrayView(bytes).last(length) == kPrefix.first(length)) {
            return length;
        }
    }
    return 0;
}

}  // namespace

CommandScanner::Result CommandScanner::feed(QByteArrayView bytes)
{
    pending_.append(bytes);
    Result result;
    qsizetype position = 0;
    for (;;) {
        const qsizetype start = pending_.indexOf(kPrefix, position);
        if (start < 0) {
            const qsizetype kept = PartialPrefixAtEnd(pending_, position);
            result.ignored.append(
                QByteArrayView(pending_).sliced(position, pending_.size() - kept - position));
            pending_.remove(0, pending_.size() - kept);
            return result;
        }
        result.ignored.append(QByteArrayView(pending_).sliced(position, start - position));
        if (pending_.size() - start < kCommandLength) {
            pending_.remove(0, start);
            return result;
        }
        const QByteArrayView candidate = QByteArrayView(pending_).sliced(start, kCommandLength);
        if (candidate == kTurnLeft || candidate == kTurnRight) {
            result.turns.push_back(candidate == kTurnLeft ? Turn::Left : Turn::Right);
            position = start + kCommandLength;
        } else {
            // Not a command after all; a real one may still begin inside it.
            result.ignored.append(pending_.at(start));
            position = start + 1;
        }
    }
}

}  // namespace zentrik::sim
