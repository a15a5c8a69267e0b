#include "recording/ReplyBuffer.h"

#include <utility>

namespace zentrik::recording {

std::size_t KeptStart(std::string_view bytes, std::size_t limit, bool afterDropped)
{
    if (bytes.size() <= limit && !afterDropped) {
        return 0;
    }
    std::size_t start = bytes.size() > limit ? bytes.size() - limit : 0;
    for (int extra = 0; extra < 3 && start < bytes.size() &&
                        (static_cast<unsigned char>(bytes[start]) & 0xC0) == 0x80;
         ++extra) {
        ++start;
    }
    return start;
}

void ReplyBuffer::append(const std::string& bytes)
{
    any_ = any_ || !bytes.empty();
    kept_ += bytes;
    // Trimmed only once twice the limit has come in: each byte is moved at
    // most once more, rather than the whole kept megabyte on every arrival.
    if (kept_.size() > 2 * limit_) {
        trim();
    }
}

void ReplyBuffer::append(const std::string& bytes, std::uint64_t droppedBefore)
{
    if (droppedBefore == 0) {
        append(bytes);
        return;
    }
    const std::size_t start = KeptStart(bytes, limit_, true);
    dropped_ += kept_.size() + droppedBefore + start;
    kept_.assign(bytes, start);
    any_ = true;
}

void ReplyBuffer::trim()
{
    const std::size_t cut = KeptStart(kept_, limit_);
    kept_.erase(0, cut);
    dropped_ += cut;
}

std::optional<ReplyBuffer::Taken> ReplyBuffer::take()
{
    if (!any_) {
        return std::nullopt;
    }
    trim();
    Taken taken{std::exchange(kept_, {}), std::exchange(dropped_, 0)};
    any_ = false;
    return taken;
}

}  // namespace zentrik::recording
