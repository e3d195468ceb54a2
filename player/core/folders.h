#pragma once
// Where the player's files go. Paths use '/' and carry no trailing separator.

#include <filesystem>
#include <string>
#include <string_view>

// The per-user data folder (<XDG data>/com.kirun.velvoplayer), created; moves the older
// "com.kirun.player" folder into it. Falls back to a private per-user temporary folder.
// Touches the file system on every call; never fails.
std::wstring appDataDirectory();
// The folder of the running executable; "" when unknown.
std::wstring exeDirectory();
// The logs folder of this run, decided at the first call.
const std::wstring& logsDirectory();
// The program folder's logs folder maps to a per-user one here, so an installed
// copy owned by root still logs and users never share a folder:
// <XDG state>/com.kirun.velvoplayer/logs, else <appDataDirectory>/logs; made
// mode 0700 (tightened when ours and looser).
std::wstring resolveLogsDirectory();

// Conversions between interface text and file-system paths (UTF-8 on disk).
std::filesystem::path pathFromWide(std::wstring_view path);
std::wstring wideFromPath(const std::filesystem::path& path);

// The video files the player opens from folders, queues and drops:
// ".mp4", ".mkv", ".webm", ".mov", ".m4v", ".avi", ".ts", ".mts", ".m2ts", ".wmv", ".flv".
bool isSupportedVideoExtension(std::wstring_view ext);  // any case, dot optional
// By the last path component's extension; ".mp4" alone has none.
bool isVideoFile(std::wstring_view path);
