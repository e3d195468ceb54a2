/*
 * Builds and checks playlist entries and their ids. Ids are 16 random bytes from the platform
 * source, shaped as a version-4 id and printed as upper-case hex in 8-4-4-4-12 groups;
 * isPlaylistId accepts that same layout in either case. makePlaylistItem depends on
 * generateUuidString and yields nothing when no random bytes could be had. Path keys use
 * weakly_canonical so that different spellings of one file compare equal.
 */
#include "playlist/playlist_item.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "core/debug_log.h"
#include "core/folders.h"
#include "core/text_utils.h"
#include "platform/crypto.h"

namespace {

bool isHexDigit(wchar_t c) {
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

}  // namespace

std::wstring PlaylistItem::displayLabel() const {
    // A known height takes precedence over labelOverride: height 1080 with fps 23.976 gives "1080p
    // 24Fps", and fps 0 gives just "1080p".
    if (height > 0) {
        std::wstring label = std::to_wstring(height) + L"p";
        if (fps > 1)
            label += L" " + std::to_wstring(std::lround(fps)) + L"Fps";
        return label;
    }
    if (!labelOverride.empty())
        return labelOverride;
    return isStream ? L"STREAM" : L"FILE";
}

std::optional<std::wstring> generateUuidString() {
    std::array<uint8_t, 16> bytes{};
    if (!platform::crypto::randomBytes(bytes)) {
        debugLog("[Playlist] the random source failed; no id was made");
        return std::nullopt;
    }
    // A version-4 id, as the system's own GUIDs are.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
    // The top two bits of byte 8 become 10, so its first printed hex digit is 8, 9, A or B.
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
    char text[40];
    std::snprintf(text, sizeof text,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                  bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    // 32 hex digits plus four hyphens make 36 characters; the buffer of 40 also holds the
    // terminating NUL.
    return std::wstring(text, text + 36);
}

bool isPlaylistId(std::wstring_view text) {
    if (text.size() != 36)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // Positions 8, 13, 18 and 23 are where the 8-4-4-4-12 groups printed by generateUuidString
        // meet.
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != L'-' : !isHexDigit(text[i]))
            return false;
    }
    return true;
}

std::wstring pathKey(const std::wstring& path) {
    std::error_code error;
    const std::filesystem::path canonical =
        std::filesystem::weakly_canonical(pathFromWide(path), error);
    // On failure the raw path is returned, so the key stays usable, but another spelling of the
    // same file will then not match it.
    if (error || canonical.empty())
        return path;
    return wideFromPath(canonical);
}

std::optional<PlaylistItem> makePlaylistItem(const std::wstring& path) {
    auto id = generateUuidString();
    if (!id)
        return std::nullopt;
    PlaylistItem item;
    item.id = std::move(*id);
    const std::filesystem::path name = pathFromWide(path).filename();
    // The stem drops only the last extension, so "movie.final.mkv" becomes "movie.final"; the
    // whole file name is used when the stem is empty.
    item.title = wideFromPath(name.stem());
    if (item.title.empty())
        item.title = wideFromPath(name);
    item.path = path;
    return item;
}

std::wstring localTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills a caller-owned tm; tm_year counts from 1900 and tm_mon from 0, hence the
    // corrections below.
    localtime_r(&now, &local);
    wchar_t text[32];
    std::swprintf(text, 32, L"%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}
