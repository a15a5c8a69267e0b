// The reply log: each piece of the controller's bytes that arrives becomes
// one List1 line through ReplyText. Whatever the bytes, the line must hold
// no control character and no line separator (it stays one line and any
// font shows it), and undoing its escapes must give back exactly the
// piece's text, UTF-8 where the piece is valid UTF-8, else Latin-1.

#include <QString>

#include <optional>

#include "fuzz/FuzzCheck.h"
#include "fuzz/ReplyPieces.h"
#include "fuzz/TextReference.h"
#include "window/ReplyText.h"

namespace {

// Control characters (Unicode's Cc) and the line and paragraph separators,
// which Qt's item views lay out as a line break.
bool BreaksTheLine(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

int HexDigit(char32_t c)
{
    if (c >= '0' && c <= '9')
        return int(c - '0');
    if (c >= 'a' && c <= 'f')
        return int(c - 'a' + 10);
    return -1;
}

// The text a log line stands for: its C escapes undone. nullopt when the
// line holds a raw control character or an escape the log never writes.
std::optional<std::u32string> Unescape(const std::u32string& line, std::u32string& offending)
{
    std::u32string text;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char32_t c = line[i];
        if (BreaksTheLine(c)) {
            offending = c;
            return std::nullopt;
        }
        if (c != U'\\') {
            text += c;
            continue;
        }
        const char32_t escape = i + 1 < line.size() ? line[++i] : 0;
        switch (escape) {
        case U'\\': text += U'\\'; break;
        case U'n': text += U'\n'; break;
        case U'r': text += U'\r'; break;
        case U't': text += U'\t'; break;
        case U'x':
        case U'u':
        case U'U': {
            const std::size_t digits = escape == U'x' ? 2 : escape == U'u' ? 4 : 8;
            char32_t code = 0;
            for (std::size_t k = 1; k <= digits; ++k) {
                const int digit = i + k < line.size() ? HexDigit(line[i + k]) : -1;
                if (digit < 0) {
                    return std::nullopt;
                }
                code = code * 16 + char32_t(digit);
            }
            text += code;
            i += digits;
            break;
        }
        default: return std::nullopt;
        }
    }
    return text;
}

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : bytes.substr(0, 48)) {
        hex += digits[static_cast<unsigned char>(c) >> 4];
        hex += digits[static_cast<unsigned char>(c) & 0xF];
    }
    return hex;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t bytes)
{
    for (const std::string& piece : zentrik::fuzz::ReplyPieces(data, bytes)) {
        const QString shown = zentrik::ReplyText(piece);
        const std::u32string line = shown.toStdU32String();
        std::u32string offending;
        const std::optional<std::u32string> text = Unescape(line, offending);
        FUZZ_CHECK(offending.empty(),
                   "the reply (hex) %s shows with the raw character U+%04X in its line",
                   Hex(piece).c_str(), unsigned(offending.empty() ? 0 : offending[0]));
        FUZZ_CHECK(text.has_value(),
                   "the reply (hex) %s shows as \"%s\", an escape the log never writes",
                   Hex(piece).c_str(), shown.toStdString().c_str());
        FUZZ_CHECK(*text == zentrik::fuzz::WholeUtf8OrLatin1(piece),
                   "the reply (hex) %s shows as \"%s\", which stands for other text",
                   Hex(piece).c_str(), shown.toStdString().c_str());
    }
    return 0;
}
