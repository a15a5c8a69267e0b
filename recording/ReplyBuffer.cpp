#include "recording/ReplyBuffer.h"

#include <utility>

namespace zentrik::recording {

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

void ReplyBuffer::trim()
{
    if (kept_.size() <= limit_) {
        return;
    }
    std::size_t cut = kept_.size() - limit_;
    // Not in the middle of a character: at most three continuation bytes more.
    for (int extra = 0;
         extra < 3 && cut < kept_.size() && (static_cast<unsigned char>(kept_[cut]) & 0xC0) == 0x80;
         ++extra) {
        ++cut;
    }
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
