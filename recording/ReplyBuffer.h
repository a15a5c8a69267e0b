#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zentrik::recording {

// Where what is kept of `bytes` begins when only its newest `limit` bytes
// are kept: 0 when all fit, unless bytes before it were left out already
// (`afterDropped`). Never inside a UTF-8 character, so that a valid text
// stays valid: at most three continuation bytes further on.
std::size_t KeptStart(std::string_view bytes, std::size_t limit, bool afterDropped = false);

// What the controller sent between two reports, bounded: each arrival is
// appended in place, and of a flood only the newest `limit` bytes are kept
// (cut at a UTF-8 character's start, so a valid text stays valid), with a
// count of the bytes left out. Costs time in proportion to the bytes that
// arrive, whatever their number and size.
class ReplyBuffer {
public:
    // Also what one arrival may add to the window's reply log.
    static constexpr std::size_t kDefaultLimit = std::size_t(1) << 20;  // 1 MiB

    explicit ReplyBuffer(std::size_t limit = kDefaultLimit) : limit_(limit) {}

    void append(const std::string& bytes);
    // `bytes` after `droppedBefore` bytes that never reached this buffer
    // (a reader that left out the older part of a flood): what was kept
    // before them no longer joins on, and is counted as dropped too.
    void append(const std::string& bytes, std::uint64_t droppedBefore);

    struct Taken {
        std::string bytes;
        std::uint64_t dropped = 0;  // bytes left out before `bytes`
    };
    // What arrived since the last call, or nullopt when nothing did.
    std::optional<Taken> take();

private:
    // Cuts the kept bytes down to the newest `limit_`.
    void trim();

    const std::size_t limit_;
    std::string kept_;
    std::uint64_t dropped_ = 0;
    bool any_ = false;
};

}  // namespace zentrik::recording
