#pragma once
// Shared helpers of the core tests: a private scratch folder per test and registry access.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace core_test {

// A fresh folder below the test run's private root, removed again at destruction.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Points the registry store at a new empty folder for the life of the object.
class ScratchRegistry {
public:
    ScratchRegistry();
    ~ScratchRegistry();

private:
    ScratchFolder m_folder;
    std::filesystem::path m_previous;
};

// The run's private root (HOME, XDG folders and the registry point below it).
const std::filesystem::path& testRoot();

std::optional<uint32_t> settingDword(std::wstring_view name);
std::optional<std::wstring> settingString(std::wstring_view name);
bool settingExists(std::wstring_view name);
void writeFile(const std::filesystem::path& path, std::string_view bytes);
std::string readFile(const std::filesystem::path& path);

}  // namespace core_test
