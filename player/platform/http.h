#pragma once
// HTTPS requests on the calling thread: HEAD, GET and byte ranges, streamed to a sink.
// Certificates are always verified and redirects never leave https.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::http {

// A transfer that stays below `bytesPerSecond` of answer for `window` fails (Timeout), so
// a peer that trickles its head or body cannot hold it open. 0 bytes per second: no floor.
struct SpeedFloor {
    uint32_t bytesPerSecond = 1024;
    std::chrono::seconds window{30};
};

struct Request {
    std::string url;
    bool headOnly = false;
    // Inclusive byte range; sent as "Range: bytes=first-last".
    std::optional<std::pair<uint64_t, uint64_t>> range;
    std::vector<std::string> headers;  // "Name: value"
    std::string userAgent;
    std::chrono::milliseconds connectTimeout{8000};
    // The transfer fails (Timeout) when no byte of the answer arrives for this long once
    // the connection is up; checked about once a second, or more often while data flows.
    std::chrono::milliseconds stallTimeout{8000};
    SpeedFloor speedFloor;
    // The whole exchange, connecting included, fails (Timeout) past this; 0: no bound.
    std::chrono::milliseconds deadline{0};
    // Asks caches along the way for a fresh copy.
    bool noCache = false;
    // Extra trust anchor (PEM) in place of the system's; empty means the system store.
    std::string caBundlePath;
    // Set from another thread, ends the transfer (Cancelled) within about a second in any
    // phase: a name look-up that gets no answer, connecting, a head or 1xx answers that
    // never end, a slow body. Null: none.
    const std::atomic<bool>* cancel = nullptr;
};

enum class Error {
    None,
    BadUrl,     // not an https URL, or malformed
    Connect,    // name resolution or connection
    Tls,        // handshake or certificate verification
    Redirect,   // a redirect to another scheme, or too many
    Timeout,    // connect or stall time-out, below the speed floor, past the deadline
    Status,     // refused by onResponse
    Aborted,    // the sink asked to stop
    Cancelled,  // the request's cancel flag was set
    Transfer,   // the body ended early or broke off
};

struct Response {
    long status = 0;
    std::optional<uint64_t> contentLength;
    // From Content-Range "bytes a-b/total" of a 206 answer.
    std::optional<uint64_t> rangeTotal;
};

struct Result {
    Error error = Error::None;
    Response response;
    uint64_t bodyBytes = 0;  // bytes handed to the sink
    std::string detail;      // the library's message, for the log
    bool ok() const { return error == Error::None; }
};

// Called once with the final answer's head, before any body byte; false refuses it.
using ResponseCheck = std::function<bool(const Response&)>;
// Called with each piece of the body; false stops the transfer.
using BodySink = std::function<bool(std::span<const uint8_t>)>;

// One attempt. The body of a HEAD request is empty.
Result perform(const Request& request, const ResponseCheck& check, const BodySink& sink);

// The body as a string (for small answers), with `maxBytes` as a bound.
Result fetch(const Request& request, std::string& body, uint64_t maxBytes,
             const ResponseCheck& check = {});

const char* errorName(Error error);

}  // namespace platform::http
