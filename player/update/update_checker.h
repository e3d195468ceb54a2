#pragma once
// The process-wide update checker. A check fetches the manifest "version.json" over HTTPS
// from two endpoints (two attempts each) on a thread of its own and compares its version
// with ours; a download fetches the package the manifest names into a private per-user
// folder, accepting it only over HTTPS, at its announced length (and never beyond a bound
// of its own) and with the manifest's SHA-256; launchUpdater starts the separate updater
// program on it.
//
// checkState, downloadState and downloadProgress are read by the interface while it draws.
// `info` and `downloadedPackagePath` are guarded by `mutex`; they are written before the
// state that announces them (UpdateAvailable / UpToDate, Completed), so a reader on the
// interface thread that has seen that state may read them without the lock.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/http.h"
#include "update/update_types.h"

// "https://<host>/version.json", then "https://<host>/latest/version.json".
std::vector<std::wstring> defaultUpdateEndpoints(std::wstring_view host);

// The package's file name from its URL: the text after the last '/' or '\', or
// "KirunUpdate_Package.exe" when there is none or nothing follows it. nullopt for a name
// that would leave the download folder ("." or "..") or holds control characters.
std::optional<std::wstring> packageFileName(std::wstring_view url);
// 64 hexadecimal digits, either case.
bool isSha256Hex(std::string_view text);

// What the checker reaches outside itself; every empty member means the real thing.
struct UpdateCheckerHooks {
    std::function<platform::http::Result(const platform::http::Request&,
                                         const platform::http::ResponseCheck&,
                                         const platform::http::BodySink&)>
        perform;
    std::string caBundlePath;                              // extra trust anchor (PEM)
    std::function<uint64_t()> tickCount;                   // milliseconds, for the "t=" query
    std::function<void(std::chrono::milliseconds)> sleep;  // the pause between attempts
    std::function<void(const std::string&)> log;           // one tagged line, no line feed
    // Every transfer slower than the floor fails, and a manifest exchange that takes longer
    // than the deadline: a peer that trickles cannot hold a check or a download open.
    platform::http::SpeedFloor speedFloor;              // 1 KiB/s over 30 s
    std::chrono::milliseconds manifestDeadline{30000};  // one attempt, connecting included
    // A package announced larger, or a body without a length that grows past this, fails:
    // the manifest gives no size, and a full installer is a few hundred MB.
    uint64_t packageMaxBytes = 1ull << 30;
    std::filesystem::path downloadFolder;  // <private temporary folder>/KirunPlayerUpdate
    std::filesystem::path executable;      // the running program
    uint32_t processId = 0;                // this process
};

class UpdateChecker {
public:
    using CheckCallback = std::function<void(UpdateCheckState, const UpdateInfo&)>;
    using ProgressCallback = std::function<void(float)>;
    using DoneCallback = std::function<void(bool, const std::wstring&)>;

    // The one checker, made on first use with the endpoints of the settings' update host.
    // User-interface thread.
    static UpdateChecker& instance();

    // Tests make their own.
    explicit UpdateChecker(std::vector<std::wstring> defaultEndpoints);
    // Stops a running download (stopDownload) and joins both threads.
    ~UpdateChecker();
    UpdateChecker(const UpdateChecker&) = delete;
    UpdateChecker& operator=(const UpdateChecker&) = delete;

    // User-interface thread. Returns at once (dropping the callback) while a check runs;
    // otherwise joins the last check thread and starts a new one. The callback runs on the
    // check thread with the final state; it must not call startCheck.
    void startCheck(CheckCallback callback);
    // User-interface thread. Returns at once (dropping the callbacks) while a download
    // runs. Tries `url`, then the manifest's fallback URL when it differs. The callbacks run
    // on the download thread; either may be empty.
    void startDownload(const std::wstring& url, ProgressCallback onProgress, DoneCallback onDone);
    // Starts "KirunUpdater" from the player's folder on `packagePath` with an argument list;
    // true when it started. The caller then quits.
    [[nodiscard]] bool launchUpdater(const std::wstring& packagePath);
    // The player's end: a running download stops within about a second in any phase of its
    // transfer, deletes its unfinished file and reports Failed; its thread is joined. A
    // running check is left to end with the process.
    void stopDownload();

    // endpointOverride alone when set, else the default endpoints.
    std::vector<std::wstring> endpoints() const;
    // "[UpdateChecker] " + message, to the debugger output (stderr), not the log file.
    void log(const std::string& message) const;
    // The download folder, made private to this user; empty when it cannot be.
    std::filesystem::path downloadFolder() const;
    // The updater's arguments (after its own name) for a package.
    std::vector<std::string> updaterArguments(const std::filesystem::path& packagePath,
                                              const std::filesystem::path& playerExecutable,
                                              uint32_t processId) const;

    // --- atomics: written by the check and download threads, read anywhere
    std::atomic<UpdateCheckState> checkState{UpdateCheckState::Idle};
    std::atomic<UpdateDownloadState> downloadState{UpdateDownloadState::Idle};
    std::atomic<float> downloadProgress{0.0f};  // 0..1
    // Set by stopDownload and the destructor, cleared by startDownload; the download
    // thread reads it.
    std::atomic<bool> cancelDownload{false};
    // --- guarded by mutex
    UpdateInfo info;                     // the last successful check's manifest
    std::wstring downloadedPackagePath;  // the last completed download
    // --- user-interface thread; set before the first check
    std::wstring endpointOverride;  // a manifest URL in place of the default endpoints
    mutable std::mutex mutex;
    std::thread checkThread;
    std::thread downloadThread;
    UpdateCheckerHooks hooks;

private:
    void runCheck(const CheckCallback& callback);
    void finishCheckFailed(const CheckCallback& callback);
    void runDownload(const std::vector<std::wstring>& urls, const ProgressCallback& onProgress,
                     const DoneCallback& onDone);
    // One URL; true when the package is complete and matches the digest.
    bool downloadOne(const std::wstring& url, const std::filesystem::path& folder,
                     const ProgressCallback& onProgress, std::filesystem::path& packagePath);
    // A fresh https request with our user agent, `timeout` for connecting and between pieces,
    // and the speed floor.
    platform::http::Request makeRequest(const std::string& url,
                                        std::chrono::milliseconds timeout) const;
    platform::http::Result perform(const platform::http::Request& request,
                                   const platform::http::ResponseCheck& check,
                                   const platform::http::BodySink& sink) const;

    std::vector<std::wstring> m_defaultEndpoints;
};
