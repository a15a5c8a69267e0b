#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zentrik::opencv {

// What an RTSP camera's description (its SDP) says of its first video stream.
struct RtspVideo {
    bool found = false;
    int payloadType = -1;                     // -1: not H.264
    bool interleavedMode = false;             // packetization-mode 2, not read here
    std::string control;                      // the stream's, for SETUP
    std::string sessionControl;               // the whole session's, for PLAY
    std::vector<std::uint8_t> parameterSets;  // sprop-parameter-sets, after start codes
};
RtspVideo DescribedVideo(const std::string& sdp);

// `control` against the base URL: absolute, "*" for the base itself, or
// relative to it.
std::string ResolvedUrl(const std::string& base, const std::string& control);

// A parameter of a header such as `realm="cam"` or `timeout=60`, unquoted;
// unless quoted, it ends at one of `ends`. Names match in any letter case.
std::string HeaderParameter(const std::string& header, const std::string& name,
                            const char* ends = ";, ");

std::string Lowered(std::string text);
std::string Trimmed(const std::string& text);

}  // namespace zentrik::opencv
