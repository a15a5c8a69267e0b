#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// The project's one JSON writer: the cycle's line (CycleJson) and the run's
// settings (RunSettingsJson) are built with it. Reading is Qt's.
namespace zentrik::recording {

// Whether the bytes are valid UTF-8 throughout: no stray continuation, no
// overlong form, no surrogate, nothing past U+10FFFF.
bool IsValidUtf8(const std::string& bytes);

// Bytes as a JSON string: UTF-8 where valid, any other byte taken as
// Latin-1, control characters escaped.
std::string JsonString(const std::string& bytes);

// The bytes in standard base64 with padding (RFC 4648, section 4).
std::string Base64(const std::string& bytes);

// Builds one JSON object on one line, key by key, in the order given.
class JsonObject {
public:
    JsonObject() { text_ += '{'; }

    // `value` is JSON already.
    JsonObject& raw(const char* key, const std::string& value);
    JsonObject& string(const char* key, const std::string& bytes)
    {
        return raw(key, JsonString(bytes));
    }
    JsonObject& stringOrNull(const char* key, const std::optional<std::string>& bytes)
    {
        return bytes ? string(key, *bytes) : raw(key, "null");
    }
    JsonObject& integer(const char* key, long long value)
    {
        return raw(key, std::to_string(value));
    }
    // Six decimals.
    JsonObject& real(const char* key, double value);
    JsonObject& boolean(const char* key, bool value) { return raw(key, value ? "true" : "false"); }
    // [a, b, c]
    template <typename Number>
    JsonObject& triple(const char* key, const std::array<Number, 3>& numbers)
    {
        std::string list = "[";
        for (std::size_t i = 0; i < 3; ++i) {
            list += i == 0 ? "" : ", ";
            list += std::to_string(numbers[i]);
        }
        list += ']';
        return raw(key, list);
    }

    std::string close();

private:
    std::string text_;
    bool first_ = true;
};

}  // namespace zentrik::recording
