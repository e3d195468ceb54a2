/*
 * Reads byte ranges of a remote archive over HTTP through platform::http. size sends a HEAD
 * request and stores the length; acceptable needs that length to take a 200 reply as a whole-file
 * range, so until size has succeeded only 206 replies are taken. readRange collects one range into
 * memory with up to three attempts, while streamRange hands chunks to a sink in a single attempt
 * under the caller's cancel flag. Every request is built from the same HttpArchive settings.
 */
#include "setup/http_range_source.h"

#include <cstdarg>
#include <cstdio>
#include <thread>

#include "core/debug_log.h"
#include "platform/http.h"

namespace setup {
namespace {

namespace http = platform::http;

[[gnu::format(printf, 1, 2)]] void logf(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    // Lines longer than the 512-byte buffer are cut off by vsnprintf.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    debugLog(line);
}

// A request to the archive's address with its agent, CA bundle, stall limit and floor.
http::Request archiveRequest(const HttpArchive& archive) {
    http::Request r;
    r.url = archive.url;
    r.userAgent = archive.userAgent;
    r.caBundlePath = archive.caBundlePath;
    r.stallTimeout = archive.stallTimeout;
    r.speedFloor = archive.speedFloor;
    r.cancel = archive.cancel;
    return r;
}

http::Request rangeRequest(const HttpArchive& archive, uint64_t first, uint64_t last) {
    http::Request r = archiveRequest(archive);
    r.range = std::make_pair(first, last);
    return r;
}

void logRangeFailure(const char* what, uint64_t first, uint64_t last, const http::Result& result) {
    logf("[Setup] %s %llu-%llu failed (status %ld): %s", what,
         static_cast<unsigned long long>(first), static_cast<unsigned long long>(last),
         result.response.status, http::errorName(result.error));
}

}  // namespace

HttpRangeSource::HttpRangeSource(HttpArchive archive) : m_archive(std::move(archive)) {
    // A default sleep is filled in so that readRange can always call m_archive.sleep.
    if (!m_archive.sleep) {
        m_archive.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    }
}

std::optional<uint64_t> HttpRangeSource::size() {
    http::Request r = archiveRequest(m_archive);
    r.headOnly = true;
    // The body callback accepts and drops everything; only the status and Content-Length are used.
    const auto result = http::perform(
        r, [](const http::Response& a) { return a.status >= 200 && a.status <= 299; },
        [](std::span<const uint8_t>) { return true; });
    if (!result.ok()) {
        logf("[Setup] HEAD failed: %s %s", http::errorName(result.error), result.detail.c_str());
        return std::nullopt;
    }
    // A missing or zero length counts as unknown, and m_size keeps its earlier value.
    if (!result.response.contentLength || *result.response.contentLength == 0) {
        return std::nullopt;
    }
    m_size = result.response.contentLength;
    return m_size;
}

// Example: with a known size of 1000, a 200 is taken only for the range 0-999; a 200 for 0-499
// would carry bytes past the range and is refused.
bool HttpRangeSource::acceptable(long status, uint64_t first, uint64_t last) const {
    if (status == 206) {
        return true;
    }
    // A 200 carries the whole file: fine only when that is what was asked.
    return status == 200 && first == 0 && m_size && last + 1 == *m_size;
}

bool HttpRangeSource::readRange(uint64_t first, uint64_t last, std::vector<uint8_t>& out) {
    out.clear();
    if (last < first) {
        return false;
    }
    // Both ends are included, so first 100 and last 199 give 100 bytes.
    const uint64_t want = last - first + 1;
    // There are three attempts: one at once, one after 0.5 s and one after a further 1 s; no sleep
    // is taken once the request is cancelled.
    const std::chrono::milliseconds waits[] = {std::chrono::milliseconds(0),
                                               std::chrono::milliseconds(500),
                                               std::chrono::milliseconds(1000)};
    for (const auto wait : waits) {
        if (wait.count() > 0 && !cancelled()) {
            m_archive.sleep(wait);
        }
        out.clear();
        if (cancelled()) {
            return false;
        }
        const http::Request r = rangeRequest(m_archive, first, last);
        const auto result = http::perform(
            r, [&](const http::Response& a) { return acceptable(a.status, first, last); },
            [&](std::span<const uint8_t> chunk) {
                // Returning false ends the transfer, so a reply larger than the range can never
                // grow the buffer past want.
                if (out.size() + chunk.size() > want) {
                    return false;  // more than the range: not what was asked
                }
                out.insert(out.end(), chunk.begin(), chunk.end());
                return true;
            });
        // A stalled, trickling or cancelled answer is a failed request whatever came before:
        // what follows the bytes kept would be missing.
        if (result.error == http::Error::Aborted || result.error == http::Error::Timeout ||
            result.error == http::Error::Cancelled) {
            out.clear();
        } else if (!out.empty()) {
            // Part of a range before a read error still counts; the caller's
            // structure checks decide.
            if (!result.ok()) {
                logf("[Setup] range %llu-%llu ended early: %s",
                     static_cast<unsigned long long>(first), static_cast<unsigned long long>(last),
                     http::errorName(result.error));
            }
            // A partial range counts as success, so the caller may get fewer than want bytes.
            return true;
        }
        // Reached only with nothing kept: the failure is logged, and the next attempt, if there is
        // one, starts from an empty buffer.
        logRangeFailure("range", first, last, result);
    }
    return false;
}

// This makes one attempt with no retry, because a retry would hand the sink the same bytes a
// second time.
bool HttpRangeSource::streamRange(uint64_t first, uint64_t last, const std::atomic<bool>& cancel,
                                  const ChunkSink& sink) {
    if (last < first) {
        return false;
    }
    const uint64_t want = last - first + 1;
    uint64_t got = 0;
    http::Request r = rangeRequest(m_archive, first, last);
    // The caller's flag replaces the archive's own cancel flag for this request.
    r.cancel = &cancel;
    const auto result = http::perform(
        r, [&](const http::Response& a) { return acceptable(a.status, first, last); },
        [&](std::span<const uint8_t> chunk) {
            // A false from the sink also ends the transfer.
            if (cancel || got + chunk.size() > want) {
                return false;
            }
            got += chunk.size();
            return sink(chunk);
        });
    if (!result.ok()) {
        logRangeFailure("stream", first, last, result);
        return false;
    }
    // Success needs every byte of the range; a reply that ends short, even without an error,
    // returns false.
    return !cancel && got == want;
}

}  // namespace setup
