#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zentrik::opencv {

// The picture size an image file states in its header, read without
// decoding the file, so that a small file claiming a huge picture can be
// refused before a decoder allocates it.
struct ImageHeader {
    const char* format = "";  // "PNG", "JPEG", ...
    std::int64_t width = 0;
    std::int64_t height = 0;
};

// The formats the image-sequence reader takes, as users name them.
inline constexpr char kHeaderFormats[] =
    "PNG, JPEG, BMP, TIFF, WebP, PNM/PAM/PFM, Sun raster, Radiance HDR or JPEG 2000";

// Recognises the file by its first bytes, as the decoders do, whatever its
// name. Nullopt when it is none of kHeaderFormats, its header is cut short
// or cannot be read.
std::optional<ImageHeader> ReadImageHeader(const std::string& path);

}  // namespace zentrik::opencv
