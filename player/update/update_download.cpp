/*
 * Downloads the update package that a successful check named. startDownload resets state and
 * progress, clears the cancel flag and builds the URL list (the given URL, then the manifest's
 * fallback); runDownload, on its own thread, tries each URL through downloadOne until one
 * succeeds. downloadOne refuses URLs that are not https, have unusable file names or come without
 * a manifest digest, streams the body into a new file while hashing it, and deletes that file on
 * any failure. The package path is stored under the mutex before downloadState turns Completed.
 */
#include "update/update_checker.h"

#include <cctype>
#include <system_error>

#include "core/folders.h"
#include "core/text_utils.h"
#include "platform/crypto.h"
#include "platform/private_files.h"
#include "platform/system.h"
#include "platform/text.h"

namespace fs = std::filesystem;
namespace http = platform::http;

namespace {

constexpr auto kDownloadTimeout = std::chrono::milliseconds(20000);
constexpr wchar_t kDefaultPackageName[] = L"KirunUpdate_Package.exe";
constexpr char kDownloadFolderName[] = "KirunPlayerUpdate";

std::string lowerHex(const platform::crypto::Sha256Digest& digest) {
    // Each byte becomes two digits, high nibble first: 0xA7 gives "a7".
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const uint8_t byte : digest) {
        out += kDigits[byte >> 4];
        out += kDigits[byte & 15];
    }
    return out;
}

}  // namespace

std::optional<std::wstring> packageFileName(std::wstring_view url) {
    const std::size_t slash = url.find_last_of(L"/\\");
    if (slash == std::wstring_view::npos || slash + 1 == url.size())
        return std::wstring(kDefaultPackageName);
    const std::wstring name(url.substr(slash + 1));
    // The name comes from outside: it must stay a plain name inside the download folder.
    if (name == L"." || name == L"..")
        return std::nullopt;
    for (const wchar_t c : name)
        if (c < 0x20 || c == 0x7f)
            return std::nullopt;
    return name;
}

