#pragma once

#include <stdexcept>
#include <string>

namespace zentrik {

// Raised by an outside component (the camera control, the socket control)
// when an operation fails. The message names the operation and the cause;
// it ends the event handler that made the call, which reports it.
class ControlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The source will never give another picture: a recording played to its
// end after at least one frame. A front end may end its run there; every
// other grab failure may pass.
class SourceEnded : public ControlError {
public:
    using ControlError::ControlError;
};

// A send on a link that is not up: never connected, closed, or hung up by
// the controller. The message says which; front ends add what the user can
// do about it.
class LinkDown : public ControlError {
public:
    using ControlError::ControlError;
};

}  // namespace zentrik
