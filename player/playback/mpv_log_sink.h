#pragma once
// libmpv's log, written by us instead of by libmpv: every line passes through
// the same redaction as the debug log, into a private (0600), size-capped file
// in the logs folder. Fed from the event thread only.

#include <memory>
#include <string>
#include <string_view>

class CappedLogFile;

class MpvLogSink {
public:
    explicit MpvLogSink(std::string path);
    ~MpvLogSink();

    // The level libmpv is asked for: what its own log file held.
    static constexpr const char* kLevel = "v";

    // One log message (prefix "cplayer", level "v", text ending with its line break).
    void write(std::string_view prefix, std::string_view level, std::string_view text);
    // "[   1.234][v][cplayer] text\n", redacted; secondsSinceStart is the time column.
    static std::string formatLine(double secondsSinceStart, std::string_view prefix,
                                  std::string_view level, std::string_view text);

private:
    std::unique_ptr<CappedLogFile> m_file;
    double m_startSec;
};
