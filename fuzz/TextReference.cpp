/*
 * Decodes bytes and JSON strings to code points, one sequence at a time. FrontSequence judges the
 * front of the bytes, and the decoding loops drop the length it gives. They differ in what a
 * length of 0 means: failure for DecodeUtf8 and DecodeJsonString, a single Latin-1 byte for
 * EachSequenceUtf8OrLatin1. WholeUtf8OrLatin1 builds on DecodeUtf8 and falls back for the whole
 * text at once.
 */
#include "fuzz/TextReference.h"

namespace zentrik::fuzz {
namespace {

// The sequence at the front of `bytes`: its code point and length, or a
// length of 0 when the front is not a well-formed sequence. Decodes first,
// then refuses what no well-formed sequence can give.
struct Sequence {
    char32_t code = 0;
    std::size_t length = 0;
};

// The bytes must not be empty, since the lead byte is read unchecked; each caller's loop condition
// sees to that.
Sequence FrontSequence(std::string_view bytes)
{
    // Goes through unsigned char, as a signed char would make bytes from 0x80 up negative and
    // spoil the shifts and comparisons.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned lead = byte(0);
    std::size_t length;
    char32_t code;
    char32_t smallest;
    if (lead < 0x80) {
        return {lead, 1};
    } else if ((lead >> 5) == 0x6) {
        length = 2, code = lead & 0x1F, smallest = 0x80;
    } else if ((lead >> 4) == 0xE) {
        length = 3, code = lead & 0x0F, smallest = 0x800;
    } else if ((lead >> 3) == 0x1E) {
        length = 4, code = lead & 0x07, smallest = 0x10000;
    } else {
        // Continuation bytes (0x80 to 0xBF) and 0xF8 upward cannot lead a sequence.
        return {};
    }
    if (bytes.size() < length) {
        return {};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) >> 6) != 0x2) {
            return {};
        }
        code = code << 6 | (byte(i) & 0x3F);
    }
    // The smallest value catches overlong forms: C0 80 decodes to 0, below 0x80. The upper bound
    // is needed because four bytes can reach past it: F4 90 80 80 gives 0x110000.
    if (code < smallest || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
        return {};
    }
    return {code, length};
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Four hex digits at the front of `text`, or -1.
long HexUnit(std::string_view text)
{
    if (text.size() < 4) {
        return -1;
    }
    long unit = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const int digit = HexValue(text[i]);
        if (digit < 0) {
            return -1;
        }
        unit = unit * 16 + digit;
    }
    return unit;
}

}  // namespace

std::optional<std::u32string> DecodeUtf8(std::string_view bytes)
{
    std::u32string text;
    while (!bytes.empty()) {
        const Sequence sequence = FrontSequence(bytes);
        if (sequence.length == 0) {
            return std::nullopt;
        }
        text += sequence.code;
        bytes.remove_prefix(sequence.length);
    }
    return text;
}

std::u32string WholeUtf8OrLatin1(std::string_view bytes)
{
    if (auto text = DecodeUtf8(bytes)) {
        return *text;
    }
    // One bad byte turns the whole text into Latin-1: C3 A9 FF gives U+00C3, U+00A9, U+00FF, where
    // EachSequenceUtf8OrLatin1 gives U+00E9, U+00FF.
    std::u32string text;
    for (const char c : bytes) {
        text += char32_t(static_cast<unsigned char>(c));
    }
    return text;
}

std::u32string EachSequenceUtf8OrLatin1(std::string_view bytes)
{
    std::u32string text;
    while (!bytes.empty()) {
        const Sequence sequence = FrontSequence(bytes);
        if (sequence.length == 0) {
            text += char32_t(static_cast<unsigned char>(bytes.front()));
            // Only the one byte goes, so what follows is judged afresh: E2 41 gives U+00E2 and
            // then A.
            bytes.remove_prefix(1);
        } else {
            text += sequence.code;
            bytes.remove_prefix(sequence.length);
        }
    }
    return text;
}

std::optional<std::u32string> DecodeJsonString(std::string_view json)
{
    // The length test keeps a lone quote from serving as both ends.
    if (json.size() < 2 || json.front() != '"' || json.back() != '"') {
        return std::nullopt;
    }
    std::string_view rest = json.substr(1, json.size() - 2);
    std::u32string text;
    while (!rest.empty()) {
        const unsigned char c = static_cast<unsigned char>(rest.front());
        if (c == '"' || c < 0x20) {
            return std::nullopt;  // an unescaped quote ends the string early
        }
        if (c != '\\') {
            const Sequence sequence = FrontSequence(rest);
            if (sequence.length == 0) {
                return std::nullopt;
            }
            text += sequence.code;
            rest.remove_prefix(sequence.length);
            continue;
        }
        // A backslash with nothing after it escaped the closing quote, so the string never ended.
        if (rest.size() < 2) {
            return std::nullopt;
        }
        const char escape = rest[1];
        rest.remove_prefix(2);
        switch (escape) {
        case '"': text += U'"'; continue;
        case '\\': text += U'\\'; continue;
        case '/': text += U'/'; continue;
        case 'b': text += U'\b'; continue;
        case 'f': text += U'\f'; continue;
        case 'n': text += U'\n'; continue;
        case 'r': text += U'\r'; continue;
        case 't': text += U'\t'; continue;
        // The continue in the other cases goes on with the while loop; only u leaves the switch
        // for the code below.
        case 'u': break;
        default: return std::nullopt;
        }
        const long unit = HexUnit(rest);
        if (unit < 0) {
            return std::nullopt;
        }
        rest.remove_prefix(4);
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return std::nullopt;  // a low surrogate without its high one
        }
        if (unit < 0xD800 || unit > 0xDBFF) {
            text += char32_t(unit);
            continue;
        }
        // A high surrogate needs a second escape straight after it. Each way this can fail gives
        // -1 or a unit outside the low range, so the one test below covers them.
        const long low =
            rest.size() >= 2 && rest[0] == '\\' && rest[1] == 'u' ? HexUnit(rest.substr(2)) : -1;
        if (low < 0xDC00 || low > 0xDFFF) {
            return std::nullopt;
        }
        rest.remove_prefix(6);
        // For D83D then DE00 this is 0x10000 + 0xF400 + 0x200, which gives 0x1F600.
        text += char32_t(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    }
    return text;
}

std::string ToUtf8(const std::u32string& text)
{
    std::string bytes;
    for (const char32_t c : text) {
        if (c < 0x80) {
            bytes += char(c);
        } else if (c < 0x800) {
            bytes += char(0xC0 | c >> 6);
            bytes += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // The lead byte's top bits tell the length, and each later byte carries six bits:
            // U+20AC gives E2 82 AC.
            bytes += char(0xE0 | c >> 12);
            bytes += char(0x80 | (c >> 6 & 0x3F));
            bytes += char(0x80 | (c & 0x3F));
        } else {
            bytes += char(0xF0 | c >> 18);
            bytes += char(0x80 | (c >> 12 & 0x3F));
            bytes += char(0x80 | (c >> 6 & 0x3F));
            bytes += char(0x80 | (c & 0x3F));
        }
    }
    return bytes;
}

}  // namespace zentrik::fuzz
