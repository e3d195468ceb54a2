/*
 * Runs the manifest check: startCheck sets the state to Checking and hands runCheck to a new
 * thread, which tries each endpoint in turn, keeps the first 200 response within the size bound
 * that holds latest_version, parses it and compares its version with the running one. The parsed
 * info is stored under the mutex before checkState changes, and every outcome ends in one state
 * change followed by the callback. Network, clock, sleeping and logging go through the hooks when
 * they are set, so the same path runs against fakes.
 */
#include "update/update_checker.h"

#include <cstdio>
#include <system_error>

#include "core/settings.h"
#include "core/text_utils.h"
#include "update/manifest.h"

namespace http = platform::http;

namespace {

constexpr char kUserAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36 KirunVelvoPlayer/1.0";
constexpr auto kCheckTimeout = std::chrono::milliseconds(8000);
constexpr auto kRetryPause = std::chrono::milliseconds(200);
constexpr int kAttemptsPerEndpoint = 2;
// A manifest is a few hundred bytes; anything this large is not one.
constexpr uint64_t kManifestMaxBytes = 1 << 20;

// Only called with the two success states, so anything other than UpdateAvailable prints as
// UpToDate.
const char* stateName(UpdateCheckState state) {
    return state == UpdateCheckState::UpdateAvailable ? "UpdateAvailable" : "UpToDate";
}

}  // namespace

std::vector<std::wstring> defaultUpdateEndpoints(std::wstring_view host) {
    const std::wstring base = L"https://" + std::wstring(host);
    return {base + L"/version.json", base + L"/latest/version.json"};
}

UpdateChecker& UpdateChecker::instance() {
    // A function-local static, built on the first call with the update host the settings hold at
    // that moment; later changes to the host do not reach it.
    static UpdateChecker checker(defaultUpdateEndpoints(Settings::instance().updateHost));
    return checker;
}

UpdateChecker::UpdateChecker(std::vector<std::wstring> defaultEndpoints)
    : m_defaultEndpoints(std::move(defaultEndpoints)) {}

UpdateChecker::~UpdateChecker() {
    // Cancel is raised before the check thread is joined, so a running download already sees it
    // during that wait; the join itself waits for any check still running.
    cancelDownload.exchange(true);
    if (checkThread.joinable())
        checkThread.join();
    stopDownload();
}

void UpdateChecker::stopDownload() {
    cancelDownload.exchange(true);
    if (downloadThread.joinable())
        downloadThread.join();
}

std::vector<std::wstring> UpdateChecker::endpoints() const {
    if (!endpointOverride.empty())
        return {endpointOverride};
    return m_defaultEndpoints;
}

