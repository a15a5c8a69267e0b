#include "platform/opencv/OpenCvErrorText.h"

#include <algorithm>
#include <string_view>

namespace zentrik::opencv {

std::string OpenCvErrorText(const cv::Exception& error)
{
    // what() is "OpenCV(VERSION) FILE:LINE: error: (CODE:NAME) CAUSE in
    // function 'FUNCTION'\n"; without that form, its parts stand alone.
    constexpr std::string_view kMarker = ": error: ";
    const std::string& message = error.msg;
    const std::string::size_type start = message.find(kMarker);
    std::string text =
        start == std::string::npos
            ? "(" + std::to_string(error.code) + ") " + error.err +
                  (error.func.empty() ? std::string() : " in function '" + error.func + "'")
            : message.substr(start + kMarker.size());
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

}  // namespace zentrik::opencv
