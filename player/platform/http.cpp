/*
 * Runs one HTTPS exchange through libcurl's easy interface on the calling thread. perform fills a
 * Transfer on its own stack and hands its address to the header, body and progress callbacks.
 * These record the response head, pass body pieces to the sink, and latch cancel, refusal, stop
 * and stall flags, returning a value that makes the library abort when one is set. After
 * curl_easy_perform returns, those flags, read in a fixed order, decide the Error before the
 * library's own code is mapped. fetch is perform with a sink that gathers the body into a string.
 */
#include "http.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/text.h"

namespace platform::http {
namespace {

void initializeOnce() {
    static std::once_flag once;
    // curl_global_init must not run concurrently, so concurrent first calls to perform still
    // initialise the library exactly once.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Parses "bytes a-b/total"; only the total is kept.
std::optional<uint64_t> parseRangeTotal(std::string_view value) {
    const auto slash = value.rfind('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    uint64_t total = 0;
    bool any = false;
    for (std::size_t i = slash + 1; i < value.size(); ++i) {
        const char c = value[i];
        if (c < '0' || c > '9')
            break;
        // Rejects, before multiplying, any value whose next digit could overflow 64 bits.
        if (total > (UINT64_MAX - 9) / 10)
            return std::nullopt;
        total = total * 10 + static_cast<uint64_t>(c - '0');
        any = true;
    }
    return any ? std::optional<uint64_t>(total) : std::nullopt;
}

using Clock = std::chrono::steady_clock;

// State shared by perform and the three callbacks for one transfer. It lives on perform's stack,
// so it outlives every callback.
struct Transfer {
    CURL* curl = nullptr;
    const ResponseCheck* check = nullptr;
    const BodySink* sink = nullptr;
    Result result;
    bool checked = false;
    bool refused = false;
    bool stopped = false;
    bool stalled = false;
    bool cancelled = false;
    bool connected = false;  // the stall clock runs from here on
    std::optional<uint64_t> rangeTotal;
    std::chrono::milliseconds stallTimeout{0};
    const std::atomic<bool>* cancel = nullptr;
    Clock::time_point lastByte = Clock::now();

    // Latched, so that the outcome names the cancel whichever callback saw it first.
    bool cancelRequested() {
        if (!cancelled && cancel && cancel->load())
            cancelled = true;
        return cancelled;
    }

    // Runs the check once, on the final response's head.
    bool checkResponse() {
        // Later body pieces reuse the first verdict, so the check runs at most once per transfer.
        if (checked)
            return !refused;
        checked = true;
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_off_t length = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        result.response.status = status;
        if (length >= 0)
            result.response.contentLength = static_cast<uint64_t>(length);
        result.response.rangeTotal = rangeTotal;
        // An empty check accepts every answer.
        if (*check && !(*check)(result.response))
            refused = true;
        return !refused;
    }
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->cancelRequested())
        return 0;  // any other count than the line's ends the transfer
    transfer->lastByte = Clock::now();
    transfer->connected = true;
    const std::string_view line(data, size * count);
    // Only the final response's Content-Range survives to checkResponse. The 14 skips the
    // "content-range:" prefix and leaves the value with its leading space.
    if (startsWithNoCase(line, "http/"))
        transfer->rangeTotal.reset();  // a new response (after a redirect or 100)
    else if (startsWithNoCase(line, "content-range:"))
        transfer->rangeTotal = parseRangeTotal(line.substr(14));
    return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    transfer->lastByte = Clock::now();
    const size_t bytes = size * count;
    if (transfer->cancelRequested())
        return CURL_WRITEFUNC_ERROR;
    // The first body piece triggers the check on the final head. A refusal aborts the transfer
    // before the sink sees any byte.
    if (!transfer->checkResponse())
        return CURL_WRITEFUNC_ERROR;
    // An empty sink discards the body but still counts its bytes.
    if (*transfer->sink &&
        !(*transfer->sink)(std::span(reinterpret_cast<const uint8_t*>(data), bytes))) {
        transfer->stopped = true;
        return CURL_WRITEFUNC_ERROR;
    }
    transfer->result.bodyBytes += bytes;
    return bytes;
}

// Called by the library while the transfer runs, in every phase and at least about once a
// second when idle, so a cancel is seen even while no byte or only head lines arrive. A
// stall is time since the last byte of the answer, counted once the connection is up (the
// connect time-out covers the time before).
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->cancelRequested())
        return 1;
    const Clock::time_point now = Clock::now();
    // Until the TLS connection is up, the stall clock is held at now, so the stall time-out starts
    // counting only from the connect. A header line also marks the connection as up.
    if (!transfer->connected) {
        // Latched: a connection reused after a redirect may report no connect time at all.
        curl_off_t connectedAt = 0;
        curl_easy_getinfo(transfer->curl, CURLINFO_APPCONNECT_TIME_T, &connectedAt);
        if (connectedAt == 0) {
            transfer->lastByte = now;
            return 0;
        }
        transfer->connected = true;
    }
    // With the default 8000 ms, a body whose last bytes came 8 s ago fails at the next progress
    // call, so a stall can be reported up to about a second late.
    if (now - transfer->lastByte >= transfer->stallTimeout) {
        transfer->stalled = true;
        // A nonzero return makes the library abort the transfer. perform then reads the stalled
        // flag rather than the library's code.
        return 1;
    }
    return 0;
}

// Maps only the library's code. Aborts caused by the callbacks are named by perform's flags before
// this is consulted, and any unlisted code becomes Transfer.
Error mapError(CURLcode code) {
    switch (code) {
        case CURLE_OK:
            return Error::None;
        case CURLE_URL_MALFORMAT:
            return Error::BadUrl;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_TOO_MANY_REDIRECTS:
            return Error::Redirect;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
            return Error::Connect;
        case CURLE_OPERATION_TIMEDOUT:
            return Error::Timeout;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return Error::Tls;
        default:
            return Error::Transfer;
    }
}

}  // namespace

