// Screenshot names and sizes: the stem cut, the position, the size, the
// enhancement labels (made safe), the "_(n)" de-duplication and the folder.

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "app/screenshot_naming.h"
#include "core/folders.h"

namespace fs = std::filesystem;

namespace {

ScreenshotLabels defaults() {
    return {L"120fps", L"Balanced", L"Balanced", false, false};
}

TEST(ScreenshotNaming, ExampleName) {
    EXPECT_EQ(screenshotFileName(L"/videos/Trip.mkv", 83.4, 1280, 720, defaults()),
              L"Trip_01m23s_1280x720_VFI_120fps_Clarity_Balanced_Color_Balanced.jpg");
}

TEST(ScreenshotNaming, Position) {
    EXPECT_EQ(screenshotPositionPart(3725), L"62m05s");
    EXPECT_EQ(screenshotPositionPart(0.4), L"00m00s");
    EXPECT_EQ(screenshotPositionPart(-3), L"00m00s");
    EXPECT_EQ(screenshotPositionPart(59.6), L"01m00s");
    EXPECT_EQ(screenshotPositionPart(6000), L"100m00s");  // minutes are not limited
}

TEST(ScreenshotNaming, VideoPart) {
    const std::wstring seventy(70, L'a');
    EXPECT_EQ(screenshotVideoPart(L"/v/" + seventy + L".mp4"), std::wstring(56, L'a'));
    // The cut leaves no trailing space behind.
    const std::wstring spaced = std::wstring(55, L'b') + L"   tail";
    EXPECT_EQ(screenshotVideoPart(L"/v/" + spaced + L".mp4"), std::wstring(55, L'b'));
    // Only characters that become spaces: "video".
    EXPECT_EQ(screenshotVideoPart(L"/v/\t\u00A0\t.mkv"), L"video");
    EXPECT_EQ(screenshotVideoPart(L""), L"video");
    EXPECT_EQ(screenshotVideoPart(L"/v/a:b?c.mkv"), L"a_b_c");
}

TEST(ScreenshotNaming, LabelsAndSuffixes) {
    ScreenshotLabels labels = defaults();
    labels.motion = L"2\u00D7";
    labels.compare = true;
    labels.playbackInfo = true;
    EXPECT_EQ(screenshotFileName(L"/v/a.mp4", 1, 64, 64, labels),
              L"a_00m01s_64x64_VFI_2\u00D7_Clarity_Balanced_Color_Balanced_Compare_HUD.jpg");
    labels = defaults();
    labels.motion = L"Auto Max";
    EXPECT_NE(screenshotFileName(L"/v/a.mp4", 1, 64, 64, labels).find(L"_VFI_AutoMax_"),
              std::wstring::npos);
}

// A translated label with '/' or ':' must not make a sub-folder or a bad name.
TEST(ScreenshotNaming, LabelsAreSanitised) {
    ScreenshotLabels labels = defaults();
    labels.clarity = L"Aus/An";
    labels.color = L"Ton: warm";
    const std::wstring name = screenshotFileName(L"/v/a.mp4", 1, 64, 64, labels);
    EXPECT_EQ(name.find(L'/'), std::wstring::npos);
    EXPECT_EQ(name.find(L':'), std::wstring::npos);
    EXPECT_NE(name.find(L"_Clarity_Aus_An_Color_Ton_ warm"), std::wstring::npos);
}

TEST(ScreenshotNaming, GeometryFollowsTheScreen) {
    // Wide video in a 1280x720 client: full width, letterboxed.
    EXPECT_EQ(screenshotGeometry(1280, 720, 1920, 800), (ScreenshotGeometry{1280, 533, 0, 93}));
    // Same aspect: the whole client.
    EXPECT_EQ(screenshotGeometry(1280, 720, 1920, 1080), (ScreenshotGeometry{1280, 720, 0, 0}));
    // Tall video: full height, pillarboxed.
    EXPECT_EQ(screenshotGeometry(1280, 720, 1080, 1920), (ScreenshotGeometry{405, 720, 437, 0}));
    // Never below 64 in either direction.
    EXPECT_EQ(screenshotGeometry(20, 10, 4000, 10), (ScreenshotGeometry{64, 64, 0, 0}));
    EXPECT_EQ(screenshotGeometry(640, 480, 10000, 10), (ScreenshotGeometry{640, 64, 0, 208}));
}

TEST(ScreenshotNaming, DeduplicatesWithCounter) {
    const fs::path folder = fs::temp_directory_path() / "app_input_dedup";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::wstring name = L"shot.jpg";
    auto first = uniqueScreenshotPath(folder, name);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->filename(), "shot.jpg");
    std::ofstream(*first).put('x');
    auto second = uniqueScreenshotPath(folder, name);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->filename(), "shot_(2).jpg");
    fs::create_directory(*second);  // a folder of that name counts too
    auto third = uniqueScreenshotPath(folder, name);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->filename(), "shot_(3).jpg");
    fs::remove_all(folder);
}

// A name whose existence cannot be checked is not taken as free.
TEST(ScreenshotNaming, UncheckableNamesAreSkipped) {
    std::set<std::string> asked;
    auto result = uniqueScreenshotPath("/f", L"a.jpg", [&](const fs::path& p) {
        asked.insert(p.filename().string());
        return p.filename() != "a_(4).jpg";  // every other name is taken or unknown
    });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->filename(), "a_(4).jpg");
    EXPECT_FALSE(uniqueScreenshotPath("/f", L"a.jpg", [](const fs::path&) { return true; }));
    // The real check: a path below a file cannot be looked at, so it is not free.
    const fs::path file = fs::temp_directory_path() / "app_input_plain_file";
    std::ofstream(file).put('x');
    EXPECT_EQ(uniqueScreenshotPath(file, L"a.jpg"), std::nullopt);
    fs::remove(file);
}

TEST(ScreenshotNaming, Folder) {
    EXPECT_EQ(screenshotFolder(fs::path("/home/u/Pictures")),
              fs::path("/home/u/Pictures/kirun velvo player Screenshots"));
    EXPECT_EQ(screenshotFolder(std::nullopt),
              fs::current_path() / "kirun velvo player Screenshots");
}

}  // namespace
