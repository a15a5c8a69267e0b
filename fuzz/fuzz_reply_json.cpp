// The headless tracker's reply field: the controller's bytes, in whatever
// pieces they arrived, joined and written by JsonString. Every piece and the
// whole must come out as one valid JSON string that decodes to the bytes'
// text: each valid UTF-8 sequence as itself, every other byte as Latin-1.

#include <string>

#include "fuzz/FuzzCheck.h"
#include "fuzz/ReplyPieces.h"
#include "fuzz/TextReference.h"
#include "headless/CycleJson.h"

namespace {

void CheckJson(const std::string& bytes)
{
    const std::string json = zentrik::headless::JsonString(bytes);
    const std::optional<std::u32string> decoded = zentrik::fuzz::DecodeJsonString(json);
    FUZZ_CHECK(decoded.has_value(), "%zu reply bytes give invalid JSON: %.200s", bytes.size(),
               json.c_str());
    FUZZ_CHECK(*decoded == zentrik::fuzz::EachSequenceUtf8OrLatin1(bytes),
               "%zu reply bytes give JSON that decodes to \"%.200s\", not their text", bytes.size(),
               zentrik::fuzz::ToUtf8(*decoded).c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t bytes)
{
    std::string whole;
    for (const std::string& piece : zentrik::fuzz::ReplyPieces(data, bytes)) {
        CheckJson(piece);
        whole += piece;
    }
    CheckJson(whole);
    return 0;
}
