// The image-sequence reader's header check: any bytes as a frame file. The
// reader must never crash, hang or read out of bounds on them, whatever
// sizes, offsets and lengths they state, and a size it gives is never
// negative.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "platform/camera/replay/ImageHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t bytes)
{
    static const int file = ::memfd_create("fuzz-frame-file", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(file);
    FUZZ_CHECK(
        file >= 0 && ::ftruncate(file, 0) == 0 && ::pwrite(file, data, bytes, 0) == ssize_t(bytes),
        "cannot write %zu bytes to the frame file", bytes);
    if (const auto header = zentrik::opencv::ReadImageHeader(path)) {
        FUZZ_CHECK(header->width >= 0 && header->height >= 0, "%s header states %lld x %lld",
                   header->format, static_cast<long long>(header->width),
                   static_cast<long long>(header->height));
    }
    return 0;
}
