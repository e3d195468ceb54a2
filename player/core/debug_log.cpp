#include "core/debug_log.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <span>
#include <system_error>
#include <vector>

#include "core/folders.h"
#include "core/text_utils.h"
#include "platform/crypto.h"
#include "platform/system.h"
#include "platform/text.h"

namespace fs = std::filesystem;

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

std::size_t pathRunEnd(std::string_view s, std::size_t from) {
    while (from < s.size() && isPathChar(s[from])) {
        ++from;
    }
    return from;
}

// Where a POSIX path may begin: not inside a word, a URL or another path.
bool isPosixPathStart(std::string_view s, std::size_t at) {
    if (at == 0) {
        return true;
    }
    const char before = s[at - 1];
    return !isAsciiAlnum(before) &&
           std::string_view("/\\.-_~%+@").find(before) == std::string_view::npos;
}

constexpr std::string_view kPosixRoots[] = {"/home/", "/root/",  "/tmp/",      "/var/tmp/",
                                            "/mnt/",  "/media/", "/run/media/"};

// End of the path that starts at `at`, or 0 when none starts there. The Windows forms: a
// drive letter, ':', '\' and at least one path character; '\\' and at least one path
// character. The POSIX form: one of the home, root, temporary or mount folders and at least
// one further path character.
std::size_t matchPathAt(std::string_view s, std::size_t at) {
    const std::size_t n = s.size();
    const char c = s[at];
    if (isAsciiLetter(c)) {
        if (at + 3 < n && s[at + 1] == ':' && s[at + 2] == '\\' && isPathChar(s[at + 3])) {
            return pathRunEnd(s, at + 3);
        }
        return 0;
    }
    if (c == '\\') {
        if (at + 2 < n && s[at + 1] == '\\' && isPathChar(s[at + 2])) {
            return pathRunEnd(s, at + 2);
        }
        return 0;
    }
    if (c == '/' && isPosixPathStart(s, at)) {
        const std::string_view rest = s.substr(at);
        for (std::string_view root : kPosixRoots) {
            if (rest.starts_with(root) && at + root.size() < n && isPathChar(s[at + root.size()])) {
                return pathRunEnd(s, at + root.size());
            }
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
    std::size_t i = 0;
    while (i < t.size()) {
        const std::size_t end = matchPathAt(t, i);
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
        static const std::wstring path = debugLogFilePath();
        std::FILE* file = std::fopen(wideToUtf8(path).c_str(), "a");
        if (file == nullptr) {
            return;
        }
        const platform::LocalTime t = platform::localTimeNow();
        const std::string scrubbed = redactSensitiveText(message);
        std::fprintf(file, "[%02d:%02d:%02d.%03d] %s\n", t.hour, t.minute, t.second, t.millisecond,
                     scrubbed.c_str());
        std::fclose(file);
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
