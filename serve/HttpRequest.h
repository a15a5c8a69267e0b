#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentrik::serve {

// One HTTP/1.x request as the web view takes it: a method, an origin-form
// target, headers and a body of Content-Length bytes (no chunked bodies).
struct HttpRequest {
    std::string method;
    std::string path;   // the target up to '?', as sent (no decoding)
    std::string query;  // after '?', empty when none
    std::string version;
    // Names in lower case, values without surrounding blanks, in order.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first header of that name (lower case), or nullopt.
    std::optional<std::string> header(std::string_view name) const;
};

// Why a request is not taken: the status to answer with and a one-line text.
struct HttpRefusal {
    int status = 400;
    std::string text;
};

// The bounds of what a request may hold; bytes past them are never kept.
struct HttpLimits {
    std::size_t headBytes = 8 * 1024;  // the request line and headers together
    std::size_t headers = 32;
    std::size_t bodyBytes = 4 * 1024;
};

// Reads one request from the bytes of a connection as they come, in pieces
// of any size. Keeps at most the head's bound plus the body's: a request
// that would need more is refused as soon as that shows.
class HttpRequestReader {
public:
    enum class State { Incomplete, Complete, Refused };

    explicit HttpRequestReader(HttpLimits limits = {}) : limits_(limits) {}

    // Takes the next bytes; once Complete or Refused, takes nothing more
    // (bytes after the request are not read: every answer closes).
    State feed(std::string_view bytes);

    State state() const { return state_; }
    const HttpRequest& request() const { return request_; }
    const HttpRefusal& refusal() const { return refusal_; }

private:
    State refuse(int status, std::string text);
    State readHead();
    State readBody();

    HttpLimits limits_;
    State state_ = State::Incomplete;
    bool headDone_ = false;
    std::size_t bodyBytes_ = 0;
    std::string buffer_;
    HttpRequest request_;
    HttpRefusal refusal_;
};

}  // namespace zentrik::serve
