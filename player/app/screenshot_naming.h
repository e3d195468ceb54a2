#pragma once
// Where a screenshot goes and what it is called: the folder, the picture's
// size on the screen, and a file name that tells the video, the position, the
// size and the active enhancements, made unique with "_(n)".

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

inline constexpr wchar_t kScreenshotFolderName[] = L"kirun velvo player Screenshots";

// The Pictures folder joined with the screenshot folder's name; the current
// directory stands in when there is no Pictures folder.
std::filesystem::path screenshotFolder(const std::optional<std::filesystem::path>& pictures);

// The video's rectangle in the client area (pixels) as the screen shows it:
// the JPEG's size and where it starts. Client sizes are at least 64.
struct ScreenshotGeometry {
    int outWidth = 0, outHeight = 0;
    int x0 = 0, y0 = 0;
    bool operator==(const ScreenshotGeometry&) const = default;
};
ScreenshotGeometry screenshotGeometry(int clientWidth, int clientHeight, int sourceWidth,
                                      int sourceHeight);

struct ScreenshotLabels {
    std::wstring motion;   // motionTargetLabel
    std::wstring clarity;  // clarityPresetLabel
    std::wstring color;    // colorPresetLabel
    bool compare = false;
    bool playbackInfo = false;
};

// The video part: the path's stem made safe for a file name, "video" when
// empty, at most 56 characters.
std::wstring screenshotVideoPart(std::wstring_view mediaPath);
// "%02dm%02ds" of the position rounded to whole seconds (minutes unbounded).
std::wstring screenshotPositionPart(double timePosSec);
// The whole name with ".jpg". The labels are made safe for a file name too: a
// translation may hold '/' or ':'.
std::wstring screenshotFileName(std::wstring_view mediaPath, double timePosSec, int outWidth,
                                int outHeight, const ScreenshotLabels& labels);

// `name`, or with "_(n)" for n = 2, 3, ... the first that is not taken in
// `folder`. A name whose existence cannot be checked counts as taken, so an
// existing file is never chosen. nullopt when no free name was found.
using PathTaken = std::function<bool(const std::filesystem::path&)>;
std::optional<std::filesystem::path> uniqueScreenshotPath(const std::filesystem::path& folder,
                                                          const std::wstring& name,
                                                          const PathTaken& taken = {});
