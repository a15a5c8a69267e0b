#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zentrik::opencv {

// Why a JPEG frame must not be steered on although a decoder would make a
// picture of it: decoders fill what is missing or broken with grey or with
// the last rows, and that picture's colours are the decoder's, not the
// scene's.
enum class JpegDamage {
    None,
    CutShort,  // its data ends before its end marker, or before its last row
    Corrupt,   // the decoder found data it could not decode, or warned of it
};

// The damage's own words, the same for every frame so damaged: a run of
// such frames is one failure repeated, and the front ends say it once.
std::string JpegDamageText(JpegDamage damage);

// Whether the JPEG's last scan ends in its end-of-image marker, as a frame
// that came whole does; one cut in transit has lost it. Reads back from the
// end, so a whole frame costs a few bytes and a cut one a single pass.
bool HasJpegEnd(const std::uint8_t* data, std::size_t size);

}  // namespace zentrik::opencv
