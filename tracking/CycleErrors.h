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

// A cycle's wait for the robot's reply ended without one, for a reason that
// is said elsewhere or needs no word: the window closed, a stop was asked
// for, or the link was lost and an inner cycle's wait reported it. The cycle
// unwinds and nothing reports it as an error; what() says why no reply came,
// for the cycle's record.
class CycleAborted : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace zentrik