void UpdateChecker::log(const std::string& message) const {
    const std::string line = "[UpdateChecker] " + message;
    if (hooks.log)
        hooks.log(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

http::Request UpdateChecker::makeRequest(const std::string& url,
                                         std::chrono::milliseconds timeout) const {
    http::Request request;
    request.url = url;
    request.userAgent = kUserAgent;
    request.connectTimeout = timeout;
    request.stallTimeout = timeout;
    request.speedFloor = hooks.speedFloor;
    request.noCache = true;
    request.caBundlePath = hooks.caBundlePath;
    return request;
}

http::Result UpdateChecker::perform(const http::Request& request, const http::ResponseCheck& check,
                                    const http::BodySink& sink) const {
    return hooks.perform ? hooks.perform(request, check, sink)
                         : http::perform(request, check, sink);
}

void UpdateChecker::startCheck(CheckCallback callback) {
    // A call during a check is dropped, callback included. The state leaves Checking before the
    // callback runs, so the join below can still wait for that callback to return.
    if (checkState.load() == UpdateCheckState::Checking)
        return;
    if (checkThread.joinable())
        checkThread.join();
    // Checking is set before the thread starts so that a call made while it runs is refused; if no
    // thread can be made the state becomes Failed and the callback is dropped.
    checkState.exchange(UpdateCheckState::Checking);
    try {
        checkThread = std::thread([this, callback = std::move(callback)] { runCheck(callback); });
    } catch (const std::system_error&) {
        log("Update check failed: no thread");
        checkState.exchange(UpdateCheckState::Failed);
    }
}

void UpdateChecker::runCheck(const CheckCallback& callback) {
    log("Starting update check...");
    http::Request request = makeRequest({}, kCheckTimeout);
    request.deadline = hooks.manifestDeadline;

    std::string manifest;
    bool found = false;
    for (const std::wstring& endpoint : endpoints()) {
        const uint64_t tick =
            hooks.tickCount
                ? hooks.tickCount()
                : static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now().time_since_epoch())
                                            .count());
        const std::string url = wideToUtf8(endpoint) +
                                (endpoint.find(L'?') != std::wstring::npos ? "&" : "?") +
                                "t=" + std::to_string(tick);
        log("Checking endpoint: " + url);
        request.url = url;
        // The loop ends early once a body is accepted; each continue below moves to the next
        // attempt, so the two default endpoints cost at most four requests.
        for (int attempt = 1; attempt <= kAttemptsPerEndpoint && !found; ++attempt) {
            if (attempt > 1) {
                log("  Retry attempt " + std::to_string(attempt) + " for " + url);
                if (hooks.sleep)
                    hooks.sleep(kRetryPause);
                else
                    std::this_thread::sleep_for(kRetryPause);
            }
            long status = 0;
            std::string body;
            const http::Result result = perform(
                request,
                [&](const http::Response& response) {
                    status = response.status;
                    return response.status == 200;
                },
                [&](std::span<const uint8_t> piece) {
                    // Returning false ends the transfer once the body would pass 1 MiB, so the
                    // attempt fails instead of growing memory.
                    if (body.size() + piece.size() > kManifestMaxBytes)
                        return false;
                    body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
                    return true;
                });
            if (result.error == http::Error::Status) {
                log("  HTTP status code: " + std::to_string(status) + " (expected 200)");
                continue;
            }
            // A body cut short is not judged: it may have lost the digest or the URL.
            if (!result.ok()) {
                log(std::string("  Request failed: err=") + http::errorName(result.error) +
                    (result.detail.empty() ? "" : " (" + result.detail + ")"));
                continue;
            }
            // A body that arrives whole but lacks the latest_version key still counts as a failed
            // attempt.
            if (body.find("\"latest_version\"") == std::string::npos) {
                log("  Received data does not contain 'latest_version'");
                continue;
            }
            log("  Successfully retrieved version data (" + std::to_string(body.size()) +
                " bytes)");
            manifest = std::move(body);
            found = true;
        }
        if (found)
            break;
    }
    if (!found) {
        log("Update check failed: all endpoints exhausted");
        finishCheckFailed(callback);
        return;
    }

    UpdateInfo parsed = parseUpdateManifest(manifest);
    // Both fields are required: without a version nothing can be compared, and without a URL
    // nothing can be downloaded.
    if (parsed.latestVersion.empty() || parsed.downloadUrl.empty()) {
        log("Update check failed: parsed latestVersion or downloadUrl is empty");
        finishCheckFailed(callback);
        return;
    }
    const std::wstring current = currentAppVersion();
    // Only strictly newer counts; a manifest equal to or older than the running version gives
    // UpToDate.
    parsed.updateAvailable = compareVersions(parsed.latestVersion, current) > 0;
    {
        std::lock_guard lock(mutex);
        info = parsed;
    }
    const UpdateCheckState state =
        parsed.updateAvailable ? UpdateCheckState::UpdateAvailable : UpdateCheckState::UpToDate;
    checkState.exchange(state);
    log("Update check complete: cur=" + wideToUtf8(current) +
        ", remote=" + wideToUtf8(parsed.latestVersion) + ", available=" +
        (parsed.updateAvailable ? "true" : "false") + ", finalState=" + stateName(state));
    if (callback)
        callback(state, parsed);
}

void UpdateChecker::finishCheckFailed(const CheckCallback& callback) {
    checkState.exchange(UpdateCheckState::Failed);
    if (!callback)
        return;
    // A failed check keeps the previous successful manifest and hands a copy of it to the
    // callback, empty when there was none.
    UpdateInfo earlier;
    {
        std::lock_guard lock(mutex);
        earlier = info;
    }
    callback(UpdateCheckState::Failed, earlier);
}
