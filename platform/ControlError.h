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

}  // namespace zentrik
