/*
 * Identifies media by a salted SHA-256 key and keeps per-media playback settings in a line-based
 * text file. Local files are keyed by their size and first and last 4 KiB, streams by a normalized
 * host, path and id parameter. ProfileMap keeps entries in insertion order with a key-to-position
 * index, so the first entry is the oldest. Loading reads the file's tail and keeps the newest line
 * per key; saving writes a per-process temporary file and renames it over the old one, and
 * removeStaleProfileTemps deletes temporaries whose process is gone.
 */
#include "core/media_profile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <span>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "core/folders.h"
#include "core/text_utils.h"
#include "platform/crypto.h"
#include "platform/system.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kEdgeBytes = 4096;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Whitespace-separated fields of one line, read front to back.
class FieldReader {
public:
    explicit FieldReader(std::string_view line) : m_line(line) {}

    std::optional<std::string_view> next() {
        skipSpace();
        if (m_pos >= m_line.size()) {
            return std::nullopt;
        }
        const std::size_t start = m_pos;
        while (m_pos < m_line.size() && !isSpace(m_line[m_pos])) {
            ++m_pos;
        }
        return m_line.substr(start, m_pos - start);
    }

    // A single leading '+' is dropped because from_chars rejects it; the whole field must convert,
    // so "1.5x" or an out-of-range value fails.
    template <typename T>
    bool number(T& out) {
        const auto field = next();
        if (!field) {
            return false;
        }
        std::string_view text = *field;
        if (text.size() > 1 && text.front() == '+') {
            text.remove_prefix(1);
        }
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
        return ec == std::errc() && end == text.data() + text.size();
    }

    // The remainder after leading whitespace, inner spaces kept; used for the last field, which
    // may contain spaces.
    std::string_view rest() {
        skipSpace();
        return m_line.substr(m_pos);
    }

private:
    void skipSpace() {
        while (m_pos < m_line.size() && isSpace(m_line[m_pos])) {
            ++m_pos;
        }
    }

    std::string_view m_line;
    std::size_t m_pos = 0;
};

// A third field among these marks the older line layout in parseProfileLine.
bool isClarityToken(std::string_view token) {
    return token == "off" || token == "soft" || token == "standard" || token == "strong" ||
           token == "custom";
}

// "%g" with precision 6, independent of the process locale.
std::string formatNumber(double value) {
    // to_chars ignores the locale, so no decimal comma appears; 0.123456789 becomes "0.123457" and
    // 1e-7 "1e-07".
    char buffer[64];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

// Key material is the salt, the size as 8 little-endian bytes, the first read of up to 4096 bytes
// and, above 8192 bytes, the last 4096: a 10000-byte file contributes bytes 0-4095 and 5904-9999.
// ok only reflects the open and type checks; reads add what they get.
std::string fileKeyData(const std::string& path, const std::string& salt, bool& ok) {
    ok = false;
    // Refused before any open: opening a FIFO waits for a writer. O_NONBLOCK
    // covers a file swapped for one in between; regular files ignore it.
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) {
        return {};
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return {};
    }
    struct stat info {};
    // Only regular files identify media; a folder or device has no stable content.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return {};
    }
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    std::string data = salt;
    for (int i = 0; i < 8; ++i) {
        data += static_cast<char>((size >> (8 * i)) & 0xFF);
    }
    char buffer[kEdgeBytes];
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
        data.append(buffer, static_cast<std::size_t>(got));
    }
    if (size > 2 * kEdgeBytes &&
        ::lseek(fd, static_cast<off_t>(size - kEdgeBytes), SEEK_SET) != static_cast<off_t>(-1)) {
        got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            data.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    ok = true;
    return data;
}

}  // namespace

const MediaProfile* ProfileMap::find(const std::string& key) const {
    const auto it = m_index.find(key);
    return it == m_index.end() ? nullptr : &m_entries[it->second].second;
}

// Reassigning keeps the entry's position, so an updated profile does not move to the end; a new
// key is appended and indexed at the current size.
void ProfileMap::insertOrAssign(const std::string& key, MediaProfile profile) {
    if (const auto it = m_index.find(key); it != m_index.end()) {
        m_entries[it->second].second = std::move(profile);
        return;
    }
    m_index.emplace(key, m_entries.size());
    m_entries.emplace_back(key, std::move(profile));
}

