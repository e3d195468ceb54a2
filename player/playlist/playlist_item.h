#pragma once
// The entries of the play queue and of saved playlists, and the free rules
// that decide which files are videos and how items are made, labelled and
// compared. Paths are POSIX; their keys compare case-sensitively.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One queue or saved-playlist entry. The reserved texts, alternatePath and
// labelOverride are never filled here but are carried through every copy,
// load and save unchanged.
struct PlaylistItem {
    std::wstring id;  // 36-character id, the key of an item while it is queued
    std::wstring title;
    bool isStream = false;
    std::wstring path;
    std::wstring alternatePath;
    std::wstring reservedText1;
    std::wstring labelOverride;
    std::wstring reservedText2;
    std::wstring reservedText3;
    std::wstring reservedText4;
    int32_t width = 0;  // 0: not yet known
    int32_t height = 0;
    double fps = 0;
    std::wstring reservedText5;
    std::wstring reservedText6;

    // "1080p 24Fps", "720p", or labelOverride / "STREAM" / "FILE" without a height.
    std::wstring displayLabel() const;
    bool operator==(const PlaylistItem&) const = default;
};

struct SavedPlaylist {
    std::wstring id;  // also the base name of its vault file
    std::wstring name;
    int64_t createdAt = 0;  // seconds since 1970-01-01 UTC
    std::vector<PlaylistItem> items;
    bool operator==(const SavedPlaylist&) const = default;
};

// A new random id in the form XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX (upper-case
// hex); nullopt, logged, when the random source fails.
std::optional<std::wstring> generateUuidString();
// True for exactly the 36-character id form (hex digits either case, four hyphens).
bool isPlaylistId(std::wstring_view text);

// Comparison key of a file path: absolute, dot segments and the existing part's
// links resolved; the path itself when that fails. Case is kept.
std::wstring pathKey(const std::wstring& path);
// An item of the file at `path` with a new id; nullopt when no id can be made.
std::optional<PlaylistItem> makePlaylistItem(const std::wstring& path);

// The current local date and time as "YYYY-MM-DD hh:mm:ss".
std::wstring localTimeText();
