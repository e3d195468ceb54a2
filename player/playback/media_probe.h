#pragma once
// Size and frame rate of a media file without playing it, on a short-lived libmpv instance.

#include <string>

// True when a video height above 0 was read; width, height and fps hold what was found
// (0 when nothing; fps 0 when outside 1..240). Waits at most 1.5 s for the load.
bool probeMedia(const std::wstring& path, int& width, int& height, double& fps);
