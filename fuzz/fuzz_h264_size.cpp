// The size an H.264 stream's parameter set states, read before the decoder
// sees it: any bytes as a packet or an avcC record. The reader must never
// crash, hang or read out of bounds; a size it gives is whole macroblocks,
// never zero or negative.

#include <cstdint>

#include "fuzz/FuzzCheck.h"
#include "platform/camera/stream/H264StatedSize.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t bytes)
{
    if (const auto size = zentrik::opencv::H264StatedSize(data, bytes)) {
        FUZZ_CHECK(size->width >= 16 && size->height >= 16 && size->width % 16 == 0 &&
                       size->height % 16 == 0,
                   "a parameter set states %lld x %lld", static_cast<long long>(size->width),
                   static_cast<long long>(size->height));
    }
    return 0;
}
