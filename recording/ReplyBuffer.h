#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zentrik::recording {

// What the controller sent between two reports, bounded: each arrival is
// appended in place, and of a flood only the newest `limit` bytes are kept
// (cut at a UTF-8 character's start, so a valid text stays valid), with a
// count of the bytes left out. Costs time in proportion to the bytes that
// arrive, whatever their number and size.
class ReplyBuffer {
public:
    static constexpr std::size_t kDefaultLimit = std::size_t(1) << 20;  // 1 MiB

    explicit ReplyBuffer(std::size_t limit = kDefaultLimit) : limit_(limit) {}

    void append(const std::string& bytes);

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
