#include "core/debug_log.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <span>
#include <system_error>
#include <vector>

#include "core/folders.h"
#include "core/log_file.h"
#include "core/text_utils.h"
#include "platform/crypto.h"
#include "platform/system.h"
#include "platform/text.h"

namespace fs = std::filesystem;

using platform::startsWithNoCase;

namespace {

constexpr std::size_t kMaxRedactedFileBytes = 52'428'800;  // 50 MiB
constexpr std::size_t kKeptLogFiles = 19;

bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiAlnum(char c) {
    return isAsciiLetter(c) || (c >= '0' && c <= '9');
}

// Characters that may continue a path: anything but white space, quotes, '<', '>' and '|'.
bool isPathChar(char c) {
    return !isAsciiSpace(c) && c != '"' && c != '\'' && c != '<' && c != '>' && c != '|';
}

// Where a path may begin: not inside a word, a URL or another path.
bool isPathStart(std::string_view s, std::size_t at) {
    if (at == 0) {
        return true;
    }
    const char before = s[at - 1];
    return !isAsciiAlnum(before) &&
           std::string_view("/\\.-_~%+@").find(before) == std::string_view::npos;
}

// System folders name no user's data; they stay readable.
constexpr std::string_view kSystemRoots[] = {"/usr/", "/etc/",   "/proc/", "/sys/", "/dev/",
                                             "/lib/", "/lib64/", "/bin/",  "/sbin/"};

// Longest path taken as one; what follows a longer one is read afresh.
constexpr std::size_t kMaxPathChars = 4096;

bool isStopChar(char c) {
    return c == '\n' || c == '\r' || c == '\t' || c == '"' || c == '\'' || c == '<' || c == '>' ||
           c == '|';
}

// Remembers the next stop character, so that every path start on one long
// line does not scan to its end again: the redaction stays linear.
struct StopCache {
    std::size_t from = 1;
    std::size_t stop = 0;  // from > stop: nothing cached
    std::size_t next(std::string_view s, std::size_t at) {
        if (at < from || at > stop) {
            from = at;
            stop = at;
            while (stop < s.size() && !isStopChar(s[stop])) {
                ++stop;
            }
        }
        return stop;
    }
};

// A path may hold spaces, so it runs to the end of its line (or to the quote
// that opened it), except that its last component ends after its extension
// when words follow: "/a/My Film.mkv failed" is one path and a word.
std::size_t pathEnd(std::string_view s, std::size_t at, StopCache& stops) {
    const char opener = at > 0 ? s[at - 1] : '\0';
    std::size_t lineEnd = stops.next(s, at);
    if (opener == '"' || opener == '\'') {
        // Inside quotes only the same quote or the line's end closes it.
        lineEnd = at;
        while (lineEnd < s.size() && lineEnd - at < kMaxPathChars && s[lineEnd] != opener &&
               s[lineEnd] != '\n' && s[lineEnd] != '\r') {
            ++lineEnd;
        }
    }
    lineEnd = std::min(lineEnd, at + kMaxPathChars);
    const std::string_view run = s.substr(at, lineEnd - at);
    std::size_t end = run.size();
    // The path ends after the first ".ext " (1 to 8 letters or digits, then a
    // space) that no further component follows: a later separator reached
    // without a ':' on the way ("x.v2 dir/a.mkv") still belongs to it, one of
    // a link ("a.mkv from https://h/p") does not.
    for (std::size_t dot = run.find('.'); dot != run.npos; dot = run.find('.', dot + 1)) {
        std::size_t k = dot + 1;
        while (k < run.size() && isAsciiAlnum(run[k])) {
            ++k;
        }
        if (k == dot + 1 || k - dot - 1 > 8 || k >= run.size() || run[k] != ' ') {
            continue;
        }
        const std::size_t separator = run.find_first_of("/\\", k);
        const std::size_t colon = run.find(':', k);
        if (separator == run.npos || colon < separator) {
            end = k;
            break;
        }
    }
    // Trailing blanks and punctuation of the sentence are not part of it.
    while (end > 0) {
        const char c = run[end - 1];
        const bool unbalanced = (c == ')' && run.substr(0, end).find('(') == run.npos) ||
                                (c == ']' && run.substr(0, end).find('[') == run.npos);
        if (c == ' ' || c == '.' || c == ',' || c == ';' || c == ':' || unbalanced) {
            --end;
        } else {
            break;
        }
    }
    return at + end;
}

// Length of "scheme://" at `at` (letters, then letters, digits, '+', '-' or '.'), or 0.
std::size_t urlSchemeLength(std::string_view s, std::size_t at) {
    std::size_t k = at;
    while (k < s.size() && k - at < 32 &&
           (isAsciiAlnum(s[k]) || s[k] == '+' || s[k] == '-' || s[k] == '.')) {
        ++k;
    }
    if (k == at || s.substr(k, 3) != "://") {
        return 0;
    }
    return k + 3 - at;
}

// A run of path characters with its last separator, remembered so that every start inside
// one long run does not scan it again.
struct WordCache {
    std::size_t from = 1;
    std::size_t end = 0;  // from > end: nothing cached
    std::size_t lastSeparator = std::string_view::npos;
    void scan(std::string_view s, std::size_t at) {
        if (at >= from && at < end) {
            return;
        }
        from = at;
        end = at;
        lastSeparator = std::string_view::npos;
        while (end < s.size() && isPathChar(s[end]) && end - at < kMaxPathChars) {
            if (s[end] == '/' || s[end] == '\\') {
                lastSeparator = end;
            }
            ++end;
        }
    }
};

// Extensions of the files a user hands the player: a word ending in one of them after a
// separator is a relative path.
constexpr std::string_view kUserFileExtensions[] = {
    "mp4", "m4v",  "mkv", "webm",   "mov", "avi",  "wmv", "flv",  "ts",  "mts",  "m2ts",
    "mpg", "mpeg", "3gp", "ogv",    "mp3", "m4a",  "aac", "flac", "wav", "ogg",  "opus",
    "srt", "vtt",  "smi", "sami",   "ass", "ssa",  "sub", "idx",  "jpg", "jpeg", "png",
    "bmp", "webp", "gif", "vplist", "m3u", "m3u8", "pls", "txt",  "log", "json", "zip"};

// A relative path without "./": a word holding a separator whose last component has one of
// the extensions above, in any case ("media/clip.mp4"); versions, rates and names such as
// "mpv/0.37", "30000/1001" or "Mesa/X.org" stay. The end, or 0.
std::size_t matchBareRelativePath(std::string_view s, std::size_t at, WordCache& words) {
    words.scan(s, at);
    const std::size_t separator = words.lastSeparator;
    if (separator == std::string_view::npos || separator <= at || s[separator - 1] == '/' ||
        s[separator - 1] == '\\') {
        return 0;
    }
    std::size_t k = words.end;
    // Trailing punctuation of the sentence.
    while (k > separator + 1 && (s[k - 1] == '.' || s[k - 1] == ',' || s[k - 1] == ';' ||
                                 s[k - 1] == ':' || s[k - 1] == ')' || s[k - 1] == ']')) {
        --k;
    }
    const std::string_view name = s.substr(separator + 1, k - separator - 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot - 1 > 8) {
        return 0;
    }
    const std::string_view extension = name.substr(dot + 1);
    for (std::string_view known : kUserFileExtensions) {
        if (extension.size() == known.size() && startsWithNoCase(extension, known)) {
            return k;
        }
    }
    return 0;
}

// End of the path that starts at `at`, or 0 when none starts there. The Windows forms: a
// drive letter, ':', '\' and at least one path character; '\\' and at least one path
// character. A link of any scheme but the web's. The POSIX form: '/', a name, '/' and at
// least one further path character, outside the system folders. Relative paths: "./",
// "../" or "~/" and a path character, or a word such as "media/clip.mp4".
std::size_t matchPathAt(std::string_view s, std::size_t at, StopCache& stops, WordCache& words) {
    const std::size_t n = s.size();
    const char c = s[at];
    if (!isPathStart(s, at)) {
        return 0;
    }
    if (isAsciiLetter(c)) {
        if (at + 3 < n && s[at + 1] == ':' && s[at + 2] == '\\' && isPathChar(s[at + 3])) {
            return pathEnd(s, at, stops);
        }
        // Links to shares and other file sources (file, smb, sftp, nfs...) name the
        // user's files; web addresses stay readable.
        const std::size_t scheme = urlSchemeLength(s, at);
        if (scheme > 0) {
            const std::string_view rest = s.substr(at);
            const bool web =
                startsWithNoCase(rest, "http://") || startsWithNoCase(rest, "https://");
            if (!web && at + scheme < n && isPathChar(s[at + scheme])) {
                return pathEnd(s, at, stops);
            }
            return 0;
        }
    }
    if (c == '.' || c == '~') {
        // "./a", "../a", "~/a".
        std::size_t k = at + 1;
        if (c == '.' && k < n && s[k] == '.') {
            ++k;
        }
        if (k + 1 < n && (s[k] == '/' || s[k] == '\\') && isPathChar(s[k + 1]) && s[k + 1] != '/') {
            return pathEnd(s, at, stops);
        }
        return 0;
    }
    if (c != '/' && c != '\\' && isPathChar(c)) {
        return matchBareRelativePath(s, at, words);
    }
    if (c == '\\') {
        if (at + 2 < n && s[at + 1] == '\\' && isPathChar(s[at + 2])) {
            return pathEnd(s, at, stops);
        }
        return 0;
    }
    if (c == '/' && at + 1 < n && isPathChar(s[at + 1]) && s[at + 1] != '/') {
        const std::string_view rest = s.substr(at);
        for (std::string_view root : kSystemRoots) {
            if (rest.starts_with(root)) {
                return 0;
            }
        }
        // Two components at least: a lone "/srv" or "/home/" names nobody's files.
        std::size_t k = at + 1;
        while (k < n && isPathChar(s[k]) && s[k] != '/') {
            ++k;
        }
        if (k + 1 < n && s[k] == '/' && isPathChar(s[k + 1])) {
            return pathEnd(s, at, stops);
        }
    }
    return 0;
}

constexpr std::string_view kSecretNames[] = {"pot",  "token",  "sig",  "signature", "key",
                                             "auth", "cookie", "lsig", "s"};

// Length of "name=" when one of the secret names, in any case, follows `at` exactly.
std::size_t matchSecretName(std::string_view s, std::size_t at) {
    for (std::string_view name : kSecretNames) {
        if (at + name.size() >= s.size()) {
            continue;
        }
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i) {
            same = asciiLower(s[at + i]) == name[i];
        }
        if (same && s[at + name.size()] == '=') {
            return name.size() + 1;
        }
    }
    return 0;
}

