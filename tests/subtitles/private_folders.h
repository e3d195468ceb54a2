#pragma once
// A private HOME, XDG folders and registry root for a whole test program, in
// English: settings and texts never touch the machine's real ones. Include in
// one file of a test program.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "player/platform/registry.h"

namespace {

class PrivateFolders : public testing::Environment {
public:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "subtitle-tests-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            const std::filesystem::path folder = m_root / name;
            std::filesystem::create_directories(folder);
            setenv(name, folder.c_str(), 1);
        }
        setenv("LANGUAGE", "en", 1);
        platform::registry::setRootFolder(m_root / "registry");
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    static std::filesystem::path m_root;
};
std::filesystem::path PrivateFolders::m_root;
[[maybe_unused]] testing::Environment* const kEnvironment =
    testing::AddGlobalTestEnvironment(new PrivateFolders);

}  // namespace
