/*
 * Finds the subtitle files that go with a video and turns them into SubtitleTrack values.
 * discoverExternalSubtitleTracks lists the video's folder and any subtitle subfolders that exist,
 * and keeps files whose stem matches the video's stem. It sorts them naturally by name and sends
 * each through loadNative, the same path loadSubtitleFile uses for one chosen file. loadNative
 * reads the whole file under a size cap, decodes it to text and parses it by extension. Track
 * identifiers start with "ext:<index>", and the helpers at the end read that index back or replace
 * it.
 */
#include "player/subtitles/subtitle_discovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <unordered_set>

#include "player/core/redaction_names.h"
#include "player/core/text_utils.h"
#include "player/platform/text.h"
#include "player/subtitles/ass_parser.h"
#include "player/subtitles/sami_parser.h"
#include "player/subtitles/srt_parser.h"
#include "player/subtitles/subtitle_language.h"
#include "player/subtitles/subtitle_text.h"

namespace fs = std::filesystem;

namespace {

// Subfolders tried under the video's folder. On a case-sensitive file system the differently cased
// spellings can be distinct folders, so each one is checked.
constexpr std::array<std::wstring_view, 5> kSubtitleFolders = {L"Subs", L"Subtitles", L"subs",
                                                               L"subtitles", L"자막"};
// Label base used when the language guess has no display name.
constexpr std::wstring_view kUnnamedBase = L"외부 자막";

const std::unordered_set<std::wstring>& supportedExtensions() {
    static const std::unordered_set<std::wstring> extensions = {L"srt",  L"vtt", L"smi",
                                                                L"sami", L"ass", L"ssa"};
    return extensions;
}

// Only '/' separates components, so "/a/b.srt" gives "b.srt" and a path without a slash is
// returned whole.
std::wstring_view lastComponent(std::wstring_view path) {
    const size_t slash = path.rfind(L'/');
    return slash == std::wstring_view::npos ? path : path.substr(slash + 1);
}

// Position of the extension's dot in a file name; npos for none (".name",
// ".", "..").
size_t extensionDot(std::wstring_view name) {
    if (name == L"." || name == L"..") {
        return std::wstring_view::npos;
    }
    const size_t dot = name.rfind(L'.');
    // A dot at position 0 marks a hidden name, not an extension. "a.b.srt" gives 3 (the last dot),
    // and ".hidden" gives npos.
    return (dot == std::wstring_view::npos || dot == 0) ? std::wstring_view::npos : dot;
}

// Lower-cased extension without its dot.
std::wstring lowerExtension(std::wstring_view path) {
    const std::wstring_view name = lastComponent(path);
    const size_t dot = extensionDot(name);
    // "/x/Movie.SRT" gives "srt"; a name without an extension gives "".
    return dot == std::wstring_view::npos ? std::wstring()
                                          : toLowerWide(std::wstring(name.substr(dot + 1)));
}

fs::path toNativePath(std::wstring_view path) {
    return fs::path(platform::encodeFileName(path));
}

std::wstring fromNativeName(const fs::path& path) {
    return platform::decodeFileName(path.filename().native());
}

// Whole file, or nothing when it cannot be read or its size is out of range.
// O_NONBLOCK keeps a FIFO given as a subtitle from blocking the interface.
std::optional<std::string> readSubtitleBytes(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    std::optional<std::string> result;
    struct stat info {};
    // Only regular files of 1 to kMaxSubtitleFileBytes bytes are read. Empty files, directories
    // and FIFOs yield nothing. The buffer is sized from fstat before any read.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
        static_cast<std::uint64_t>(info.st_size) <= kMaxSubtitleFileBytes) {
        std::string bytes(static_cast<size_t>(info.st_size), '\0');
        size_t filled = 0;
        while (filled < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
            // A read interrupted by a signal is retried without losing the bytes already filled.
            if (got < 0 && errno == EINTR) {
                continue;
            }
            // End of file (the file shrank after fstat) or any other error stops the loop with
            // what was read so far.
            if (got <= 0) {
                break;
            }
            filled += static_cast<size_t>(got);
        }
        // A short read keeps its prefix; nothing read at all gives nullopt.
        if (filled > 0) {
            bytes.resize(filled);
            result = std::move(bytes);
        }
    }
    ::close(fd);
    return result;
}

// Fills an empty language code in identifiers only; the track's own language field stays empty.
std::string orUnd(const std::string& code) {
    return code.empty() ? std::string("und") : code;
}

