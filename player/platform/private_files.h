#pragma once
// Folders and files that only the current user can reach, for data fetched from outside
// before it is checked (update packages).

#include <cstdint>
#include <filesystem>
#include <span>

namespace platform {

// Makes `folder` with mode 0700, or accepts an existing one when it is a real folder (not a
// link) owned by this user that nobody else may enter. The parent must exist. False otherwise.
[[nodiscard]] bool ensurePrivateFolder(const std::filesystem::path& folder);

// A file made afresh for writing: creation fails when anything (a file, a link) already
// has the name. Owner-only mode. The destructor closes it; it does not remove it.
class NewFile {
public:
    NewFile() = default;
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // `mode` is masked to the owner's bits.
    [[nodiscard]] bool create(const std::filesystem::path& path, unsigned mode = 0600);
    // All of `bytes`, or false.
    [[nodiscard]] bool write(std::span<const uint8_t> bytes);
    // Flushes to disk and closes; false when either failed.
    [[nodiscard]] bool close();
    bool isOpen() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

}  // namespace platform
