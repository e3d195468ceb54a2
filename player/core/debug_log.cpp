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
#include "core/redaction_names.h"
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
// "~user/": longer user names are not taken for one.
constexpr std::size_t kMaxUserNameChars = 32;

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
    // without a ':' or '=' on the way ("x.v2 dir/a.mkv") still belongs to it,
    // one of a link ("a.mkv from https://h/p") or of an option's value
    // ("a.srt path=b/c.mkv") does not.
    for (std::size_t dot = run.find('.'); dot != run.npos; dot = run.find('.', dot + 1)) {
        std::size_t k = dot + 1;
        while (k < run.size() && isAsciiAlnum(run[k])) {
            ++k;
        }
        if (k == dot + 1 || k - dot - 1 > 8 || k >= run.size() || run[k] != ' ') {
            continue;
        }
        const std::size_t separator = run.find_first_of("/\\", k);
        const std::size_t colon = run.find_first_of(":=", k);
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
    std::size_t lastEquals = std::string_view::npos;
    // The spaced last component found after this word (see spacedNameEnd), or 0.
    bool spacedKnown = false;
    std::size_t spacedEnd = 0;
    void scan(std::string_view s, std::size_t at) {
        if (at >= from && at < end) {
            return;
        }
        from = at;
        end = at;
        lastSeparator = std::string_view::npos;
        lastEquals = std::string_view::npos;
        spacedKnown = false;
        while (end < s.size() && isPathChar(s[end]) && end - at < kMaxPathChars) {
            if (s[end] == '/' || s[end] == '\\') {
                lastSeparator = end;
            } else if (s[end] == '=') {
                lastEquals = end;
            }
            ++end;
        }
    }
};

// Extensions of the media, subtitle, playlist and picture files a user hands the player.
constexpr std::string_view kMediaExtensions[] = {
    "mp4",  "m4v",    "mkv",  "mk3d", "webm", "mov",  "avi",  "wmv",  "asf", "flv", "f4v",  "ts",
    "mts",  "m2ts",   "m2t",  "mpg",  "mpeg", "mpe",  "m1v",  "m2v",  "vob", "ifo", "iso",  "3gp",
    "3g2",  "ogv",    "ogm",  "rm",   "rmvb", "divx", "mxf",  "evo",  "y4m", "mp3", "mp2",  "m4a",
    "m4b",  "aac",    "flac", "wav",  "aiff", "ogg",  "oga",  "opus", "wma", "ac3", "eac3", "dts",
    "mka",  "ape",    "srt",  "vtt",  "smi",  "sami", "ass",  "ssa",  "sub", "idx", "sup",  "usf",
    "ttml", "dfxp",   "lrc",  "jpg",  "jpeg", "png",  "bmp",  "webp", "gif", "tif", "tiff", "avif",
    "heic", "vplist", "m3u",  "m3u8", "pls",  "cue",  "xspf", "asx",  "wpl"};
// Other files a relative path may name; alone such a name ("settings.json") tells nothing.
constexpr std::string_view kOtherUserFileExtensions[] = {"txt", "log", "json", "zip"};

template <std::size_t N>
bool inExtensionList(std::string_view extension, const std::string_view (&list)[N]) {
    for (std::string_view known : list) {
        if (extension.size() == known.size() && startsWithNoCase(extension, known)) {
            return true;
        }
    }
    return false;
}

bool isUserFileExtension(std::string_view extension) {
    return isUserMediaExtension(extension) || inExtensionList(extension, kOtherUserFileExtensions);
}

// Where a name may begin: a letter, digit, '_' or a byte of a non-ASCII character.
bool isNameStart(char c) {
    return isAsciiAlnum(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

bool isSentencePunctuation(char c) {
    return c == '.' || c == ',' || c == ';' || c == ':' || c == ')' || c == ']';
}

// `name` ends in ".ext" with ext from the media list (or, with `anyUserFile`, the other list).
bool hasKnownExtension(std::string_view name, bool anyUserFile) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot - 1 > 8) {
        return false;
    }
    const std::string_view extension = name.substr(dot + 1);
    return anyUserFile ? isUserFileExtension(extension) : isUserMediaExtension(extension);
}

// "media/My" followed by " Film.mkv": the end of the last word of a last component
// with spaces, or 0. Only words without a separator, '=' or ':' belong to it, and the
// first word with a dot must end in a known extension; sentence punctuation ends it.
std::size_t spacedNameEnd(std::string_view s, std::size_t wordEnd, StopCache& stops) {
    const std::size_t lineEnd = stops.next(s, wordEnd);
    std::size_t j = wordEnd;
    while (j < lineEnd && s[j] == ' ' && j - wordEnd < kMaxPathChars) {
        const std::size_t w = j + 1;
        std::size_t e = w;
        while (e < lineEnd && isPathChar(s[e])) {
            const char c = s[e];
            if (c == '/' || c == '\\' || c == '=' || c == ':') {
                return 0;
            }
            ++e;
        }
        std::size_t trimmed = e;
        while (trimmed > w && isSentencePunctuation(s[trimmed - 1])) {
            --trimmed;
        }
        if (trimmed == w) {
            return 0;
        }
        const std::string_view word = s.substr(w, trimmed - w);
        if (word.find('.') != std::string_view::npos) {
            return hasKnownExtension(word, true) ? trimmed : 0;
        }
        if (trimmed != e) {
            return 0;
        }
        j = e;
    }
    return 0;
}

