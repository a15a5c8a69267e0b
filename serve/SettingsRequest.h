#pragma once

#include <array>
#include <optional>
#include <string>
#include <variant>

namespace zentrik::serve {

// What a POST to /settings asks of the next cycle. A pick names a pixel of
// the last frame, whose colour the server looks up before the change goes
// to the cycle; `target` then holds it.
struct SettingsChange {
    std::optional<std::array<int, 3>> target;
    std::optional<int> tolerance;
    std::optional<std::array<int, 2>> pick;  // x, y in the frame's pixels

    // A later change takes over whatever it names.
    void mergeFrom(const SettingsChange& later);
};

// The body, a JSON object with any of "target": [r, g, b], "tolerance": n
// and "pick": [x, y], numbers as the command line takes them (0 to 255; x
// 0 to 159, y 0 to 119). Either the change or a one-line text naming what
// is wrong.
std::variant<SettingsChange, std::string> ParseSettingsChange(const std::string& body);

}  // namespace zentrik::serve
