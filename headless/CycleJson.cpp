/*
 * Turns a finished cycle's record into one line of JSON by joining strings, without a JSON
 * library. CycleJson fixes the order of the keys and sends the record's texts through JsonString,
 * which adds the quotes and the escapes, while numbers and colour triples go in bare. JsonString
 * walks the bytes once and asks Utf8Length, at each byte past ASCII, whether a whole sequence
 * starts there. Nothing here keeps state between calls.
 */
#include "headless/CycleJson.h"

#include <cstdio>

namespace zentrik::headless {

namespace {

// The length of the valid UTF-8 sequence starting at `i`, or 0.
std::size_t Utf8Length(const std::string& s, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    // 0xC0 and 0xC1 could only start overlong forms of ASCII, and 0xF5 upwards would pass
    // U+10FFFF, so neither is a lead byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as invalid. This has to come before the
    // loop, which reads up to length - 1 bytes past `i`.
    if (i + length > s.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
    }
    // No overlong forms, no surrogates, nothing past U+10FFFF.
    if ((lead == 0xE0 && byte(i + 1) < 0xA0) || (lead == 0xED && byte(i + 1) > 0x9F) ||
        (lead == 0xF0 && byte(i + 1) < 0x90) || (lead == 0xF4 && byte(i + 1) > 0x8F)) {
        // For example ED A0 80 would decode to the surrogate U+D800, and its second byte lies
        // above 0x9F.
        return 0;
    }
    return length;
}

std::string Escaped(unsigned code)
{
    char text[8];
    std::snprintf(text, sizeof text, "\\u%04x", code);
    return text;
}

std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

std::string Channels(Rgb colour)
{
    return "[" + std::to_string(colour.red) + ", " + std::to_string(colour.green) + ", " +
           std::to_string(colour.blue) + "]";
}

std::string Channels(const std::array<long long, 3>& channels)
{
    return "[" + std::to_string(channels[0]) + ", " + std::to_string(channels[1]) + ", " +
           std::to_string(channels[2]) + "]";
}

std::string OrNull(const std::optional<std::string>& text)
{
    // A missing text becomes a bare null and an empty one becomes "", so a reader can tell them
    // apart.
    return text ? JsonString(*text) : "null";
}

}  // namespace

std::string JsonString(const std::string& bytes)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            if (c == '"' || c == '\\') {
                out += '\\';
                out += char(c);
            } else if (c == '\n') {
                out += "\\n";
            } else if (c == '\r') {
                out += "\\r";
            } else if (c == '\t') {
                out += "\\t";
            } else if (c < 0x20 || c == 0x7F) {
                out += Escaped(c);
            } else {
                out += char(c);
            }
            ++i;
        } else if (const std::size_t length = Utf8Length(bytes, i); length != 0) {
            out.append(bytes, i, length);
            i += length;
        } else {
            out += Escaped(c);  // Latin-1
            ++i;
        }
    }
    return out + "\"";
}

std::string CycleJson(const CycleRecord& record)
{
    return "{\"cycle\": " + std::to_string(record.cycle) +
           ", \"direction\": " + std::to_string(record.summary.direction) +
           ", \"text\": " + JsonString(record.text) + ", \"command\": " + OrNull(record.command) +
           ", \"reply\": " + OrNull(record.reply) +
           ", \"matches\": " + std::to_string(record.summary.matches) +
           ", \"mean\": " + Channels(record.summary.mean) +
           ", \"target\": " + Channels(record.target) +
           ", \"elapsed_s\": " + Number(record.summary.elapsedSeconds) + "}";
}

}  // namespace zentrik::headless
