/*
 * Escapes and encodes text for a JSON writer that works on one line. JsonString copies valid UTF-8
 * sequences whole and escapes what is left, with Utf8Length telling it, and IsValidUtf8, where a
 * sequence ends. JsonObject gathers its text through raw(), which places the commas and which the
 * typed adders all end in. close() adds the brace and moves the text out, so it has to be the last
 * call on an object.
 */
#include "recording/JsonText.h"

#include <cstdio>

namespace zentrik::recording {

namespace {

// The length of the valid UTF-8 sequence starting at `i`, or 0.
std::size_t Utf8Length(const std::string& s, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    // 0xC0 and 0xC1 could start only overlong forms, and leads from 0xF5 on would pass U+10FFFF.
    // ASCII bytes give 0 here as well, so both callers deal with them first.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
    } else {
        return 0;
    }
    // Comes before the continuation bytes are looked at, so a sequence cut off by the end of the
    // string is not read past it.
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
        return 0;
    }
    return length;
}

void AppendEscaped(std::string& out, unsigned code)
{
    char text[8];
    std::snprintf(text, sizeof text, "\\u%04x", code);
    out += text;
}

}  // namespace

bool IsValidUtf8(const std::string& bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
        } else if (const std::size_t length = Utf8Length(bytes, i); length != 0) {
            i += length;
        } else {
            return false;
        }
    }
    return true;
}

std::string Base64(const std::string& bytes)
{
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Each started group of three bytes makes four characters: 4 bytes reserve (4 + 2) / 3 * 4 =
    // 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        // The bytes are packed into 24 bits and read out six at a time, with absent bytes left as
        // zero. The single byte "M" (0x4D) gives 0x4D0000, so the indices are 19 and 16 and the
        // text is "TQ==".
        std::uint32_t group = std::uint32_t(static_cast<unsigned char>(bytes[i])) << 16;
        if (left > 1) {
            group |= std::uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8;
        }
        if (left > 2) {
            group |= static_cast<unsigned char>(bytes[i + 2]);
        }
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += left > 1 ? kAlphabet[(group >> 6) & 63] : '=';
        out += left > 2 ? kAlphabet[group & 63] : '=';
    }
    return out;
}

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
                AppendEscaped(out, c);
            } else {
                out += char(c);
            }
            ++i;
        } else if (const std::size_t length = Utf8Length(bytes, i); length != 0) {
            out.append(bytes, i, length);
            i += length;
        } else {
            AppendEscaped(out, c);  // Latin-1
            ++i;
        }
    }
    out += '"';
    return out;
}

JsonObject& JsonObject::raw(const char* key, const std::string& value)
{
    // Appending piece by piece, rather than chaining operator+, also keeps
    // GCC 12's -Wrestrict quiet in optimised builds.
    text_ += first_ ? "\"" : ", \"";
    first_ = false;
    text_ += key;
    text_ += "\": ";
    text_ += value;
    return *this;
}

JsonObject& JsonObject::real(const char* key, double value)
{
    char number[32];
    std::snprintf(number, sizeof number, "%.6f", value);
    return raw(key, number);
}

std::string JsonObject::close()
{
    text_ += '}';
    return std::move(text_);
}

}  // namespace zentrik::recording
