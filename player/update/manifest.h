#pragma once
// Reading the version manifest by plain text search (it is small and flat), and comparing
// versions. `json` is the body as received (UTF-8); `key` is a key name without quotes.
// The first occurrence of a quoted key wins, wherever it stands.

#include <string>
#include <string_view>
#include <vector>

// The string after the key's colon, unescaped: \n gives a line feed, \r nothing, \" a quote,
// \\ a backslash; any other backslash stays as it is. An escaped backslash does not hide
// the closing quote. "" when the key or a string after it is missing.
std::wstring jsonStringValue(std::string_view json, std::string_view key);
// True exactly when the key's colon is followed (after white space) by the word true.
bool jsonBoolValue(std::string_view json, std::string_view key);

// "v1.2.3-beta" -> {1, 2, 3}: one leading v or V dropped, cut at the first '-', split at
// '.', empty parts skipped, each part's leading number (0 when none or out of range),
// padded with zeros to three numbers.
std::vector<int> parseVersionNumbers(std::wstring_view text);
// 1 when a is newer than b, -1 when older, 0 when equal (missing numbers count as 0).
int compareVersions(std::wstring_view a, std::wstring_view b);
// The player's version without any '-' suffix.
std::wstring currentAppVersion();

// The UpdateInfo fields from a manifest body.
struct UpdateInfo;
UpdateInfo parseUpdateManifest(std::string_view json);