Result perform(const Request& request, const ResponseCheck& check, const BodySink& sink) {
    Transfer transfer;
    if (request.cancel && request.cancel->load()) {
        transfer.result.error = Error::Cancelled;
        return transfer.result;
    }
    // The scheme is checked here as well as restricted in the library, so a non-https URL fails as
    // BadUrl with a readable detail.
    if (!startsWithNoCase(request.url, "https://")) {
        transfer.result.error = Error::BadUrl;
        transfer.result.detail = "only https URLs are fetched";
        return transfer.result;
    }
    initializeOnce();
    CURL* curl = curl_easy_init();
    if (!curl) {
        transfer.result.error = Error::Connect;
        transfer.result.detail = "curl_easy_init failed";
        return transfer.result;
    }
    transfer.curl = curl;
    transfer.check = &check;
    transfer.sink = &sink;
    transfer.cancel = request.cancel;

    // The library writes its message into this buffer. The buffer must stay alive until the handle
    // is cleaned up, which happens further down in this same function.
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    // Both the first request and every redirect target are held to https, so a redirect to another
    // scheme fails instead of downgrading.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.caBundlePath.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, request.caBundlePath.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // The name look-up runs on a thread of the library's; without this, ending the transfer
    // waits for that thread, so a name server that never answers would hold a cancel (and
    // the player's end) for as long as the look-up takes.
    curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request.connectTimeout.count()));
    transfer.stallTimeout = request.stallTimeout;
    // Takes bytes per second and a window in seconds. With the defaults of 1024 and 30, an average
    // below 1 KiB/s over 30 s fails the transfer; 0 leaves the library's floor off.
    if (request.speedFloor.bytesPerSecond > 0) {
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT,
                         static_cast<long>(request.speedFloor.bytesPerSecond));
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(request.speedFloor.window.count()));
    }
    if (request.deadline.count() > 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.deadline.count()));
    // Progress callbacks are off by default, and they carry both the cancel check and the stall
    // clock.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    if (!request.userAgent.empty())
        curl_easy_setopt(curl, CURLOPT_USERAGENT, request.userAgent.c_str());
    if (request.headOnly)
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);

    std::string rangeText;
    // A range of {0, 99} becomes "0-99", which the library sends as "Range: bytes=0-99".
    if (request.range) {
        rangeText =
            std::to_string(request.range->first) + "-" + std::to_string(request.range->second);
        curl_easy_setopt(curl, CURLOPT_RANGE, rangeText.c_str());
    }
    // The library uses this list throughout the transfer, so it is freed only after
    // curl_easy_perform returns.
    curl_slist* headers = nullptr;
    for (const std::string& header : request.headers)
        headers = curl_slist_append(headers, header.c_str());
    if (request.noCache) {
        headers = curl_slist_append(headers, "Cache-Control: no-cache");
        headers = curl_slist_append(headers, "Pragma: no-cache");
    }
    if (headers)
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

    const CURLcode code = curl_easy_perform(curl);
    // If onBody never ran, a successful exchange would otherwise return with status and lengths
    // unset and the check never run.
    if (code == CURLE_OK && !transfer.checked)
        transfer.checkResponse();  // no body: HEAD, or an empty answer

    // Flags take precedence over the library's code because a callback abort surfaces only as a
    // generic library error. A cancel outranks a refusal, which outranks a sink stop, which
    // outranks a stall.
    if (transfer.cancelled) {
        transfer.result.error = Error::Cancelled;
    } else if (transfer.refused) {
        transfer.result.error = Error::Status;
    } else if (transfer.stopped) {
        transfer.result.error = Error::Aborted;
    } else if (transfer.stalled) {
        transfer.result.error = Error::Timeout;
        std::snprintf(errorText, sizeof errorText, "no byte for %lld ms",
                      static_cast<long long>(request.stallTimeout.count()));
    } else {
        transfer.result.error = mapError(code);
        // An unsupported scheme with no redirect followed means the request's own URL was refused,
        // not a redirect target.
        if (code == CURLE_UNSUPPORTED_PROTOCOL) {
            long redirects = 0;
            curl_easy_getinfo(curl, CURLINFO_REDIRECT_COUNT, &redirects);
            if (redirects == 0)
                transfer.result.error = Error::BadUrl;
        }
    }
    // On success the detail stays empty. Otherwise the buffer's specific message, such as the
    // stall text above, is preferred over the generic text for the code.
    if (code != CURLE_OK)
        transfer.result.detail = errorText[0] ? errorText : curl_easy_strerror(code);

    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return transfer.result;
}

Result fetch(const Request& request, std::string& body, uint64_t maxBytes,
             const ResponseCheck& check) {
    body.clear();
    return perform(request, check, [&](std::span<const uint8_t> piece) {
        // The bound is checked before appending, so the body never exceeds maxBytes. With 900
        // bytes held, maxBytes 1000 and a 200-byte piece, the transfer stops as Aborted and the
        // body keeps its 900 bytes.
        if (body.size() + piece.size() > maxBytes)
            return false;
        body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        return true;
    });
}

const char* errorName(Error error) {
    switch (error) {
        case Error::None:
            return "none";
        case Error::BadUrl:
            return "bad URL";
        case Error::Connect:
            return "connection failed";
        case Error::Tls:
            return "TLS or certificate failure";
        case Error::Redirect:
            return "redirect refused";
        case Error::Timeout:
            return "timed out";
        case Error::Status:
            return "response refused";
        case Error::Aborted:
            return "stopped";
        case Error::Cancelled:
            return "cancelled";
        case Error::Transfer:
            return "transfer failed";
    }
    // Reached only for a value outside the enumerators.
    return "unknown";
}

}  // namespace platform::http
