/*
 * Turns the many ways a subtitle names its language (tags, English or Korean names, SAMI class
 * names, file-name tokens and track labels) into one of nine two-letter codes, and turns codes
 * into names to show. normalizeLanguageCode does the main work: it first looks for an exact match
 * of the trimmed, lower-cased tag against every row, and only then accepts a row's code followed
 * by '-' or '_'. subtitleLanguageFromFileName cuts a file stem into tokens and passes them to it.
 * The tables are read-only and are built on first use.
 */
#include "player/subtitles/subtitle_language.h"

#include <array>
#include <initializer_list>
#include <vector>

#include "player/core/text_utils.h"
#include "player/subtitles/subtitle_text.h"
#include "player/subtitles/subtitle_track.h"

namespace {

// code is what gets returned; asciiForms are compared with the trimmed, lower-cased tag, and
// koreanNames with its wide form.
struct LanguageRow {
    const char* code;
    std::vector<std::string_view> asciiForms;
    std::vector<std::wstring_view> koreanNames;
};

// Rows are searched in order and the first match wins, so a form listed in two rows would always
// go to the earlier one.
const std::array<LanguageRow, 9>& languageRows() {
    static const std::array<LanguageRow, 9> rows = {{
        {"ko", {"ko", "kor", "kr", "korean"}, {L"한국어", L"한글"}},
        {"en", {"en", "eng", "us", "uk", "english"}, {L"영어"}},
        {"ja", {"ja", "jpn", "jp", "japanese"}, {L"일본어", L"일어"}},
        {"zh", {"zh", "chi", "zho", "chs", "cht", "cn", "tw", "hk", "chinese"}, {L"중국어"}},
        {"es", {"es", "spa", "esp", "spanish"}, {L"스페인어"}},
        {"de", {"de", "deu", "ger", "german"}, {L"독일어"}},
        {"fr", {"fr", "fra", "fre", "french"}, {L"프랑스어"}},
        {"pt", {"pt", "por", "br", "portuguese"}, {L"포르투갈어"}},
        {"ru", {"ru", "rus", "russian"}, {L"러시아어"}},
    }};
    return rows;
}

struct DisplayRule {
    std::string_view prefix;
    std::wstring_view name;
};

// Matched by prefix in table order, so the traditional-Chinese prefixes must come before "zh":
// "zh-tw" would otherwise show as 中文. Prefixes also catch longer forms: "kor" and "english" start
// with "ko" and "en".
constexpr std::array<DisplayRule, 12> kDisplayNames = {{
    {"ko", L"한국어"},
    {"en", L"English"},
    {"ja", L"日本語"},
    {"zh-hant", L"繁體中文"},
    {"zh-tw", L"繁體中文"},
    {"zh-hk", L"繁體中文"},
    {"zh", L"中文"},
    {"es", L"Español"},
    {"de", L"Deutsch"},
    {"fr", L"Français"},
    {"pt", L"Português"},
    {"ru", L"Русский"},
}};

// parts are searched as substrings of the upper-cased class name.
struct ClassRule {
    const char* code;
    std::vector<std::wstring_view> parts;
};

bool contains(std::wstring_view text, std::wstring_view part) {
    return text.find(part) != std::wstring_view::npos;
}

// Only ASCII capitals change: Korean markers stay comparable as they are.
bool labelHasMarker(const SubtitleTrack& track, std::initializer_list<std::wstring_view> markers) {
    const std::wstring label = toLowerWide(track.label);
    for (std::wstring_view marker : markers) {
        if (contains(label, marker)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string normalizeLanguageCode(std::string_view tag) {
    // Example: " EN-us " becomes "en-us". No exact form matches it, so the second loop finds "en"
    // followed by '-' and returns "en".
    const std::string t = toLowerAscii(trimAscii(tag));
    if (t.empty()) {
        return {};
    }
    // The Korean names can only be compared in wide form.
    const std::wstring w = toLowerWide(utf8ToWide(t));
    for (const LanguageRow& row : languageRows()) {
        for (std::string_view form : row.asciiForms) {
            if (t == form) {
                return row.code;
            }
        }
        for (std::wstring_view name : row.koreanNames) {
            if (w == name) {
                return row.code;
            }
        }
    }
    // The fallback runs only after every exact form has failed, and it uses only the codes, never
    // the longer forms: "english-sdh" gives "" because 'g' follows "en".
    for (const LanguageRow& row : languageRows()) {
        const std::string_view code = row.code;
        if (t.size() > code.size() && t.compare(0, code.size(), code) == 0 &&
            (t[code.size()] == '-' || t[code.size()] == '_')) {
            return row.code;
        }
    }
    return {};
}

std::wstring languageDisplayName(std::string_view code) {
    const std::string t = toLowerAscii(trimAscii(code));
    if (t.empty()) {
        return {};
    }
    for (const DisplayRule& rule : kDisplayNames) {
        // Example: "zh-Hant-TW" is lowered to "zh-hant-tw" and matches the "zh-hant" rule.
        if (t.compare(0, rule.prefix.size(), rule.prefix) == 0) {
            return std::wstring(rule.name);
        }
    }
    // An unknown code is shown in capitals, for example "it" as L"IT".
    return toUpperWide(utf8ToWide(t));
}

std::string samiClassLanguage(std::wstring_view className) {
    // Substrings are checked rule by rule, and the first hit wins. "KRCC" contains "KR" and gives
    // "ko"; a name containing both "KO" and "EN" also gives "ko", because that rule comes first.
    static const std::array<ClassRule, 4> rules = {{
        {"ko", {L"KR", L"KOR", L"KO", L"HAN"}},
        {"en", {L"EN", L"ENG", L"US"}},
        {"ja", {L"JP", L"JPN", L"JA"}},
        {"zh", {L"CN", L"CHS", L"CHT", L"ZH", L"CHI"}},
    }};
    const std::wstring upper = toUpperWide(std::wstring(className));
    for (const ClassRule& rule : rules) {
        for (std::wstring_view part : rule.parts) {
            if (contains(upper, part)) {
                return rule.code;
            }
        }
    }
    return {};
}

std::string subtitleLanguageFromFileName(std::wstring_view subtitleStem,
                                         std::wstring_view videoStem) {
    std::wstring_view rest = subtitleStem;
    // The video stem is removed only when the subtitle stem starts with it, compared
    // case-insensitively. Otherwise the whole subtitle stem is searched, including any title words
    // in it.
    if (!videoStem.empty() && subtitleStem.size() >= videoStem.size() &&
        toLowerWide(std::wstring(subtitleStem.substr(0, videoStem.size()))) ==
            toLowerWide(std::wstring(videoStem))) {
        rest.remove_prefix(videoStem.size());
    }
    std::vector<std::wstring> tokens;
    std::wstring token;
    // A token is a run of letters or digits, with Hangul counted as letters, so Korean names such
    // as 영어 survive as tokens.
    for (wchar_t c : rest) {
        if (isAlnumWide(c)) {
            token += c;
        } else if (!token.empty()) {
            tokens.push_back(toLowerWide(std::move(token)));
            token.clear();
        }
    }
    if (!token.empty()) {
        tokens.push_back(toLowerWide(std::move(token)));
    }
    // The token nearest the end wins: with no matching video stem, "show.kor.eng" gives "en",
    // while "2019" is skipped because it normalizes to "".
    for (auto it = tokens.rbegin(); it != tokens.rend(); ++it) {
        std::string code = normalizeLanguageCode(wideToUtf8(*it));
        if (!code.empty()) {
            return code;
        }
    }
    return {};
}

bool isKoreanSubtitleTrack(const SubtitleTrack& track) {
    // The code is checked first; the label markers are compared after the label is lower-cased.
    return track.languageCode == "ko" || labelHasMarker(track, {L"한국어", L"krcc", L".ko", L"(ko)",
                                                                L"(kor)", L"korean", L"[ko]"});
}

bool isEnglishSubtitleTrack(const SubtitleTrack& track) {
    return track.languageCode == "en" ||
           labelHasMarker(track, {L"english", L"영어", L".en", L"(en)", L"(eng)", L"[en]"});
}
