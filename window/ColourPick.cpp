/*
 * Peels base-256 digits off a colour, lowest first: 197121 gives red 1, green 2, blue 3.
 */
#include "window/ColourPick.h"

#include <cmath>

namespace zentrik {

ColourChannels SplitColour(std::int32_t colour)
{
    const auto truncate = [](double value) { return std::int32_t(std::trunc(value)); };
    return {colour % 256, truncate(colour / 256.0) % 256,
            truncate(truncate(colour / 256.0) / 256.0) % 256};
}

}  // namespace zentrik