std::vector<SubtitleTrack> tracksFromText(std::wstring_view text, std::wstring_view fileName,
                                          int32_t index, std::wstring_view videoStem) {
    const std::wstring ext = lowerExtension(fileName);
    const std::wstring extUpper = toUpperWide(ext);
    const std::wstring stem = fileNameStem(fileName);
    const std::string lang = subtitleLanguageFromFileName(stem, videoStem);
    std::wstring base = languageDisplayName(lang);
    if (base.empty()) {
        base = kUnnamedBase;
    }
    // With index 2 and an empty language guess, a .srt file gets the id "ext:2:und:srt".
    const std::string prefix = "ext:" + std::to_string(index);

    std::vector<SubtitleTrack> tracks;
    // A parse that yields no cues adds no track, so a readable file can still produce zero tracks.
    auto single = [&](std::vector<SubtitleCue> cues, const char* format) {
        if (!cues.empty()) {
            tracks.emplace_back(prefix + ":" + orUnd(lang) + ":" + format,
                                base + L" (외부 " + extUpper + L")", lang, SubtitleTrack::kKindFile,
                                std::move(cues), 0);
        }
    };
    if (ext == L"srt") {
        single(parseSrt(text), "srt");
    } else if (ext == L"vtt") {
        single(parseWebVtt(text), "vtt");
    } else if (ext == L"ass" || ext == L"ssa") {
        single(parseAss(text), "ass");
    } else if (ext == L"smi" || ext == L"sami") {
        auto classes = parseSami(text);
        // Several classes get "_<k>" after the index so their identifiers stay distinct, e.g.
        // "ext:0_1:<code>:smi". externalIndexEnd stops at '_', so all of them still report index
        // 0.
        const bool several = classes.size() > 1;
        int32_t k = 0;
        for (auto& [className, cues] : classes) {
            std::string code = samiClassLanguage(className);
            // A class without a recognised language falls back to the language guessed from the
            // file name. If both are empty, the class name is used in the identifier and the
            // label.
            if (code.empty()) {
                code = lang;
            }
            const std::wstring name = languageDisplayName(code);
            std::string id;
            std::wstring label;
            if (several) {
                id = prefix + "_" + std::to_string(k) + ":" +
                     (code.empty() ? wideToUtf8(className) : code) + ":smi";
                label = (name.empty() ? className : name) + L" (외부 SMI)";
            } else {
                id = prefix + ":" + orUnd(code) + ":smi";
                label = (name.empty() ? base : name) + L" (외부 SMI)";
            }
            tracks.emplace_back(std::move(id), std::move(label), code, SubtitleTrack::kKindFile,
                                std::move(cues), 0);
            ++k;
        }
    }
    return tracks;
}

// The extension is checked before the file is opened. Undecodable or empty text yields no tracks.
std::vector<SubtitleTrack> loadNative(const fs::path& path, int32_t index,
                                      std::wstring_view videoStem) {
    const std::wstring fileName = fromNativeName(path);
    if (!supportedExtensions().count(lowerExtension(fileName))) {
        return {};
    }
    const auto bytes = readSubtitleBytes(path);
    if (!bytes) {
        return {};
    }
    const auto text = decodeSubtitleText(bytes->data(), bytes->size());
    if (!text || text->empty()) {
        return {};
    }
    return tracksFromText(*text, fileName, index, videoStem);
}

// Case-insensitive. The candidate matches when it equals the stem or extends it after a separator.
// For the video stem "movie", "Movie.en" and "Movie_ko" match, but "Movies" does not.
bool matchesVideoStem(std::wstring_view candidateStem, std::wstring_view lowerVideoStem) {
    const std::wstring c = toLowerWide(std::wstring(candidateStem));
    if (c == lowerVideoStem) {
        return true;
    }
    // compare returns non-zero when the candidate does not start with the video stem.
    if (c.size() <= lowerVideoStem.size() || c.compare(0, lowerVideoStem.size(), lowerVideoStem)) {
        return false;
    }
    const wchar_t next = c[lowerVideoStem.size()];
    return next == L'.' || next == L'_' || next == L' ' || next == L'-';
}

}  // namespace

bool isSubtitleFile(std::wstring_view path) {
    // An empty path is rejected before the extension lookup.
    return !path.empty() && supportedExtensions().count(lowerExtension(path)) > 0;
}

std::wstring fileNameStem(std::wstring_view path) {
    const std::wstring_view name = lastComponent(path);
    const size_t dot = extensionDot(name);
    // "/a/Movie.mkv" gives "Movie", and ".hidden" stays whole.
    return std::wstring(dot == std::wstring_view::npos ? name : name.substr(0, dot));
}

