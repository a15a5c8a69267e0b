#pragma once

#include <cstdint>

namespace zentrik {

struct ColourChannels {
    std::int32_t red, green, blue;
};

// Splits a colour as a picture reports it (red + 256 * green + 65536 * blue)
// into the channels the target fields receive: divisions in double precision
// truncated toward zero, remainders that keep the sign of the colour. So
// every colour 0 to 16,777,215 gives its channels, and the "no colour" value
// -1 gives -1, 0, 0.
ColourChannels SplitColour(std::int32_t colour);

}  // namespace zentrik