bool isSha256Hex(std::string_view text) {
    if (text.size() != 64)
        return false;
    // The cast keeps bytes above 127 out of the negative range that isxdigit cannot take.
    for (const char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

fs::path UpdateChecker::downloadFolder() const {
    fs::path folder = hooks.downloadFolder;
    if (folder.empty()) {
        const fs::path base = platform::privateTempFolder();
        if (base.empty())
            return {};
        folder = base / kDownloadFolderName;
    }
    // A folder that cannot be made private gives an empty path, which runDownload treats as a
    // reason to fetch nothing.
    return platform::ensurePrivateFolder(folder) ? folder : fs::path();
}

void UpdateChecker::startDownload(const std::wstring& url, ProgressCallback onProgress,
                                  DoneCallback onDone) {
    // As with startCheck, a call during a download is dropped with its callbacks; a finished
    // thread is joined before anything is reset.
    if (downloadState.load() == UpdateDownloadState::Downloading)
        return;
    if (downloadThread.joinable())
        downloadThread.join();
    // State, progress and the cancel flag are reset before the thread starts, so the new thread
    // never sees a cancel left by stopDownload.
    downloadState.exchange(UpdateDownloadState::Downloading);
    downloadProgress.exchange(0.0f);
    cancelDownload.exchange(false);
    std::vector<std::wstring> urls;
    // An empty url is skipped, leaving only the fallback; when both are empty the list is empty
    // and runDownload reports Failed at once.
    if (!url.empty())
        urls.push_back(url);
    {
        std::lock_guard lock(mutex);
        if (!info.fallbackDownloadUrl.empty() && info.fallbackDownloadUrl != url)
            urls.push_back(info.fallbackDownloadUrl);
    }
    try {
        downloadThread =
            std::thread([this, urls = std::move(urls), onProgress = std::move(onProgress),
                         onDone = std::move(onDone)] { runDownload(urls, onProgress, onDone); });
    } catch (const std::system_error&) {
        log("Download failed: no thread");
        downloadState.exchange(UpdateDownloadState::Failed);
    }
}

void UpdateChecker::runDownload(const std::vector<std::wstring>& urls,
                                const ProgressCallback& onProgress, const DoneCallback& onDone) {
    const fs::path folder = downloadFolder();
    if (folder.empty())
        log("Download folder is not private to this user; nothing is downloaded");
    for (const std::wstring& url : urls) {
        // An empty folder ends the loop before any URL is tried, which leads to the Failed report
        // below.
        if (cancelDownload.load() || folder.empty())
            break;
        fs::path packagePath;
        if (!downloadOne(url, folder, onProgress, packagePath))
            continue;
        // A download that finishes after cancellation is still reported as Failed.
        if (cancelDownload.load())
            break;  // the package stays; nobody will use it
        {
            std::lock_guard lock(mutex);
            downloadedPackagePath = wideFromPath(packagePath);
        }
        downloadProgress.exchange(1.0f);
        downloadState.exchange(UpdateDownloadState::Completed);
        if (onDone)
            onDone(true, wideFromPath(packagePath));
        return;
    }
    downloadState.exchange(UpdateDownloadState::Failed);
    if (onDone)
        onDone(false, std::wstring());
}

bool UpdateChecker::downloadOne(const std::wstring& url, const fs::path& folder,
                                const ProgressCallback& onProgress, fs::path& packagePath) {
    const std::optional<std::wstring> name = packageFileName(url);
    if (!name) {
        log("Package URL refused: its name is not a file name");
        return false;
    }
    // The package replaces our executable: it must come over https and match a digest.
    if (url.rfind(L"https://", 0) != 0) {
        log("Package URL refused: not https");
        return false;
    }
    std::string expected;
    {
        std::lock_guard lock(mutex);
        expected = info.sha256;
    }
    // Without a well-formed digest nothing is fetched, since the body could not be verified.
    if (!isSha256Hex(expected)) {
        log("Package refused: the manifest gives no SHA-256");
        return false;
    }
    packagePath = folder / pathFromWide(*name);
    std::error_code ignored;
    fs::remove(packagePath, ignored);  // the file is made afresh, never reused

    http::Request request = makeRequest(wideToUtf8(url), kDownloadTimeout);
    // Seen in every phase, also while a peer sends its head without end.
    request.cancel = &cancelDownload;
    const uint64_t maxBytes = hooks.packageMaxBytes;

    platform::NewFile file;
    platform::crypto::Sha256 hash;
    bool created = false;
    uint64_t length = 0;  // 0: none announced
    uint64_t received = 0;
    const http::Result result = perform(
        request,
        [&](const http::Response& response) {
            // The file is created only after the head passes: a non-200 status or an announced
            // length above packageMaxBytes refuses the transfer before anything reaches the disk,
            // and created records whether there is a file to delete later.
            if (response.status != 200)
                return false;
            length = response.contentLength.value_or(0);
            if (length > maxBytes) {
                log("Package refused: announced as " + std::to_string(length) + " bytes");
                return false;
            }
            created = file.create(packagePath, 0700);
            return created;
        },
        [&](std::span<const uint8_t> piece) {
            // Never past the announced length, or the bound when none was announced.
            if (cancelDownload.load() ||
                piece.size() > (length > 0 ? length : maxBytes) - received || !file.write(piece))
                return false;
            // Reaching here means the piece fitted, so received never exceeds the limit and the
            // subtraction above cannot wrap; with 1000 bytes announced and 900 received, a
            // 200-byte piece would have stopped the transfer.
            hash.update(piece);
            received += piece.size();
            // Progress is reported only when a length was announced; otherwise downloadProgress
            // stays at 0 until runDownload sets 1 on success.
            if (length > 0) {
                float progress = static_cast<float>(received) / static_cast<float>(length);
                progress = progress < 0.0f ? 0.0f : (progress > 1.0f ? 1.0f : progress);
                downloadProgress.exchange(progress);
                if (onProgress)
                    onProgress(progress);
            }
            return true;
        });
    // Closing comes before any verdict, so whichever check fails, the file is shut before fail
    // removes it.
    const bool closed = file.isOpen() && file.close();
    auto fail = [&](const std::string& why) {
        log("Package download failed: " + why);
        if (created)
            fs::remove(packagePath, ignored);
        return false;
    };
    if (!result.ok())
        return fail(std::string(http::errorName(result.error)) +
                    (result.detail.empty() ? "" : " (" + result.detail + ")"));
    if (!closed)
        return fail("the file could not be written");
    // Without an announced length only a non-empty body is required; with one, the count must
    // match it exactly.
    if (received == 0 || (length > 0 && received != length))
        return fail("incomplete (" + std::to_string(received) + " of " + std::to_string(length) +
                    " bytes)");
    const auto digest = hash.finish();
    // The expected digest is lowercased before comparing, so a manifest written in upper-case hex
    // still matches.
    if (!digest || lowerHex(*digest) != platform::asciiToLower(expected))
        return fail("SHA-256 does not match the manifest");
    return true;
}
