#pragma once
// Clock, process and well-known folders.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace platform {

// Monotonic clock in seconds; only differences are meaningful.
double monotonicClockSeconds();

struct LocalTime {
    int year, month, day, hour, minute, second, millisecond;
};
LocalTime localTimeNow();

uint32_t currentProcessId();

// Full path of the running executable (/proc/self/exe); nullopt when unknown.
std::optional<std::filesystem::path> executablePath();

// $XDG_DATA_HOME or ~/.local/share: stands in for the local application data folder.
std::optional<std::filesystem::path> localAppDataFolder();
// $XDG_STATE_HOME or ~/.local/state: per-user state such as logs.
std::optional<std::filesystem::path> stateFolder();
// $XDG_CONFIG_HOME or ~/.config.
std::optional<std::filesystem::path> configFolder();
// The XDG Pictures folder (user-dirs.dirs), else ~/Pictures.
std::optional<std::filesystem::path> picturesFolder();
// A private per-user temporary folder (mode 0700) below $TMPDIR or /tmp,
// created on demand; never the shared temporary folder itself. Empty when no
// such folder can be made.
std::filesystem::path privateTempFolder();

}  // namespace platform
