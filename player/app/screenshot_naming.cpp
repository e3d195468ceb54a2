/*
 * Decides where a screenshot is saved and under what name. screenshotGeometry fits the source's
 * aspect into the client area to give the JPEG's size and offset. screenshotFileName joins the
 * video stem, the rounded position, that size and the enhancement labels. uniqueScreenshotPath
 * places that name in screenshotFolder's folder, adding "_(n)" until a path is free.
 */
#include "app/screenshot_naming.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

#include "core/folders.h"
#include "core/text_utils.h"

namespace fs = std::filesystem;

fs::path screenshotFolder(const std::optional<fs::path>& pictures) {
    std::error_code error;
    // On failure current_path gives an empty path, which leaves only a relative folder name.
    fs::path base = pictures ? *pictures : fs::current_path(error);
    return base / pathFromWide(kScreenshotFolderName);
}

ScreenshotGeometry screenshotGeometry(int clientWidth, int clientHeight, int sourceWidth,
                                      int sourceHeight) {
    const int cw = std::max(clientWidth, 64), ch = std::max(clientHeight, 64);
    const double aspect = static_cast<double>(std::max(sourceWidth, 1)) /
                          static_cast<double>(std::max(sourceHeight, 1));
    int fitW, fitH;
    // A source wider than the client fills the width, otherwise the height. Example: client
    // 1000x500, source 1920x1080: aspect 1.78 is not above 2.0, so the height is 500 and the width
    // is lround(888.9) = 889. That gives x0 = (1000 - 889) / 2 = 55 and y0 = 0.
    if (aspect > static_cast<double>(cw) / ch) {
        fitW = cw;
        fitH = std::max(static_cast<int>(std::lround(cw / aspect)), 64);
    } else {
        fitH = ch;
        fitW = std::max(static_cast<int>(std::lround(ch * aspect)), 64);
    }
    ScreenshotGeometry g;
    g.outWidth = std::min(cw, fitW);
    g.outHeight = std::min(ch, fitH);
    g.x0 = (cw - g.outWidth) / 2;
    g.y0 = (ch - g.outHeight) / 2;
    return g;
}

std::wstring screenshotVideoPart(std::wstring_view mediaPath) {
    std::wstring stem = wideFromPath(pathFromWide(mediaPath).stem());
    stem = sanitizeFileName(stem);
    if (stem.empty())
        return L"video";
    if (stem.size() > 56)
        stem = trimWhitespace(std::wstring_view(stem).substr(0, 56));
    return stem.empty() ? L"video" : stem;
}

std::wstring screenshotPositionPart(double timePosSec) {
    // NaN, infinities and anything rounding below one second give 0; 125.6 s rounds to 126 and
    // prints as 02m06s.
    long t = std::isfinite(timePosSec) ? std::lround(timePosSec) : 0;
    if (t < 1)
        t = 0;
    wchar_t buffer[48];
    std::swprintf(buffer, 48, L"%02ldm%02lds", t / 60, t % 60);
    return buffer;
}

namespace {

std::wstring safeLabel(std::wstring label, bool dropSpaces) {
    if (dropSpaces)
        label.erase(std::remove(label.begin(), label.end(), L' '), label.end());
    return sanitizeFileName(label);
}

}  // namespace

std::wstring screenshotFileName(std::wstring_view mediaPath, double timePosSec, int outWidth,
                                int outHeight, const ScreenshotLabels& labels) {
    std::wstring name = screenshotVideoPart(mediaPath);
    name += L"_" + screenshotPositionPart(timePosSec);
    name += L"_" + std::to_wstring(outWidth) + L"x" + std::to_wstring(outHeight);
    name += L"_VFI_" + safeLabel(labels.motion, true);
    name += L"_Clarity_" + safeLabel(labels.clarity, false);
    name += L"_Color_" + safeLabel(labels.color, false);
    if (labels.compare)
        name += L"_Compare";
    if (labels.playbackInfo)
        name += L"_HUD";
    return name + L".jpg";
}

std::optional<fs::path> uniqueScreenshotPath(const fs::path& folder, const std::wstring& name,
                                             const PathTaken& taken) {
    // The default check uses symlink_status, so a dangling link counts as taken. Any error other
    // than not-found counts as taken too.
    const PathTaken isTaken = taken ? taken : [](const fs::path& p) {
        std::error_code error;
        const auto status = fs::symlink_status(p, error);
        if (error)
            return error != std::errc::no_such_file_or_directory;
        return fs::exists(status);
    };
    fs::path candidate = folder / pathFromWide(name);
    if (!isTaken(candidate))
        return candidate;
    // Only a lowercase ".jpg" is stripped before numbering: "a.jpg" becomes "a_(2).jpg",
    // "a_(3).jpg" and so on up to 9999, after which nullopt is returned.
    const std::wstring base = name.size() >= 4 && name.compare(name.size() - 4, 4, L".jpg") == 0
                                  ? name.substr(0, name.size() - 4)
                                  : name;
    for (int n = 2; n < 10000; ++n) {
        candidate = folder / pathFromWide(base + L"_(" + std::to_wstring(n) + L").jpg");
        if (!isTaken(candidate))
            return candidate;
    }
    return std::nullopt;
}
