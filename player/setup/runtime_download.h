#pragma once
// The download phase of the runtime setup: the wanted members out of the
// runtime wheel (a ZIP archive) by byte ranges, each streamed through the
// inflate decoder into a temporary file beside its destination, checked
// against the directory's CRC-32 and size and against the pinned SHA-256 of
// that member, then moved into place.

#include <atomic>
#include <functional>
#include <map>
#include <string>

#include "setup/runtime_check.h"

namespace setup {

class RangeSource;

inline constexpr char kWheelPath[] =
    "/tensorrt-cu12-libs/tensorrt_cu12_libs-10.16.1.11-py3-none-manylinux_2_28_x86_64.whl";
inline constexpr char kWheelMemberPrefix[] = "tensorrt_libs/";
inline constexpr char kBootstrapUserAgent[] = "KirunVelvoPlayer-Bootstrap/1.0";

// Member name -> SHA-256 in lower-case hex. A member without a pin is refused.
using MemberPins = std::map<std::string, std::string>;
// The pins of the fixed wheel version above.
const MemberPins& pinnedWheelMembers();
// Pins from a file of "name hex" lines (a test wheel's own); empty when unreadable.
MemberPins loadMemberPins(const std::filesystem::path& file);

struct DownloadJob {
    const BootstrapPlan* plan = nullptr;
    std::wstring hostName;  // shown while connecting
    const MemberPins* pins = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    // Percent and text, from the worker thread.
    std::function<void(int, const std::wstring&)> progress;
};

// True when every missing file is in place; the runtime folder is then set to
// the install folder. errorText receives the user-facing failure.
[[nodiscard]] bool downloadRuntimeFiles(RangeSource& source, const DownloadJob& job,
                                        std::wstring& errorText);

}  // namespace setup
