// The web view's request reader on any bytes, as a client may send them:
// read at once and in pieces of any size, it comes to the same request or
// the same refusal, a request within its bounds and a refusal one line long.
//
// Input: the first byte's value modulo 64, plus 1, is the size of the
// pieces; the rest is what the client sends.

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "serve/HttpRequest.h"

using zentrik::serve::HttpLimits;
using zentrik::serve::HttpRequestReader;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::size_t pieceSize = data[0] % 64 + 1;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    HttpRequestReader atOnce;
    const HttpRequestReader::State whole = atOnce.feed(bytes);
    HttpRequestReader inPieces;
    HttpRequestReader::State pieces = HttpRequestReader::State::Incomplete;
    for (std::size_t at = 0; at < bytes.size(); at += pieceSize) {
        pieces = inPieces.feed(bytes.substr(at, pieceSize));
    }
    FUZZ_CHECK(whole == pieces, "at once %d, in pieces of %zu %d", int(whole), pieceSize,
               int(pieces));

    const HttpLimits limits;
    if (whole == HttpRequestReader::State::Refused) {
        const auto& refusal = atOnce.refusal();
        FUZZ_CHECK(refusal.status == inPieces.refusal().status, "%d against %d", refusal.status,
                   inPieces.refusal().status);
        FUZZ_CHECK(refusal.status >= 400 && refusal.status < 600, "status %d", refusal.status);
        FUZZ_CHECK(!refusal.text.empty() && refusal.text.find('\n') == std::string::npos,
                   "text '%s'", refusal.text.c_str());
    }
    if (whole == HttpRequestReader::State::Complete) {
        const auto& request = atOnce.request();
        const auto& other = inPieces.request();
        FUZZ_CHECK(request.method == other.method && request.path == other.path &&
                       request.query == other.query && request.headers == other.headers &&
                       request.body == other.body,
                   "the request read in pieces of %zu differs", pieceSize);
        FUZZ_CHECK(!request.method.empty() && request.path.starts_with('/'), "path '%s'",
                   request.path.c_str());
        FUZZ_CHECK(request.headers.size() <= limits.headers, "%zu headers", request.headers.size());
        FUZZ_CHECK(request.body.size() <= limits.bodyBytes, "a body of %zu bytes",
                   request.body.size());
        std::size_t head = request.path.size() + request.query.size();
        for (const auto& [name, value] : request.headers) {
            head += name.size() + value.size();
        }
        FUZZ_CHECK(head <= limits.headBytes, "a head of %zu bytes", head);
    }
    return 0;
}
