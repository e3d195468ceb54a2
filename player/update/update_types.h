#pragma once
// The states of the update check and the package download, and the parsed manifest.

#include <cstdint>
#include <string>

enum class UpdateCheckState : int32_t {
    Idle = 0,      // no check since the program started
    Checking = 1,  // a check thread runs
    UpToDate = 2,  // the manifest's version is not newer than ours
    UpdateAvailable = 3,
    Failed = 4,  // the last check found no usable manifest
};

enum class UpdateDownloadState : int32_t {
    Idle = 0,
    Downloading = 1,
    Completed = 2,  // the package is on disk, checked against the manifest's digest
    Failed = 3,
};

// The manifest "version.json" as the check read it.
struct UpdateInfo {
    std::wstring latestVersion;        // "latest_version"
    std::wstring releaseDate;          // "release_date"
    std::wstring releaseNotes;         // "release_notes"
    std::wstring downloadUrl;          // "download_url"
    std::wstring fallbackDownloadUrl;  // "fallback_download_url"
    std::string sha256;                // "sha256": hexadecimal digest of the package, UTF-8
    bool isFullPackage = false;        // "is_full_package": the package is an installer
    bool updateAvailable = false;      // latestVersion is newer than ours
};
