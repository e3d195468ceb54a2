#include "core/open_path_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core_test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(OpenPathCheck, KindsFromStatusAlone) {
    core_test::ScratchFolder folder;
    const fs::path root = folder.path();
    std::ofstream(root / "film.mkv") << "x";
    fs::create_directories(root / "videos");
    ASSERT_EQ(::mkfifo((root / "pipe.mkv").c_str(), 0600), 0);
    fs::create_symlink(root / "film.mkv", root / "link.mkv");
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
    for (const auto& c : cases)
        EXPECT_EQ(classifyOpenPath(c.path.wstring()), c.expected) << c.path;
}

}  // namespace
