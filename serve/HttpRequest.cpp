#include "serve/HttpRequest.h"

#include <algorithm>
#include <cctype>

namespace zentrik::serve {

namespace {

// RFC 9110's token characters, which methods and header names are made of.
bool IsToken(std::string_view text)
{
    static constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || kSymbols.find(c) != kSymbols.npos;
    });
}

// What a target, a header value, may hold: visible ASCII, blanks in a
// value, and bytes past ASCII as opaque data; no control character.
bool IsFieldText(std::string_view text, bool blanksAllowed)
{
    return std::all_of(text.begin(), text.end(), [blanksAllowed](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte > 0x20 ? byte != 0x7f : blanksAllowed && (c == ' ' || c == '\t');
    });
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

std::string Lower(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return lower;
}

// The head's lines, each without its CR LF (a bare LF ends a line too).
std::vector<std::string_view> Lines(std::string_view head)
{
    std::vector<std::string_view> lines;
    while (!head.empty()) {
        const std::size_t end = head.find('\n');
        std::string_view line = head.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        head.remove_prefix(end == head.npos ? head.size() : end + 1);
    }
    return lines;
}

}  // namespace

std::optional<std::string> HttpRequest::header(std::string_view name) const
{
    for (const auto& [key, value] : headers) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

HttpRequestReader::State HttpRequestReader::refuse(int status, std::string text)
{
    refusal_ = {status, std::move(text)};
    buffer_.clear();
    return state_ = State::Refused;
}

HttpRequestReader::State HttpRequestReader::feed(std::string_view bytes)
{
    if (state_ != State::Incomplete) {
        return state_;
    }
    if (headDone_) {
        // Never more than the body still owed.
        const std::size_t owed = bodyBytes_ - request_.body.size();
        request_.body.append(bytes.substr(0, owed));
        return readBody();
    }
    // At most one byte past the bound is kept: enough to tell it was passed.
    buffer_.append(bytes.substr(0, limits_.headBytes + limits_.bodyBytes + 1 - buffer_.size()));
    return readHead();
}

HttpRequestReader::State HttpRequestReader::readHead()
{
    std::size_t end = buffer_.find("\r\n\r\n");
    std::size_t bodyStart = end == buffer_.npos ? end : end + 4;
    if (const std::size_t bare = buffer_.find("\n\n"); bare < end) {
        end = bare;
        bodyStart = bare + 2;
    }
    // The head's size is what comes before the blank line that ends it.
    const bool tooLong =
        end == buffer_.npos ? buffer_.size() > limits_.headBytes + 3 : end > limits_.headBytes;
    if (tooLong) {
        const std::size_t lineEnd = buffer_.find('\n');
        if (lineEnd == buffer_.npos || lineEnd > limits_.headBytes) {
            return refuse(414, "the request line is longer than 8 KiB");
        }
        return refuse(431, "the request's headers are longer than 8 KiB");
    }
    if (end == buffer_.npos) {
        return state_;
    }

    const std::vector<std::string_view> lines = Lines(std::string_view(buffer_).substr(0, end));
    if (lines.empty() || lines.front().empty()) {
        return refuse(400, "the request starts with an empty line");
    }
    const std::string_view line = lines.front();
    const std::size_t firstSpace = line.find(' ');
    const std::size_t lastSpace = line.rfind(' ');
    if (firstSpace == line.npos || firstSpace == lastSpace) {
        return refuse(400, "the request line is not METHOD TARGET HTTP/1.1");
    }
    const std::string_view method = line.substr(0, firstSpace);
    const std::string_view target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    const std::string_view version = line.substr(lastSpace + 1);
    if (!IsToken(method) || target.empty() || !IsFieldText(target, false)) {
        return refuse(400, "the request line is not METHOD TARGET HTTP/1.1");
    }
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        return version.starts_with("HTTP/")
                   ? refuse(505, "only HTTP/1.1 and HTTP/1.0 are served")
                   : refuse(400, "the request line is not METHOD TARGET HTTP/1.1");
    }
    if (target.front() != '/') {
        return refuse(400, "the request's target must be a path from /");
    }
    request_.method = method;
    request_.version = version;
    const std::size_t question = target.find('?');
    request_.path = target.substr(0, question);
    request_.query = question == target.npos ? std::string_view() : target.substr(question + 1);

    if (lines.size() - 1 > limits_.headers) {
        return refuse(431, "the request has more than 32 headers");
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view field = lines[i];
        const std::size_t colon = field.find(':');
        // A name with blanks before the colon, or a line folded onto the
        // previous one, is refused: either can smuggle a header past a proxy.
        if (colon == field.npos || !IsToken(field.substr(0, colon))) {
            return refuse(400, "a header line is not NAME: VALUE");
        }
        const std::string_view value = Trimmed(field.substr(colon + 1));
        if (!IsFieldText(value, true)) {
            return refuse(400, "a header's value holds a control character");
        }
        request_.headers.emplace_back(Lower(field.substr(0, colon)), std::string(value));
    }

    if (request_.header("transfer-encoding")) {
        return refuse(501, "a body must come with Content-Length, not Transfer-Encoding");
    }
    bodyBytes_ = 0;
    bool lengthSeen = false;
    for (const auto& [name, value] : request_.headers) {
        if (name != "content-length") {
            continue;
        }
        if (value.empty() || value.size() > 9 ||
            !std::all_of(value.begin(), value.end(),
                         [](unsigned char c) { return std::isdigit(c); })) {
            return refuse(400, "Content-Length is not a number of bytes");
        }
        const std::size_t length = std::stoul(value);
        if (lengthSeen && length != bodyBytes_) {
            return refuse(400, "the request has two Content-Length headers that disagree");
        }
        lengthSeen = true;
        bodyBytes_ = length;
    }
    if (bodyBytes_ > limits_.bodyBytes) {
        return refuse(413, "the request's body is larger than 4 KiB");
    }
    headDone_ = true;
    request_.body = buffer_.substr(bodyStart, bodyBytes_);
    buffer_.clear();
    buffer_.shrink_to_fit();
    return readBody();
}

HttpRequestReader::State HttpRequestReader::readBody()
{
    return state_ = request_.body.size() == bodyBytes_ ? State::Complete : State::Incomplete;
}

}  // namespace zentrik::serve
