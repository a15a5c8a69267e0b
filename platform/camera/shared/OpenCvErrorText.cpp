#include "platform/camera/shared/OpenCvErrorText.h"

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
    std::string text;
    if (start != std::string::npos) {
        text = message.substr(start + kMarker.size());
    } else {
        // Appended, not chained with operator+: that trips GCC 12's false
        // -Wrestrict at -O3.
        text.append("(").append(std::to_string(error.code)).append(") ").append(error.err);
        if (!error.func.empty()) {
            text.append(" in function '").append(error.func).append("'");
        }
    }
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

}  // namespace zentrik::opencv
