/*
 * Table-driven checks of the manifest helpers. They cover version comparison against the player's
 * version, version number parsing, JSON string lookup with its unescaping rules, the bare-word
 * boolean, reading every manifest field, deriving a package file name from a URL, validating a
 * SHA-256 digest, and choosing update endpoints.
 */
#include "update/manifest.h"

#include <gtest/gtest.h>

#include "update/update_checker.h"
#include "update/update_types.h"

namespace {

TEST(UpdateVersion, ComparesWithThePlayersVersion) {
    // Every expected result below assumes 1.0.5 as the current version, so a version bump fails
    // here first.
    ASSERT_EQ(currentAppVersion(), L"1.0.5");
    struct Case {
        const wchar_t* manifest;
        int expected;  // compareVersions(manifest, current)
    };
    const Case cases[] = {
        {L"V1.0.6", 1},  {L"1.0.5.1", 1},        {L"1.1", 1},
        {L"1..6", 1},  // 1..6 is 1.6.0
        {L"1.0.5", 0},   {L"1.0.5-rc1", 0},      {L"v1.0.5", 0},
        {L"1.0.5.0", 0}, {L"1.0.4.9", -1},       {L"abc", -1},
        {L"", -1},       {L"0.9", -1},           {L"2", 1},
        {L"1.0.10", 1},  {L"99999999999.0", -1},  // out of range reads 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(compareVersions(c.manifest, currentAppVersion()), c.expected) << c.manifest;
}

TEST(UpdateVersion, ParsesNumbersLikeTheManifestWritesThem) {
    struct Case {
        const wchar_t* text;
        std::vector<int> numbers;
    };
    // Each component reads its leading digits, as "12abc" giving 12 and "x9" giving 0. The result
    // is padded to three numbers, but longer lists stay whole. Only one leading v or V is skipped,
    // so "vV1" reads nothing.
    const Case cases[] = {
        {L"1..6", {1, 6, 0}},     {L"v2.3-beta.4", {2, 3, 0}},
        {L" 7.+8.x9", {7, 8, 0}}, {L"1.2.3.4.5", {1, 2, 3, 4, 5}},
        {L"12abc.3", {12, 3, 0}}, {L"vV1", {0, 0, 0}},
        {L"", {0, 0, 0}},         {L"-1.2", {0, 0, 0}},  // cut at the first '-'
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseVersionNumbers(c.text), c.numbers) << c.text;
}

TEST(UpdateManifest, StringValuesAreUnescapedAndEndAtTheirOwnQuote) {
    struct Case {
        const char* json;
        const char* key;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {R"({"release_notes": "a\nb \"c\" d\te"})", "release_notes", L"a\nb \"c\" d\\te"},
        {R"({"k":"x\r\ny"})", "k", L"x\ny"},
        // An escaped backslash before the closing quote does not hide it.
        {R"({"k": "C:\\", "next": "n"})", "k", L"C:\\"},
        {R"({"k": "a\\\"b"})", "k", L"a\\\"b"},
        {R"({"k": "unterminated)", "k", L"unterminated"},
        {R"({"k": 5, "m": "x"})", "k", L"m"},     // the next string literal after the colon
        {R"({"k": "\u00e9"})", "k", L"\\u00e9"},  // no Unicode escapes
        {"{\"k\": \"caf\xc3\xa9\"}", "k", L"caf\u00e9"},
        {R"({"kk": "no"})", "k", L""},
        {R"({"k")", "k", L""},
        {R"({"k": 1})", "k", L""},
        {R"({"n": {"k": "first"}, "k": "second"})", "k", L"first"},  // first occurrence wins
    };
    for (const Case& c : cases)
        EXPECT_EQ(jsonStringValue(c.json, c.key), c.expected) << c.json;
}