std::vector<SubtitleTrack> discoverExternalSubtitleTracks(std::wstring_view videoPath) {
    if (videoPath.empty()) {
        return {};
    }
    std::error_code ec;
    const fs::path video = toNativePath(videoPath);
    // A missing video yields no tracks. Errors go to ec instead of throwing here and below.
    if (!fs::exists(video, ec)) {
        return {};
    }
    // A bare file name is searched for in the current directory.
    const fs::path folder = video.has_parent_path() ? video.parent_path() : fs::path(".");
    // The original case is kept for the language guess; the lower-case copy is used only for
    // matching.
    const std::wstring videoStem = fileNameStem(fromNativeName(video));
    const std::wstring lowerStem = toLowerWide(videoStem);

    // The video's own folder comes first, so its files precede subfolder files when their names
    // compare equal.
    std::vector<fs::path> folders = {folder};
    for (std::wstring_view name : kSubtitleFolders) {
        fs::path candidate = folder / toNativePath(name);
        if (!fs::is_directory(candidate, ec)) {
            continue;
        }
        // One folder under two spellings on a case-insensitive file system.
        const bool listed = std::any_of(folders.begin(), folders.end(), [&](const fs::path& f) {
            std::error_code eqError;
            return fs::equivalent(f, candidate, eqError);
        });
        if (!listed) {
            folders.push_back(std::move(candidate));
        }
    }

    struct Candidate {
        fs::path path;
        std::wstring name;
    };
    std::vector<Candidate> found;
    for (const fs::path& dir : folders) {
        // A folder that cannot be listed, or stops listing, contributes what it gave.
        fs::directory_iterator it(dir, ec);
        // An iteration error ends this folder; clearing ec afterwards lets the next folder start
        // fresh.
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            std::error_code typeError;
            if (!it->is_regular_file(typeError)) {
                continue;
            }
            std::wstring name = fromNativeName(it->path());
            if (isSubtitleFile(name) && matchesVideoStem(fileNameStem(name), lowerStem)) {
                found.push_back({it->path(), std::move(name)});
            }
        }
        ec.clear();
    }
    // Stable, so equal names keep folder order. The position after sorting becomes the identifier
    // index, making the first file "ext:0".
    std::stable_sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
        return naturalCompare(a.name, b.name) < 0;
    });

    std::vector<SubtitleTrack> tracks;
    for (size_t i = 0; i < found.size(); ++i) {
        // A file that gives no tracks still uses up its index, so indices in the result can skip
        // numbers.
        for (SubtitleTrack& track : loadNative(found[i].path, static_cast<int32_t>(i), videoStem)) {
            tracks.push_back(std::move(track));
        }
    }
    return tracks;
}

std::vector<SubtitleTrack> loadSubtitleFile(std::wstring_view path, int32_t index,
                                            std::wstring_view videoStem) {
    if (path.empty()) {
        return {};
    }
    // noteOpenedPath receives the path before loading, even when the load later yields nothing.
    noteOpenedPath(path);
    // Unlike discovery, the file is not checked against the video stem; index and videoStem are
    // used as given.
    return loadNative(toNativePath(path), index, videoStem);
}

namespace {

constexpr std::string_view kExternalPrefix = "ext:";

// Where the digits of the index end, or npos for an identifier of another kind.
size_t externalIndexEnd(std::string_view id) {
    if (id.substr(0, kExternalPrefix.size()) != kExternalPrefix) {
        return std::string_view::npos;
    }
    size_t end = kExternalPrefix.size();
    while (end < id.size() && id[end] >= '0' && id[end] <= '9') {
        ++end;
    }
    // "ext:" followed by no digit counts as an identifier of another kind. "ext:12_3:x" gives 6.
    return end == kExternalPrefix.size() ? std::string_view::npos : end;
}

}  // namespace

int32_t externalTrackIndex(std::string_view id) {
    const size_t end = externalIndexEnd(id);
    if (end == std::string_view::npos) {
        return 0;
    }
    const auto value =
        platform::parseInteger(id.substr(kExternalPrefix.size(), end - kExternalPrefix.size()));
    // A value parseInteger rejects, or one above INT32_MAX, gives 0, the same as a non-external
    // identifier.
    return value && *value <= INT32_MAX ? static_cast<int32_t>(*value) : 0;
}

std::string externalTrackIdWithIndex(std::string_view id, int32_t index) {
    const size_t end = externalIndexEnd(id);
    if (end == std::string_view::npos) {
        return std::string(id);
    }
    // Everything after the digits is kept, so ("ext:3_1:fr:smi", 5) gives "ext:5_1:fr:smi".
    return std::string(kExternalPrefix) + std::to_string(index) + std::string(id.substr(end));
}
