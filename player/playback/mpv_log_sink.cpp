/*
 * Turns libmpv log messages into timestamped, redacted lines and appends them to a size-capped
 * file. The constructor reads the monotonic clock once, so each line's time column counts seconds
 * since the sink was made. write measures that offset, formats through formatLine and ignores
 * whether the append succeeded.
 */
#include "playback/mpv_log_sink.h"

#include <cstdio>

#include "core/debug_log.h"
#include "core/log_file.h"
#include "platform/system.h"

MpvLogSink::MpvLogSink(std::string path)
    : m_file(std::make_unique<CappedLogFile>(std::move(path))),
      m_startSec(platform::monotonicClockSeconds()) {}

MpvLogSink::~MpvLogSink() = default;

std::string MpvLogSink::formatLine(double secondsSinceStart, std::string_view prefix,
                                   std::string_view level, std::string_view text) {
    // Every trailing CR and LF is stripped so the line ends with exactly the one "\n" added after
    // redaction, e.g. "text\r\n" becomes "text\n".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    char time[32];
    // The width of 8 pads short times, e.g. 1.234 gives "[   1.234]".
    std::snprintf(time, sizeof time, "[%8.3f]", secondsSinceStart);
    std::string line = std::string(time) + "[" + std::string(level) + "][" + std::string(prefix) +
                       "] " + std::string(text);
    // Paths and secrets go the same way as in our own log.
    return redactSensitiveText(line) + "\n";
}

void MpvLogSink::write(std::string_view prefix, std::string_view level, std::string_view text) {
    (void)m_file->append(
        formatLine(platform::monotonicClockSeconds() - m_startSec, prefix, level, text));
}
