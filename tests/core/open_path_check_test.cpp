/*
 * Tests classifyOpenPath and absoluteOpenPath. classifyOpenPath follows symlinks and sorts a path
 * into regular file, folder, missing, or another kind such as a FIFO or device. absoluteOpenPath
 * prefixes a relative name with the current folder and keeps the exact bytes of names that are not
 * UTF-8.
 */
#include "core/open_path_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core_test_support.h"
#include "platform/text.h"

namespace {

namespace fs = std::filesystem;

TEST(OpenPathCheck, KindsFromStatusAlone) {
    core_test::ScratchFolder folder;
    const fs::path root = folder.path();
    std::ofstream(root / "film.mkv") << "x";
    fs::create_directories(root / "videos");
    ASSERT_EQ(::mkfifo((root / "pipe.mkv").c_str(), 0600), 0);
    fs::create_symlink(root / "film.mkv", root / "link.mkv");
    // A link whose target is missing is reported as missing, so links are followed rather than
    // classified themselves.
    fs::create_symlink(root / "gone.mkv", root / "broken.mkv");
    fs::create_directory_symlink(root / "videos", root / "videos-link");
    const struct {
        fs::path path;
        OpenPathKind expected;
    } cases[] = {
        {root / "film.mkv", OpenPathKind::RegularFile},
        {root / "link.mkv", OpenPathKind::RegularFile},
        {root / "videos", OpenPathKind::Folder},
        {root / "videos-link", OpenPathKind::Folder},
        {root / "missing.mkv", OpenPathKind::Missing},
        {root / "broken.mkv", OpenPathKind::Missing},
        {"", OpenPathKind::Missing},
        {root / "pipe.mkv", OpenPathKind::NotRegularFile},  // classified without blocking
        {"/dev/null", OpenPathKind::NotRegularFile},
    };
    // The path is streamed into the failure message so a mismatch names the case.
    for (const auto& c : cases)
        EXPECT_EQ(classifyOpenPath(c.path.wstring()), c.expected) << c.path;
}

// Names that are not UTF-8, as a command line gives them, are found; relative paths
// are made whole against the current folder.
TEST(OpenPathCheck, ExactNamesAndAbsolutePaths) {
    core_test::ScratchFolder folder;
    const fs::path root = folder.path();
    // Both names are invalid UTF-8, so only the exact-byte decoding can find them.
    for (const std::string name : {"caf\xE9.mp4", "\xBE\xC8\xB3\xE7.mkv"}) {
        std::ofstream(root / name) << "x";
        const std::wstring given = platform::decodeFileName((root / name).string());
        EXPECT_EQ(classifyOpenPath(given), OpenPathKind::RegularFile) << name;
        EXPECT_EQ(classifyOpenPath(platform::decodeUtf8Lenient((root / name).string())),
                  OpenPathKind::Missing);  // the lossy form names another file
    }
    const fs::path before = fs::current_path();
    // The current folder is process-wide, so it is put back right after the relative-path checks.
    fs::current_path(root);
    const std::wstring relative = platform::decodeFileName("media/caf\xE9.mp4");
    EXPECT_EQ(platform::encodeFileName(absoluteOpenPath(relative)),
              (fs::current_path() / "media" / "caf\xE9.mp4").string());
    // A leading "./" is kept as given, not collapsed.
    EXPECT_EQ(absoluteOpenPath(L"./a.mp4"), (fs::current_path() / "." / "a.mp4").wstring());
    fs::current_path(before);
    // Absolute paths and the empty path come back unchanged.
    EXPECT_EQ(absoluteOpenPath(L"/srv/a.mp4"), L"/srv/a.mp4");
    EXPECT_EQ(absoluteOpenPath(L""), L"");
}

}  // namespace