// A name in quotes that ends in a known extension: "'wedding night.srt'". The end (the
// closing quote), or 0.
std::size_t matchQuotedName(std::string_view s, std::size_t at, StopCache& stops) {
    const char quote = s[at - 1];
    if (at >= 2 && isAsciiAlnum(s[at - 2])) {
        return 0;  // an apostrophe inside a word
    }
    const std::size_t close = stops.next(s, at);
    if (close >= s.size() || s[close] != quote || s[close - 1] == ' ') {
        return 0;
    }
    const std::string_view content = s.substr(at, close - at);
    if (content.find("://") != std::string_view::npos) {
        return 0;
    }
    const std::size_t separator = content.find_last_of("/\\");
    const std::string_view name =
        separator == std::string_view::npos ? content : content.substr(separator + 1);
    return hasKnownExtension(name, separator != std::string_view::npos) ? close : 0;
}

// A name or relative path without "./": a word whose last component has one of the known
// extensions, in any case ("clip.mp4", "media/clip.mp4", a media name alone), a last
// component with spaces after a separator ("media/My Film.mkv"), or a quoted name with
// spaces. Versions, rates and names such as "mpv/0.37", "30000/1001", "Mesa/X.org" stay;
// "name=" before it stays readable. The end, or 0.
std::size_t matchBareName(std::string_view s, std::size_t at, StopCache& stops, WordCache& words) {
    if (!isNameStart(s[at])) {
        return 0;
    }
    words.scan(s, at);
    if (words.lastEquals != std::string_view::npos && words.lastEquals >= at) {
        return 0;  // the option's name: what follows its '=' is read afresh
    }
    if (at > 0 && (s[at - 1] == '\'' || s[at - 1] == '"')) {
        if (const std::size_t end = matchQuotedName(s, at, stops)) {
            return end;
        }
    }
    const std::size_t separator = words.lastSeparator;
    const bool relative = separator != std::string_view::npos && separator > at;
    if (relative && (s[separator - 1] == '/' || s[separator - 1] == '\\')) {
        return 0;
    }
    std::size_t k = words.end;
    const std::size_t nameStart = relative ? separator + 1 : at;
    while (k > nameStart && isSentencePunctuation(s[k - 1])) {
        --k;
    }
    const std::string_view name = s.substr(nameStart, k - nameStart);
    if (hasKnownExtension(name, relative)) {
        return k;
    }
    if (!relative || name.empty() || k != words.end || name.find('.') != std::string_view::npos) {
        return 0;
    }
    if (!words.spacedKnown) {
        words.spacedEnd = spacedNameEnd(s, words.end, stops);
        words.spacedKnown = true;
    }
    return words.spacedEnd;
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
        // "./a", "../a", "~/a", "~user/a".
        std::size_t k = at + 1;
        if (c == '.' && k < n && s[k] == '.') {
            ++k;
        }
        while (c == '~' && k < n && k - at <= kMaxUserNameChars &&
               (isAsciiAlnum(s[k]) || s[k] == '.' || s[k] == '_' || s[k] == '-')) {
            ++k;
        }
        if (k + 1 < n && (s[k] == '/' || s[k] == '\\') && isPathChar(s[k + 1]) && s[k + 1] != '/') {
            return pathEnd(s, at, stops);
        }
        return 0;
    }
    if (c != '/' && c != '\\' && isPathChar(c)) {
        return matchBareName(s, at, stops, words);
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

constexpr std::string_view kTokenStart = "[PATH:#";
constexpr std::size_t kMaxTokenChars = 24;  // "[PATH:#" 8 digits, up to 8 of extension, "]"

std::string redactPaths(std::string_view t) {
    std::string out;
    out.reserve(t.size());
    StopCache stops;
    WordCache words;
    std::size_t i = 0;
    while (i < t.size()) {
        // A token made earlier (the registered names, or a log scrubbed once already) stays.
        if (t.compare(i, kTokenStart.size(), kTokenStart) == 0) {
            const std::size_t close = t.substr(i, kMaxTokenChars).find(']');
            if (close != std::string_view::npos) {
                out.append(t.substr(i, close + 1));
                i += close + 1;
                continue;
            }
        }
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

bool isUserMediaExtension(std::string_view extension) {
    return inExtensionList(extension, kMediaExtensions);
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
    return redactPaths(redactionNames().redact(redactQuerySecrets(text)));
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
