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
// <exe>/logs when it can be made a folder, else <appDataDirectory>/logs; created.
std::wstring resolveLogsDirectory();

// Conversions between interface text and file-system paths (UTF-8 on disk).
std::filesystem::path pathFromWide(std::wstring_view path);
std::wstring wideFromPath(const std::filesystem::path& path);
