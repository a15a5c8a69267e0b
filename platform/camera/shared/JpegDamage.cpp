#include "platform/camera/shared/JpegDamage.h"

#include "platform/camera/shared/JpegSegments.h"

namespace zentrik::opencv {

std::string JpegDamageText(JpegDamage damage)
{
    switch (damage) {
    case JpegDamage::None: return {};
    case JpegDamage::CutShort:
        return "cut short, its JPEG data ends before the picture does (check the camera's link "
               "and its bandwidth)";
    case JpegDamage::Corrupt:
        return "its JPEG data is corrupt (check the camera's link and its bandwidth)";
    }
    return {};
}

bool HasJpegEnd(const std::uint8_t* data, std::size_t size)
{
    // Inside a scan 0xFF is followed only by a stuffed 0 or a restart
    // marker: the first marker met going back is either the end or the
    // start of the scan it cut.
    for (std::size_t at = size < 2 ? 0 : size - 1; at-- > 0;) {
        if (data[at] != 0xFF) {
            continue;
        }
        if (data[at + 1] == kJpegEoi) {
            return true;
        }
        if (data[at + 1] == kJpegSos) {
            return false;
        }
    }
    return false;
}

}  // namespace zentrik::opencv
