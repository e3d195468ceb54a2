#pragma once
// Private user folders and registry for the playlist tests, a clean vault per
// test, and small helpers to make media files and read what the store reported.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "playlist/playlist_item.h"

namespace playlist_test {

// Empties the vault folder and deletes the order value.
void resetVault();
// A fresh folder below the test root.
std::filesystem::path scratchFolder(const std::string& name);
// Writes a small file (its content does not matter for the queue).
void touch(const std::filesystem::path& path);
std::wstring wide(const std::filesystem::path& path);

// Collects every message a store or panel reports.
struct Messages {
    std::vector<std::wstring> texts;
    std::function<void(const std::wstring&)> callback() {
        return [this](const std::wstring& text) { texts.push_back(text); };
    }
};

class VaultTest : public testing::Test {
protected:
    void SetUp() override { resetVault(); }
};

}  // namespace playlist_test
