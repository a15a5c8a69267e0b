#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

namespace zentrik::fuzz {

// Splits a fuzz input into the pieces a reply arrives in: each piece's
// length (1 to 64 bytes) comes from the input's end, its bytes from the
// front, until the input runs out.
inline std::vector<std::string> ReplyPieces(const std::uint8_t* data, std::size_t bytes)
{
    FuzzedDataProvider input(data, bytes);
    std::vector<std::string> pieces;
    while (input.remaining_bytes() > 0) {
        const std::size_t length = input.ConsumeIntegralInRange<std::size_t>(1, 64);
        std::string piece = input.ConsumeBytesAsString(length);
        if (!piece.empty()) {
            pieces.push_back(std::move(piece));
        }
    }
    return pieces;
}

}  // namespace zentrik::fuzz
