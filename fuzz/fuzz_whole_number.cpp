// ParseWholeNumber, the reading of the target fields, on arbitrary texts:
// it must accept exactly the texts the exact decimal reading accepts, give
// the same number for them, and read back every number it shows.

#include <string_view>

#include "fuzz/DecimalReference.h"
#include "fuzz/FuzzCheck.h"
#include "tracking/NumberText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t bytes)
{
    const std::string_view text(reinterpret_cast<const char*>(data), bytes);
    const std::optional<std::int32_t> parsed = zentrik::ParseWholeNumber(text);
    const std::optional<std::int32_t> expected = zentrik::fuzz::ReferenceWholeNumber(text);

    const std::string shown(text.substr(0, 64));
    FUZZ_CHECK(parsed.has_value() == expected.has_value(), "\"%s\" is %s, the exact reading %s it",
               shown.c_str(), parsed ? "accepted" : "refused", expected ? "accepts" : "refuses");
    if (!parsed) {
        return 0;
    }
    FUZZ_CHECK(*parsed == *expected, "\"%s\" reads as %d, exactly it is %d", shown.c_str(), *parsed,
               *expected);
    const std::optional<std::int32_t> again =
        zentrik::ParseWholeNumber(zentrik::DecimalText(*parsed));
    FUZZ_CHECK(again == parsed, "%d shows as \"%s\", which does not read back", *parsed,
               zentrik::DecimalText(*parsed).c_str());
    return 0;
}
