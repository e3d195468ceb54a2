// Mutated manifests through the text search and version reading: nothing may crash or read
// out of bounds, and values never grow beyond their input.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "update/manifest.h"
#include "update/update_types.h"

namespace {

// Runs 20000 seeded random mutations of one sample manifest through the string and boolean
// lookups, the manifest parser and version reading. Each round asserts that no string value is
// longer than its input, that a version always has at least three numbers, and that its comparison
// with the current version is -1, 0 or 1. The sample holds escapes, a pre-release suffix and a
// boolean, so edits land on those paths.
constexpr char kSample[] = R"({"latest_version": "v1.0.6-rc1", "release_notes": "a\nb \"q\" \\",)"
                           R"( "download_url": "https://h/p.bin", "sha256": "ab", )"
                           R"("is_full_package": true})";

// Applies 1 to 6 edits, each an insertion of a tricky piece, an erase of up to 7 bytes, or a
// truncation. The pieces include bytes that are not valid UTF-8 on their own.
std::string mutate(std::string text, std::mt19937& rng) {
    static const char* const kPieces[] = {"\"",   "\\",   ":",   "true", "\"latest_version\"",
                                          "\\\"", "\\\\", "-",   ".",    "v",
                                          "\n",   "\xc3", "\xff"};
    const int edits = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < edits; ++i) {
        // The position ranges over 0..size inclusive, so an insertion can append and an erase at
        // the end removes nothing.
        const std::size_t at = text.empty() ? 0 : rng() % (text.size() + 1);
        switch (rng() % 3) {
            case 0:
                text.insert(at, kPieces[rng() % std::size(kPieces)]);
                break;
            case 1:
                text.erase(at, rng() % 8);
                break;
            default:
                text.resize(at);  // cut short, as a broken transfer would
                break;
        }
    }
    return text;
}

TEST(ManifestFuzz, MutatedManifestsAreReadSafely) {
    // A fixed seed makes every failing text reproducible, and ASSERT stops at the first failure
    // with that text printed.
    std::mt19937 rng(20261216);
    for (int round = 0; round < 20000; ++round) {
        const std::string text = mutate(kSample, rng);
        for (const char* key : {"latest_version", "release_notes", "download_url", "sha256"}) {
            const std::wstring value = jsonStringValue(text, key);
            ASSERT_LE(value.size(), text.size()) << text;
        }
        (void)jsonBoolValue(text, "is_full_package");
        const UpdateInfo info = parseUpdateManifest(text);
        // Even empty or garbage text yields at least three numbers, so comparisons always have
        // components to work with.
        ASSERT_GE(parseVersionNumbers(info.latestVersion).size(), 3u);
        const int order = compareVersions(info.latestVersion, currentAppVersion());
        ASSERT_TRUE(order >= -1 && order <= 1);
    }
}

}  // namespace