std::string redactPaths(std::string_view t) {
    std::string out;
    out.reserve(t.size());
    StopCache stops;
    WordCache words;
    std::size_t i = 0;
    while (i < t.size()) {
        const std::size_t end = matchPathAt(t, i, stops, words);
        if (end > i) {
            out += hashedPathToken(std::string(t.substr(i, end - i)));
            i = end;
        } else {
            out += t[i];
            ++i;
        }
    }
    return out;
}

bool wildcardMatch(std::wstring_view pattern, std::wstring_view name) {
    // Iterative '*' / '?' matching with one backtrack point: linear enough for file names.
    std::size_t p = 0, n = 0, starP = std::wstring_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == L'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == L'*') {
            starP = p++;
            starN = n;
        } else if (starP != std::wstring_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*') {
        ++p;
    }
    return p == pattern.size();
}

std::mutex& logMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

const std::wstring& logFileStamp() {
    static const std::wstring stamp = [] {
        const platform::LocalTime t = platform::localTimeNow();
        wchar_t buffer[96];
        std::swprintf(buffer, 96, L"%04u-%02u-%02u_%02u-%02u-%02u_%lu",
                      static_cast<unsigned>(t.year), static_cast<unsigned>(t.month),
                      static_cast<unsigned>(t.day), static_cast<unsigned>(t.hour),
                      static_cast<unsigned>(t.minute), static_cast<unsigned>(t.second),
                      static_cast<unsigned long>(platform::currentProcessId()));
        return std::wstring(buffer);
    }();
    return stamp;
}

