#pragma once
// Facts about this machine for the diagnostics report: /etc/os-release, uname, /proc and
// the screens. The parsers are separate so that their results can be checked on given text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct OsRelease {
    std::string name;     // PRETTY_NAME, else NAME, else "Linux"
    std::string version;  // VERSION_ID; may be empty
};

struct MemoryStatus {
    uint64_t totalBytes = 0;
    uint64_t availableBytes = 0;
    unsigned loadPercent = 0;  // share of memory in use, 0..100
};

struct DisplayFacts {
    std::string device;  // what draws: the GL renderer when known, else the screen's name
    bool primary = false;
    bool modeKnown = false;
    int width = 0, height = 0;  // pixels
    int refreshHz = 0;
};

struct SystemFacts {
    std::optional<OsRelease> os;  // nullopt when os-release cannot be read
    std::string kernelRelease;    // uname -r; empty when unknown
    unsigned logicalCores = 0;
    std::optional<MemoryStatus> memory;  // nullopt when /proc/meminfo cannot be read
    std::vector<DisplayFacts> displays;  // in the screens' order
};

// os-release text (KEY=value lines, values optionally quoted); nullopt when it names nothing.
std::optional<OsRelease> parseOsRelease(std::string_view text);
// /proc/meminfo text; nullopt without MemTotal and MemAvailable.
std::optional<MemoryStatus> parseMemInfo(std::string_view text);

// This machine's facts. Screens come from the GUI application when one exists; the GL
// renderer from the context current on the calling thread, when there is one.
SystemFacts collectSystemFacts();

}  // namespace platform
