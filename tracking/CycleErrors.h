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

// A cycle's wait for the robot's reply was ended by what has been said
// already, or needs no word: the window closed, or the link was lost and an
// inner cycle's wait reported it. The cycle unwinds, and nothing reports it.
class CycleAborted : public std::exception {
public:
    const char* what() const noexcept override { return "the cycle's wait was ended"; }
};

}  // namespace zentrik