void pruneOldLogFiles(const std::wstring& folder, const std::wstring& pattern) {
    if (folder.empty()) {
        return;
    }
    std::vector<std::wstring> names;
    std::error_code ec;
    for (auto it = fs::directory_iterator(pathFromWide(folder), ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        std::error_code typeEc;
        if (it->is_directory(typeEc)) {
            continue;
        }
        std::wstring name = wideFromPath(it->path().filename());
        if (wildcardMatch(pattern, name)) {
            names.push_back(std::move(name));
        }
    }
    if (names.size() <= kKeptLogFiles) {
        return;
    }
    // Ascending code-unit order: with the stamp's format the lowest names are the oldest runs.
    std::sort(names.begin(), names.end());
    for (std::size_t i = 0; i + kKeptLogFiles < names.size(); ++i) {
        std::error_code removeEc;
        fs::remove(pathFromWide(folder + L"/" + names[i]), removeEc);
    }
}

std::wstring debugLogFilePath() {
    pruneOldLogFiles(logsDirectory(), L"kirun_debug_*.log");
    return logsDirectory() + L"/kirun_debug_" + logFileStamp() + L".log";
}

void debugLog(const std::string& message) {
    std::lock_guard lock(logMutex());
    try {
        static CappedLogFile file(wideToUtf8(debugLogFilePath()));
        const platform::LocalTime t = platform::localTimeNow();
        char stamp[24];
        std::snprintf(stamp, sizeof stamp, "[%02d:%02d:%02d.%03d] ", t.hour, t.minute, t.second,
                      t.millisecond);
        (void)file.append(std::string(stamp) + redactSensitiveText(message) + "\n");
    } catch (...) {
        // Logging never fails visibly: the line is dropped.
    }
}

std::string redactQuerySecrets(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    const std::string_view s = text;
    while (i < s.size()) {
        if (s[i] == '?' || s[i] == '&') {
            const std::size_t nameLength = matchSecretName(s, i + 1);
            if (nameLength > 0) {
                const std::size_t valueStart = i + 1 + nameLength;
                std::size_t valueEnd = valueStart;
                while (valueEnd < s.size() && s[valueEnd] != '&' && !isAsciiSpace(s[valueEnd])) {
                    ++valueEnd;
                }
                if (valueEnd > valueStart) {
                    out.append(s.substr(i, 1 + nameLength));
                    out += "***";
                    i = valueEnd;
                    continue;
                }
            }
        }
        out += s[i];
        ++i;
    }
    return out;
}

std::string hashedPathToken(const std::string& path) {
    const auto digest = platform::crypto::sha256(
        std::span(reinterpret_cast<const uint8_t*>(path.data()), path.size()));
    uint8_t head[4] = {0, 0, 0, 0};
    if (digest) {
        std::copy_n(digest->begin(), 4, head);
    }
    char hex[9];
    std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", head[0], head[1], head[2], head[3]);

    std::string extension;
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.find_last_of("\\/");
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
        path.size() - dot <= 8) {
        extension = path.substr(dot);
    }
    return "[PATH:#" + std::string(hex) + extension + "]";
}