// Removes the oldest entry and shifts every stored position down by one to match; the cost grows
// with the number of keys.
void ProfileMap::eraseFirst() {
    if (m_entries.empty()) {
        return;
    }
    m_index.erase(m_entries.front().first);
    m_entries.erase(m_entries.begin());
    for (auto& [key, position] : m_index) {
        --position;
    }
}

void ProfileMap::clear() {
    m_entries.clear();
    m_index.clear();
}

std::wstring profileFilePath() {
    return appDataDirectory() + L"/anon_profiles_v1.tsv";
}

// Lowercase hex, 64 characters; empty when the platform hash fails, which callers treat as no key.
std::string sha256Hex(std::string_view bytes) {
    const auto digest = platform::crypto::sha256(
        std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    if (!digest) {
        return {};
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (uint8_t b : *digest) {
        out += kHex[b >> 4];
        out += kHex[b & 0x0F];
    }
    return out;
}

std::string normalizedStreamAddress(std::wstring_view url) {
    std::string u = wideToUtf8(url);
    if (u.size() >= 3) {
        if (const auto scheme = u.find("://"); scheme != std::string::npos) {
            u.erase(0, scheme + 3);
        }
    }
    if (const auto hash = u.find('#'); hash != std::string::npos) {
        u.resize(hash);
    }
    std::string query;
    if (const auto question = u.find('?'); question != std::string::npos) {
        query = u.substr(question + 1);
        u.resize(question);
    }
    const auto slash = u.find('/');
    std::string host = u.substr(0, slash);
    const std::string path = slash == std::string::npos ? std::string() : u.substr(slash);
    for (char& c : host) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    std::string n = host + path;
    std::size_t start = 0;
    // The first "v" or "id" with a non-empty value ends the scan; both are written as "?v=".
    while (start <= query.size() && !query.empty()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) {
            end = query.size();
        }
        const std::string_view part = std::string_view(query).substr(start, end - start);
        if (const auto eq = part.find('='); eq != std::string_view::npos) {
            const std::string_view name = part.substr(0, eq);
            const std::string_view value = part.substr(eq + 1);
            if ((name == "v" || name == "id") && !value.empty()) {
                n += "?v=";
                n += value;
                break;
            }
        }
        start = end + 1;
    }
    return n;
}

std::string mediaProfileKey(std::wstring_view pathOrUrl, const ProfileSalts& salts) {
    if (pathOrUrl.empty()) {
        return {};
    }
    if (pathOrUrl.starts_with(L"http://") || pathOrUrl.starts_with(L"https://")) {
        return sha256Hex(salts.stream + normalizedStreamAddress(pathOrUrl));
    }
    bool ok = false;
    // The name's exact bytes: two names that are not UTF-8 never share a profile.
    const std::string data = fileKeyData(platform::encodeFileName(pathOrUrl), salts.file, ok);
    return ok ? sha256Hex(data) : std::string();
}

// Key plus fifteen space-separated fields in the order parseProfileLine reads them; subtitleChoice
// is last because the parser takes the rest of the line for it, and the tokens must hold no
// whitespace or later fields would shift.
std::string formatProfileLine(const std::string& key, const MediaProfile& p) {
    std::string line = key;
    const auto field = [&line](const std::string& value) {
        line += ' ';
        line += value;
    };
    field(p.motionToken);
    field(p.qualityToken);
    field(p.clarityToken);
    field(p.colorToken);
    field(formatNumber(p.volume));
    field(std::to_string(p.volumeBoost));
    field(p.muted ? "1" : "0");
    field(p.clarityEnabled ? "1" : "0");
    field(formatNumber(p.sharpenStrength));
    field(formatNumber(p.denoiseStrength));
    field(formatNumber(p.vibranceStrength));
    field(formatNumber(p.contrastStrength));
    field(formatNumber(p.brightnessBoost));
    field(formatNumber(p.subtitleDelay));
    field(p.subtitleChoice);
    return line;
}

std::optional<std::pair<std::string, MediaProfile>> parseProfileLine(std::string_view line) {
    // Files written with CR LF line ends keep the CR here: it is no part of the last field.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.remove_suffix(1);
    }
    FieldReader reader(line);
    MediaProfile p;
    const auto key = reader.next();
    const auto second = reader.next();
    const auto third = reader.next();
    // Whether the third field is a clarity token decides between the older layout (key, motion,
    // clarity) and the current one (key, motion, quality, clarity).
    if (!key || !second || !third) {
        return std::nullopt;
    }
    p.motionToken = std::string(*second);
    if (isClarityToken(*third)) {
        p.qualityToken = "extreme";  // the older layout had no quality token
        p.clarityToken = std::string(*third);
    } else {
        p.qualityToken = std::string(*third);
        const auto clarity = reader.next();
        if (!clarity) {
            return std::nullopt;
        }
        p.clarityToken = std::string(*clarity);
    }
    const auto color = reader.next();
    if (!color) {
        return std::nullopt;
    }
    p.colorToken = std::string(*color);
    int muted = 0;
    int clarityEnabled = 0;
    // The ten numbers in formatProfileLine's order; one missing or malformed field drops the whole
    // line.
    if (!reader.number(p.volume) || !reader.number(p.volumeBoost) || !reader.number(muted) ||
        !reader.number(clarityEnabled) || !reader.number(p.sharpenStrength) ||
        !reader.number(p.denoiseStrength) || !reader.number(p.vibranceStrength) ||
        !reader.number(p.contrastStrength) || !reader.number(p.brightnessBoost) ||
        !reader.number(p.subtitleDelay)) {
        return std::nullopt;
    }
    p.muted = muted != 0;
    p.clarityEnabled = clarityEnabled != 0;
    p.subtitleChoice = std::string(reader.rest());
    return std::make_pair(std::string(*key), std::move(p));
}

