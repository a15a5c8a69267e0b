#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zentrik::fuzz {

// What a target field's text means as a whole number, worked out slowly and
// exactly on decimal digit strings: blanks (space, tab) around, an optional
// sign, digits with an optional fraction after a point (either side of the
// point may be empty, not both), rounded half to even; nothing outside the
// 32-bit range after rounding. Shares no code with ParseWholeNumber.
std::optional<std::int32_t> ReferenceWholeNumber(std::string_view text);

}  // namespace zentrik::fuzz