std::string redactSensitiveText(const std::string& text) {
    if (text.empty()) {
        return text;
    }
    return redactPaths(redactQuerySecrets(text));
}

RedactOutcome redactLogFile(const std::wstring& path) {
    std::FILE* file = std::fopen(wideToUtf8(path).c_str(), "rb");
    if (file == nullptr) {
        return RedactOutcome::Unreadable;
    }
    std::string content;
    const bool seekable = std::fseek(file, 0, SEEK_END) == 0;
    const long size = seekable ? std::ftell(file) : -1;
    if (size > 0 && static_cast<unsigned long>(size) > kMaxRedactedFileBytes) {
        std::fclose(file);
        return RedactOutcome::TooLarge;
    }
    bool ok = seekable && size >= 0;
    if (ok && size > 0) {
        ok = std::fseek(file, 0, SEEK_SET) == 0;
        if (ok) {
            content.resize(static_cast<std::size_t>(size));
            ok = std::fread(content.data(), 1, content.size(), file) == content.size();
        }
    }
    std::fclose(file);
    if (!ok) {
        return RedactOutcome::Unreadable;
    }
    if (content.empty()) {
        return RedactOutcome::Scrubbed;
    }
    const std::string scrubbed = redactSensitiveText(content);
    if (scrubbed == content) {
        return RedactOutcome::Scrubbed;  // unchanged files keep their time-stamp
    }
    std::FILE* out = std::fopen(wideToUtf8(path).c_str(), "wb");
    if (out == nullptr) {
        return RedactOutcome::WriteFailed;
    }
    const bool written = std::fwrite(scrubbed.data(), 1, scrubbed.size(), out) == scrubbed.size();
    const bool closed = std::fclose(out) == 0;
    return written && closed ? RedactOutcome::Scrubbed : RedactOutcome::WriteFailed;
}
