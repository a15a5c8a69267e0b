#pragma once

#include <string>

namespace zentrik::opencv {

// Catches what image decoders write straight to stderr while it lives:
// libjpeg's and libpng's warnings and errors, and OpenCV's own lines from
// imread, none of which go through OpenCV's log level. Their words then reach
// the user once, inside the program's own message, or not at all. When the
// user asked for OpenCV's messages (OPENCV_LOG_LEVEL), nothing is caught.
//
// Redirects the process's stderr (descriptor 2): only for a decode on the
// calling thread, while no other thread of the program writes to stderr.
class DecoderMessages {
public:
    DecoderMessages();
    ~DecoderMessages();

    DecoderMessages(const DecoderMessages&) = delete;
    DecoderMessages& operator=(const DecoderMessages&) = delete;

    // Ends the catching; what was written meanwhile, lines joined by "; ".
    std::string take();

private:
    int saved_ = -1;   // the real stderr, while caught
    int caught_ = -1;  // where it goes meanwhile
};

}  // namespace zentrik::opencv
