#pragma once
// The per-run debug log and the scrubbing of secrets and local paths from log text.

#include <string>
#include <string_view>

// "YYYY-MM-DD_hh-mm-ss_<pid>", made at the first call and fixed for the process.
const std::wstring& logFileStamp();
// Keeps at most 19 files matching `pattern` ('*' and '?' wild cards) in `folder`, deleting
// the lowest names, so the file about to be made is the 20th.
void pruneOldLogFiles(const std::wstring& folder, const std::wstring& pattern);
// <logs>/kirun_debug_<stamp>.log; prunes the older debug logs first.
std::wstring debugLogFilePath();
// Appends "[hh:mm:ss.mmm] <scrubbed message>\n" to this run's log. Never fails visibly.
void debugLog(const std::string& message);

// Query secrets become "***"; local paths, the names of user files and every name in
// redactionNames() become hashed tokens.
std::string redactSensitiveText(const std::string& text);
// "?sig=abc" -> "?sig=***" for pot, token, sig, signature, key, auth, cookie, lsig, s (any case).
std::string redactQuerySecrets(const std::string& text);
// "[PATH:#xxxxxxxx.ext]": first 4 bytes of SHA-256 of the path, extension when <= 8 chars.
std::string hashedPathToken(const std::string& path);
// A media, subtitle, playlist or picture file's extension, without the dot, in any case.
bool isUserMediaExtension(std::string_view extension);
enum class RedactOutcome {
    Scrubbed,     // the file now holds scrubbed text (unchanged, rewritten or empty)
    Unreadable,   // it could not be opened or read whole
    TooLarge,     // above 50 MiB: left as it was
    WriteFailed,  // the scrubbed text could not be written back: the file may be cut short
};
// Scrubs one file (at most 50 MiB) in place; an unchanged file is not rewritten.
RedactOutcome redactLogFile(const std::wstring& path);