TEST(UpdateManifest, BooleanIsTheBareWordTrue) {
    struct Case {
        const char* json;
        bool expected;
    };
    // Whitespace including \r\n\t may precede the value, but only lowercase "true" counts. Case,
    // numbers, a quoted string and truncation all read false.
    const Case cases[] = {
        {R"({"is_full_package": true})", true},
        {"{\"is_full_package\":\r\n\ttrue}", true},
        {R"({"is_full_package":true,})", true},
        {R"({"is_full_package": TRUE})", false},
        {R"({"is_full_package": 1})", false},
        {R"({"is_full_package": "true"})", false},
        {R"({"is_full_package": false})", false},
        {R"({"is_full_package": tru)", false},
        {R"({"other": true})", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(jsonBoolValue(c.json, "is_full_package"), c.expected) << c.json;
}

TEST(UpdateManifest, ReadsEveryField) {
    const char* json = R"({
        "latest_version": "1.2.0", "release_date": "2026-12-01",
        "release_notes": "Faster\nstart", "download_url": "https://h/p/Kirun.bin",
        "fallback_download_url": "https://m/p/Kirun.bin",
        "sha256": "ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789",
        "is_full_package": false })";
    // Parsing only reads fields, so updateAvailable stays false until a check compares versions.
    const UpdateInfo info = parseUpdateManifest(json);
    EXPECT_EQ(info.latestVersion, L"1.2.0");
    EXPECT_EQ(info.releaseDate, L"2026-12-01");
    EXPECT_EQ(info.releaseNotes, L"Faster\nstart");
    EXPECT_EQ(info.downloadUrl, L"https://h/p/Kirun.bin");
    EXPECT_EQ(info.fallbackDownloadUrl, L"https://m/p/Kirun.bin");
    EXPECT_EQ(info.sha256, "ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789");
    EXPECT_FALSE(info.isFullPackage);
    EXPECT_FALSE(info.updateAvailable);  // the check decides that
}

TEST(UpdatePackage, FileNameComesFromTheUrlAndStaysInItsFolder) {
    struct Case {
        const wchar_t* url;
        std::optional<std::wstring> name;
    };
    // The name is the text after the last '/' or '\\'. An empty name falls back to a default
    // package name. "." and "..", or a name with a control character, give no name at all.
    const Case cases[] = {
        {L"https://h/dl/Kirun-1.2.bin", L"Kirun-1.2.bin"},
        {L"https://h/dl/", L"KirunUpdate_Package.exe"},
        {L"no-slash-at-all", L"KirunUpdate_Package.exe"},
        {L"https://h/dl\\KirunSetup.exe", L"KirunSetup.exe"},
        {L"https://h/dl\\", L"KirunUpdate_Package.exe"},
        {L"https://h/dl/..", std::nullopt},
        {L"https://h/dl/.", std::nullopt},
        {L"https://h/dl/a\nb", std::nullopt},
        {L"https://h/dl/..hidden", L"..hidden"},  // a plain name, if an odd one
    };
    for (const Case& c : cases)
        EXPECT_EQ(packageFileName(c.url), c.name) << c.url;
}

TEST(UpdatePackage, DigestMustBeSixtyFourHexDigits) {
    // Digits of either case are accepted, but only at exactly 64 characters.
    EXPECT_TRUE(isSha256Hex(std::string(64, 'a')));
    EXPECT_TRUE(isSha256Hex("0123456789ABCDEFabcdef0123456789ABCDEFabcdef0123456789abcdef0123"));
    EXPECT_FALSE(isSha256Hex(""));
    EXPECT_FALSE(isSha256Hex(std::string(63, 'a')));
    EXPECT_FALSE(isSha256Hex(std::string(65, 'a')));
    EXPECT_FALSE(isSha256Hex(std::string(63, 'a') + "g"));
}

TEST(UpdateEndpoints, DefaultsAreTheHostsTwoManifestUrls) {
    // Each host yields two manifest URLs, tried in this order.
    EXPECT_EQ(defaultUpdateEndpoints(L"updates.example"),
              (std::vector<std::wstring>{L"https://updates.example/version.json",
                                         L"https://updates.example/latest/version.json"}));
    UpdateChecker checker(defaultUpdateEndpoints(L"h"));
    // A non-empty override replaces the whole endpoint list rather than adding to it.
    checker.endpointOverride = L"https://127.0.0.1:9/v.json";
    EXPECT_EQ(checker.endpoints(), std::vector<std::wstring>{L"https://127.0.0.1:9/v.json"});
}

}  // namespace