// A missing, empty or unreadable file gives an empty map; only the last kMaxProfileFileReadBytes
// bytes are read.
ProfileMap loadProfileFile(const fs::path& file) {
    ProfileMap map;
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) {
        return map;
    }
    const std::streamoff size = in.tellg();
    if (size <= 0) {
        return map;
    }
    const auto cap = static_cast<std::streamoff>(kMaxProfileFileReadBytes);
    const std::streamoff start = size > cap ? size - cap : 0;
    std::string text(static_cast<std::size_t>(size - start), '\0');
    in.seekg(start);
    if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) {
        return map;
    }
    std::string_view rest = text;
    if (start > 0) {
        // The first line read is a tail; it starts after the first break.
        const std::size_t lf = rest.find('\n');
        rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
    }
    std::vector<std::string_view> lines;
    while (!rest.empty()) {
        const std::size_t lf = rest.find('\n');
        std::string_view line = rest.substr(0, lf);
        rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    // The newest entries are the last ones: take the last kMaxMediaProfiles keys,
    // then add them in file order.
    std::vector<std::pair<std::string, MediaProfile>> kept;
    std::unordered_set<std::string> seen;
    // Walking backwards, the first parseable line of a key is its newest. Example: lines A1, B, A2
    // keep A2 and B, inserted as B then A2, so B is the first entry eraseFirst removes.
    for (auto it = lines.rbegin(); it != lines.rend() && kept.size() < kMaxMediaProfiles; ++it) {
        if (auto entry = parseProfileLine(*it); entry && seen.insert(entry->first).second) {
            kept.push_back(std::move(*entry));
        }
    }
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        map.insertOrAssign(it->first, std::move(it->second));
    }
    return map;
}

void removeStaleProfileTemps(const fs::path& file) {
    // Only "<name>.tmp-" followed by one to nine digits is considered, which keeps stol in range.
    const std::string prefix = file.filename().string() + ".tmp-";
    std::error_code ec;
    for (auto it = fs::directory_iterator(file.parent_path(), ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix)) {
            continue;
        }
        const std::string digits = name.substr(prefix.size());
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos ||
            digits.size() > 9) {
            continue;
        }
        const auto pid = static_cast<pid_t>(std::stol(digits));
        // A running process (ours included) may be writing it still.
        if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) {
            std::error_code removeEc;
            fs::remove(it->path(), removeEc);
        }
    }
}

bool saveProfileFile(const fs::path& file, const ProfileMap& profiles) {
    std::string content;
    for (const auto& [key, profile] : profiles) {
        content += formatProfileLine(key, profile);
        content += "\r\n";
    }
    // Never rewrite in place: a crash or a full disk mid-write would lose every profile.
    fs::path temp = file;
    temp += ".tmp-" + std::to_string(platform::currentProcessId());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    std::size_t done = 0;
    bool ok = true;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // The data is flushed before the rename, and close is evaluated first so it runs even after a
    // failure.
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    std::error_code ec;
    if (ok) {
        fs::rename(temp, file, ec);
        ok = !ec;
    }
    if (!ok) {
        fs::remove(temp, ec);
    }
    return ok;
}
