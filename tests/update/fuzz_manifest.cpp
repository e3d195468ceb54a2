// Fuzz entry point: any bytes as the update manifest. Nothing may crash or read out of
// bounds, no value grows beyond its input, and every version read compares sanely.

#include <cstdint>
#include <string>
#include <string_view>

#include "tests/support/fuzz_check.h"
#include "update/manifest.h"
#include "update/update_types.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20))
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const char* key : {"latest_version", "release_date", "release_notes", "download_url",
                            "fallback_download_url", "sha256"})
        FUZZ_CHECK(jsonStringValue(text, key).size() <= size);
    (void)jsonBoolValue(text, "is_full_package");
    const UpdateInfo info = parseUpdateManifest(text);
    // A byte that is not UTF-8 reads as U+FFFD, three bytes again in the digest text.
    FUZZ_CHECK(info.latestVersion.size() <= size && info.releaseNotes.size() <= size &&
               info.sha256.size() <= 3 * size);
    FUZZ_CHECK(parseVersionNumbers(info.latestVersion).size() >= 3);
    const int order = compareVersions(info.latestVersion, currentAppVersion());
    FUZZ_CHECK(order >= -1 && order <= 1);
    FUZZ_CHECK(compareVersions(currentAppVersion(), info.latestVersion) == -order);
    FUZZ_CHECK(compareVersions(info.latestVersion, info.latestVersion) == 0);
    return 0;
}
