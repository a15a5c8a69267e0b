#pragma once

#include <cstdint>
#include <string>

namespace zentrik::opencv {

// Why a picture of the stated size is refused: "<what> claims 30000 x 30000
// pixels, more than a camera picture may have (8192 x 8192, 33.2 megapixels
// at most); refused". For sizes FrameSizeAllowed() turns down.
std::string OversizeMessage(const std::string& what, std::int64_t width, std::int64_t height);

}  // namespace zentrik::opencv
