#pragma once

#include <string>

namespace zentrik::opencv {

struct CameraListing {
    std::string text;  // what --list-cameras prints
    bool any = false;  // whether there is a capture camera at all
};

// Each capture camera: its node, card name, driver and bus, its inputs
// (the current one marked), and its modes on that input, one line for each
// format and size with its rates, the mode a run would choose marked. With
// none, a line that says so.
CameraListing ListCaptureCameras();

}  // namespace zentrik::opencv
