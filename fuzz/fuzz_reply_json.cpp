// The headless tracker's reply field: the controller's bytes, in whatever
// pieces they arrived, joined and written by JsonString. Every piece and the
// whole must come out as one valid JSON string that decodes to the bytes'
// text: each valid UTF-8 sequence as itself, every other byte as Latin-1.
// Exactly when the bytes are not UTF-8, the cycle's line carries them in
// base64 as well, and that decodes to the bytes themselves.

#include <QByteArray>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "fuzz/ReplyPieces.h"
#include "fuzz/TextReference.h"
#include "recording/CycleJson.h"

namespace {

void CheckJson(const std::string& bytes)
{
    const std::string json = zentrik::recording::JsonString(bytes);
    const std::optional<std::u32string> decoded = zentrik::fuzz::DecodeJsonString(json);
    FUZZ_CHECK(decoded.has_value(), "%zu reply bytes give invalid JSON: %.200s", bytes.size(),
               json.c_str());
    FUZZ_CHECK(*decoded == zentrik::fuzz::EachSequenceUtf8OrLatin1(bytes),
               "%zu reply bytes give JSON that decodes to \"%.200s\", not their text", bytes.size(),
               zentrik::fuzz::ToUtf8(*decoded).c_str());
}

void CheckExactBytes(const std::string& bytes)
{
    const bool valid = zentrik::fuzz::DecodeUtf8(bytes).has_value();
    FUZZ_CHECK(zentrik::recording::IsValidUtf8(bytes) == valid, "%zu reply bytes taken as %s UTF-8",
               bytes.size(), valid ? "invalid" : "valid");
    const std::string base64 = zentrik::recording::Base64(bytes);
    const auto back = QByteArray::fromBase64Encoding(QByteArray::fromStdString(base64),
                                                     QByteArray::AbortOnBase64DecodingErrors);
    FUZZ_CHECK(back && *back == QByteArray::fromStdString(bytes) &&
                   base64.size() == (bytes.size() + 2) / 3 * 4,
               "%zu reply bytes give base64 \"%.200s\", which is not theirs", bytes.size(),
               base64.c_str());

    zentrik::recording::CycleRecord record;
    record.reply = bytes;
    const std::string line = zentrik::recording::CycleJson(record);
    const bool carried = line.find("\"reply_base64\": \"" + base64 + "\"") != std::string::npos;
    FUZZ_CHECK(carried == !valid, "%zu reply bytes: base64 %s in the line", bytes.size(),
               carried ? "wrongly" : "missing");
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
    CheckExactBytes(whole);
    return 0;
}
