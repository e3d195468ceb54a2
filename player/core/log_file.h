#pragma once
// One log file of this run: created mode 0600 (an older, looser one is
// tightened), appended to, and capped. Past the cap one last line says so and
// further text is dropped; a file removed meanwhile is made again. Not
// thread-safe: each owner keeps its own lock.

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::uint64_t kMaxLogFileBytes = 16ull << 20;  // 16 MiB per file

class CappedLogFile {
public:
    CappedLogFile(std::string path, std::uint64_t capBytes = kMaxLogFileBytes);
    ~CappedLogFile();
    CappedLogFile(const CappedLogFile&) = delete;
    CappedLogFile& operator=(const CappedLogFile&) = delete;

    // Opens on first use and, after a failed open, again on each later line;
    // false while the file cannot be written and once it is full.
    bool append(std::string_view text);

private:
    std::string m_path;
    std::uint64_t m_capBytes;
    std::uint64_t m_size = 0;
    int m_fd = -1;
    bool m_full = false;
};
