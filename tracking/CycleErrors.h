#pragma once

#include <stdexcept>
#include <string>

namespace zentrik {

// A target field holds no number: the cycle stops before it draws or sends
// anything. The message names the fields and their texts.
class FieldError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The window closed while a cycle waited for the robot's reply: every cycle
// that is running unwinds, and nothing reports it.
class CycleAborted : public std::exception {
public:
    const char* what() const noexcept override { return "the window closed during the cycle"; }
};

}  // namespace zentrik
