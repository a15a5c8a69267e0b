/*
 * Reads what RTSP playback needs out of a camera's SDP text and headers. DescribedVideo() walks
 * the SDP line by line, keeping the session's control apart from that of the first video stream
 * and taking the payload type from the first H.264 mapping which that stream lists.
 * HeaderParameter() picks single values out of its fmtp line and serves the session's header
 * parsing as well, while ResolvedUrl() makes a control into a request's URL.
 */
#include "platform/camera/stream/RtspDescription.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/base64.h>
}

namespace zentrik::opencv {
namespace {

std::vector<std::uint8_t> AnnexBParameterSets(const std::string& base64List)
{
    std::vector<std::uint8_t> sets;
    std::istringstream parts(base64List);
    std::string part;
    while (std::getline(parts, part, ',')) {
        // One byte over the decoded size, so that the buffer is not empty even for an empty part.
        std::vector<std::uint8_t> decoded(AV_BASE64_DECODE_SIZE(part.size()) + 1);
        const int size = av_base64_decode(decoded.data(), part.c_str(), int(decoded.size()));
        // A part that does not decode is left out, start code and all.
        if (size > 0) {
            sets.insert(sets.end(), {0, 0, 0, 1});
            sets.insert(sets.end(), decoded.begin(), decoded.begin() + size);
        }
    }
    return sets;
}

}  // namespace

std::string Lowered(std::string text)
{
    // tolower() takes no negative value but EOF, and a plain char above 127 may be negative.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    // getline() leaves the '\r' of a CRLF line end in place.
    const auto last = text.find_last_not_of(" \t\r");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

std::string HeaderParameter(const std::string& header, const std::string& name, const char* ends)
{
    // Just the header is lowered, so `name` must come in lower case. Values are cut from the
    // header as it came, since base64 and nonces depend on letter case.
    const std::string lower = Lowered(header);
    for (std::size_t at = lower.find(name + "="); at != std::string::npos;
         at = lower.find(name + "=", at + 1)) {
        if (at > 0 && std::isalnum(static_cast<unsigned char>(lower[at - 1]))) {
            continue;  // "nonce" inside "cnonce"
        }
        std::size_t start = at + name.size() + 1;
        if (start < header.size() && header[start] == '"') {
            const auto end = header.find('"', start + 1);
            return header.substr(start + 1, end == std::string::npos ? end : end - start - 1);
        }
        const auto end = header.find_first_of(ends, start);
        return header.substr(start, end == std::string::npos ? end : end - start);
    }
    return {};
}

RtspVideo DescribedVideo(const std::string& sdp)
{
    RtspVideo video;
    std::istringstream lines(sdp);
    std::string line;
    bool inVideo = false;
    bool inMedia = false;
    std::vector<std::string> payloadTypes;
    while (std::getline(lines, line)) {
        line = Trimmed(line);
        if (line.rfind("m=", 0) == 0) {
            inMedia = true;
            inVideo = !video.found && line.rfind("m=video ", 0) == 0;
            if (inVideo) {
                video.found = true;
                std::istringstream fields(line.substr(2));
                std::string field;
                for (int i = 0; fields >> field; ++i) {
                    // In "m=video 0 RTP/AVP 96 97" the fields from index 3 on, 96 and 97, are
                    // payload types.
                    if (i >= 3) {
                        payloadTypes.push_back(field);
                    }
                }
            }
            continue;
        }
        if (!inMedia && line.rfind("a=control:", 0) == 0) {
            video.sessionControl = line.substr(10);
        }
        if (!inVideo) {
            continue;
        }
        if (line.rfind("a=control:", 0) == 0) {
            video.control = line.substr(10);
        } else if (line.rfind("a=rtpmap:", 0) == 0) {
            std::istringstream fields(line.substr(9));
            std::string type, encoding;
            fields >> type >> encoding;
            if (video.payloadType < 0 && Lowered(encoding).rfind("h264/", 0) == 0 &&
                std::find(payloadTypes.begin(), payloadTypes.end(), type) != payloadTypes.end()) {
                video.payloadType = std::atoi(type.c_str());
            }
        } else if (line.rfind("a=fmtp:", 0) == 0) {
            // The comma is left out of `ends` because it parts the sets: the default would keep
            // the first alone.
            video.parameterSets =
                AnnexBParameterSets(HeaderParameter(line, "sprop-parameter-sets", "; "));
            video.interleavedMode = HeaderParameter(line, "packetization-mode") == "2";
        }
    }
    return video;
}

std::string ResolvedUrl(const std::string& base, const std::string& control)
{
    if (control.empty() || control == "*") {
        return base;
    }
    if (av_strncasecmp(control.c_str(), "rtsp://", 7) == 0) {
        return control;
    }
    // A base ending in "/live" and the control "track1" give "/live/track1".
    return base + (base.empty() || base.back() == '/' ? "" : "/") + control;
}

}  // namespace zentrik::opencv
