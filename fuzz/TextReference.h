#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zentrik::fuzz {

// The code points of `bytes` when the whole is well-formed UTF-8 (no
// overlong forms, surrogates or values past U+10FFFF), else nullopt.
std::optional<std::u32string> DecodeUtf8(std::string_view bytes);

// The whole as UTF-8 where valid, otherwise every byte as Latin-1: what the
// reply log shows.
std::u32string WholeUtf8OrLatin1(std::string_view bytes);

// Each well-formed UTF-8 sequence as its code point, every other byte as
// Latin-1: what the headless tracker's JSON carries.
std::u32string EachSequenceUtf8OrLatin1(std::string_view bytes);

// Decodes one JSON string token (RFC 8259: quotes, the escapes, no raw
// control characters, well-formed UTF-8, paired surrogate escapes) that must
// make up the whole text; nullopt when it is not one.
std::optional<std::u32string> DecodeJsonString(std::string_view json);

// Code points as UTF-8, for messages.
std::string ToUtf8(const std::u32string& text);

}  // namespace zentrik::fuzz
