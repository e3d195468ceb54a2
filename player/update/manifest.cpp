/*
 * Pulls single fields out of the update manifest by searching its text for quoted keys instead of
 * parsing JSON, and turns version strings into number lists for ordering. jsonStringValue and
 * jsonBoolValue both start at findQuotedKey and then scan forward to the colon and the value;
 * parseUpdateManifest calls them once per field. parseVersionNumbers reads each dot-separated part
 * with leadingNumber, and compareVersions walks two such lists. No state is kept between calls.
 */
#include "update/manifest.h"

#include <algorithm>
#include <climits>

#include "core/text_utils.h"
#include "core/version.h"
#include "platform/text.h"
#include "update/update_types.h"

namespace {

// Just past the quoted key's first occurrence, or npos.
std::size_t findQuotedKey(std::string_view json, std::string_view key) {
    // The quotes are part of the pattern, so the key "version" does not match inside
    // "latest_version": there the character before version is an underscore, not a quote.
    std::string quoted = "\"";
    quoted += key;
    quoted += '"';
    const std::size_t at = json.find(quoted);
    return at == std::string_view::npos ? at : at + quoted.size();
}

// The number a part starts with, as strtol would read it; 0 when none or out of range.
int leadingNumber(std::wstring_view part) {
    // Reads optional white space, one sign and the digits after it, ignoring whatever follows: "
    // 12rc" gives 12, "-3" gives -3, and "x1" or "+" give 0.
    std::size_t i = 0;
    while (i < part.size() && platform::isWideSpace(part[i]))
        ++i;
    bool negative = false;
    if (i < part.size() && (part[i] == L'+' || part[i] == L'-')) {
        negative = part[i] == L'-';
        ++i;
    }
    long long value = 0;
    bool any = false;
    for (; i < part.size() && part[i] >= L'0' && part[i] <= L'9'; ++i) {
        value = value * 10 + (part[i] - L'0');
        any = true;
        // Stopping once the magnitude passes INT_MAX + 1 keeps value far from long long overflow
        // while still letting "-2147483648" through as INT_MIN; "2147483648" fails the range test
        // below and gives 0.
        if (value > static_cast<long long>(INT_MAX) + 1)
            return 0;
    }
    if (!any)
        return 0;
    if (negative)
        value = -value;
    if (value > INT_MAX || value < INT_MIN)
        return 0;
    return static_cast<int>(value);
}

}  // namespace

std::wstring jsonStringValue(std::string_view json, std::string_view key) {
    const std::size_t afterKey = findQuotedKey(json, key);
    if (afterKey == std::string_view::npos || afterKey >= json.size())
        return {};
    const std::size_t colon = json.find(':', afterKey);
    if (colon == std::string_view::npos)
        return {};
    const std::size_t open = json.find('"', colon);
    if (open == std::string_view::npos)
        return {};
    // The closing quote is the first one not escaped; a backslash escapes exactly one
    // character, so "C:\\" ends at its quote.
    std::size_t end = open + 1;
    // Each backslash skips itself and the character after it, so in a\"b the escaped quote is
    // passed over. A trailing backslash can push end one past the text, which the clamp below
    // undoes, and with no closing quote the value runs to the end of the body.
    while (end < json.size() && json[end] != '"')
        end += json[end] == '\\' ? 2 : 1;
    if (end > json.size())
        end = json.size();
    const std::string_view raw = json.substr(open + 1, end - open - 1);

    std::string value;
    value.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // A backslash that is the value's last character is copied as it is, since nothing follows
        // it to read.
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            value += raw[i];
            continue;
        }
        switch (raw[i + 1]) {
            case 'n':
                value += '\n';
                ++i;
                break;
            case 'r':
                ++i;
                break;
            case '"':
                value += '"';
                ++i;
                break;
            case '\\':
                value += '\\';
                ++i;
                break;
            default:
                value += '\\';  // kept; the next character is read as it is
                break;
        }
    }
    return utf8ToWide(value);
}

bool jsonBoolValue(std::string_view json, std::string_view key) {
    const std::size_t afterKey = findQuotedKey(json, key);
    if (afterKey == std::string_view::npos)
        return false;
    std::size_t i = json.find(':', afterKey);
    if (i == std::string_view::npos)
        return false;
    ++i;
    while (i < json.size() &&
           (json[i] == ' ' || json[i] == '\t' || json[i] == '\r' || json[i] == '\n'))
        ++i;
    return json.substr(i, 4) == "true";
}

std::vector<int> parseVersionNumbers(std::wstring_view text) {
    // Example: "V2..5x-beta" loses the V and the suffix, leaving "2..5x"; the parts read as 2,
    // then an empty part that is skipped, then 5 from "5x", and padding gives {2, 5, 0}.
    if (!text.empty() && (text.front() == L'v' || text.front() == L'V'))
        text.remove_prefix(1);
    if (const std::size_t dash = text.find(L'-'); dash != std::wstring_view::npos)
        text = text.substr(0, dash);
    std::vector<int> numbers;
    while (!text.empty()) {
        const std::size_t dot = text.find(L'.');
        const std::wstring_view part = text.substr(0, dot);
        if (!part.empty())
            numbers.push_back(leadingNumber(part));
        if (dot == std::wstring_view::npos)
            break;
        text.remove_prefix(dot + 1);
    }
    while (numbers.size() < 3)
        numbers.push_back(0);
    return numbers;
}

int compareVersions(std::wstring_view a, std::wstring_view b) {
    const std::vector<int> x = parseVersionNumbers(a);
    const std::vector<int> y = parseVersionNumbers(b);
    for (std::size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
        const int p = i < x.size() ? x[i] : 0;
        const int q = i < y.size() ? y[i] : 0;
        if (p != q)
            return p > q ? 1 : -1;
    }
    return 0;
}

std::wstring currentAppVersion() {
    const std::wstring_view version = kAppVersion;
    return std::wstring(version.substr(0, version.find(L'-')));
}

UpdateInfo parseUpdateManifest(std::string_view json) {
    UpdateInfo info;
    info.latestVersion = jsonStringValue(json, "latest_version");
    info.releaseDate = jsonStringValue(json, "release_date");
    info.releaseNotes = jsonStringValue(json, "release_notes");
    info.downloadUrl = jsonStringValue(json, "download_url");
    info.fallbackDownloadUrl = jsonStringValue(json, "fallback_download_url");
    // The digest stays a narrow string; the download compares it, lowercased, with the hex of the
    // package's hash.
    info.sha256 = wideToUtf8(jsonStringValue(json, "sha256"));
    info.isFullPackage = jsonBoolValue(json, "is_full_package");
    return info;
}
