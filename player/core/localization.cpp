/*
 * Maps interface languages to stored codes, native names and string-table rows, and looks up and
 * formats interface text by id. A System setting is resolved on every lookup from the environment:
 * each LANGUAGE entry, then the first set of LC_ALL, LC_MESSAGES and LANG, each normalized and
 * tested against an ordered prefix table. An empty cell in a language's row falls back to English
 * row 0.
 */
#include "core/localization.h"

#include <cstdarg>
#include <cstdlib>
#include <cwchar>
#include <vector>

#include "core/settings.h"
#include "core/ui_string_table.h"

namespace {

struct LanguageRow {
    const char* code;
    std::wstring_view nativeName;
};

// Indexed by UiLanguage value; row 0 (System) takes its name from id 48.
constexpr LanguageRow kLanguages[] = {
    {"system", L""},
    {"en", L"English"},
    {"id", L"Bahasa Indonesia"},
    {"de", L"Deutsch"},
    {"es", L"Espa\u00F1ol"},
    {"fr", L"Fran\u00E7ais"},
    {"it", L"Italiano"},
    {"nl", L"Nederlands"},
    {"pl", L"Polski"},
    {"pt-BR", L"Portugu\u00EAs"},
    {"vi", L"Ti\u1EBFng Vi\u1EC7t"},
    {"tr", L"T\u00FCrk\u00E7e"},
    {"ru", L"\u0420\u0443\u0441\u0441\u043A\u0438\u0439"},
    {"uk", L"\u0423\u043A\u0440\u0430\u0457\u043D\u0441\u044C\u043A\u0430"},
    {"th", L"\u0E44\u0E17\u0E22"},
    {"ja", L"\u65E5\u672C\u8A9E"},
    {"ko", L"\uD55C\uAD6D\uC5B4"},
    {"zh-Hans", L"\u7B80\u4F53\u4E2D\u6587"},
    {"zh-Hant", L"\u7E41\u9AD4\u4E2D\u6587"},
};
// Rows of kLanguages, System included; the code and name lookups below bound their index by it.
constexpr int kLanguageCount = 19;

// The specific Chinese prefixes come before plain "zh" in kPrefixRules, so "zh-tw" gives
// Traditional while "zh-cn" falls through to Simplified.
struct PrefixRule {
    std::string_view prefix;
    UiLanguage language;
};

// Checked in this order; the first prefix that matches a name decides.
constexpr PrefixRule kPrefixRules[] = {
    {"ko", UiLanguage::Korean},
    {"ja", UiLanguage::Japanese},
    {"zh-hant", UiLanguage::ChineseTraditional},
    {"zh-tw", UiLanguage::ChineseTraditional},
    {"zh-hk", UiLanguage::ChineseTraditional},
    {"zh-mo", UiLanguage::ChineseTraditional},
    {"zh", UiLanguage::ChineseSimplified},
    {"de", UiLanguage::German},
    {"fr", UiLanguage::French},
    {"es", UiLanguage::Spanish},
    {"it", UiLanguage::Italian},
    {"nl", UiLanguage::Dutch},
    {"pl", UiLanguage::Polish},
    {"ru", UiLanguage::Russian},
    {"uk", UiLanguage::Ukrainian},
    {"tr", UiLanguage::Turkish},
    {"pt", UiLanguage::PortugueseBrazil},
    {"vi", UiLanguage::Vietnamese},
    {"th", UiLanguage::Thai},
    {"id", UiLanguage::Indonesian},
    {"in", UiLanguage::Indonesian},
    {"en", UiLanguage::English},
};

// POSIX locale names ("zh_TW.UTF-8@euro") in the tag form the prefixes expect ("zh-tw").
std::string normalizeLocaleName(std::string_view name) {
    std::string out;
    for (char c : name) {
        // Everything from the first '.' or '@' on is dropped, and only ASCII letters are
        // lowercased.
        if (c == '.' || c == '@') {
            break;
        }
        if (c == '_') {
            c = '-';
        }
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        out += c;
    }
    return out;
}

// Names in priority order. Example: LANGUAGE="de::fr" and LANG="pt_BR.UTF-8" give de, fr,
// pt_BR.UTF-8; the empty segment between the colons is skipped by end > start.
std::vector<std::string> preferredNames(const EnvironmentLookup& environment) {
    std::vector<std::string> names;
    if (const auto list = environment("LANGUAGE")) {
        std::size_t start = 0;
        while (start <= list->size()) {
            std::size_t end = list->find(':', start);
            if (end == std::string::npos) {
                end = list->size();
            }
            if (end > start) {
                names.push_back(list->substr(start, end - start));
            }
            start = end + 1;
        }
    }
    // The message locale is the first of these that is set, as the C library decides it.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        // An empty value counts as unset, so LC_ALL="" lets LC_MESSAGES decide.
        if (const auto value = environment(variable); value && !value->empty()) {
            names.push_back(*value);
            break;
        }
    }
    return names;
}

// The row is the language minus one; a value outside the table uses row 0, and an empty cell falls
// back to the row-0 entry, so an untranslated id shows the English text.
std::wstring_view tableEntry(UiLanguage language, int id) {
    if (id < 0 || id >= kUiStringCount) {
        return {};
    }
    int row = static_cast<int>(language) - 1;
    if (row < 0 || row >= kUiLanguageRows) {
        row = 0;
    }
    std::wstring_view entry = kUiStringTable[row][id];
    if (entry.empty()) {
        entry = kUiStringTable[0][id];
    }
    return entry;
}

// Not cached: a changed environment affects the next lookup.
UiLanguage resolved(UiLanguage language) {
    return language == UiLanguage::System ? detectSystemUiLanguage() : language;
}

std::wstring formatText(std::wstring_view format, va_list args) {
    if (format.empty()) {
        return {};
    }
    const std::wstring fmt(format);
    // glibc's vswprintf returns -1 when the buffer is too small instead of measuring,
    // so grow until it fits; only a true format error takes the stripping path below.
    constexpr std::size_t kMaxChars = 1 << 18;
    // At least 256 characters, else twice the format length plus 64; each failure multiplies the
    // size by four, so from 256 the tries are 1024, 4096, 16384, 65536 and 262144 before giving
    // up.
    std::vector<wchar_t> buffer(std::max<std::size_t>(256, fmt.size() * 2 + 64));
    while (true) {
        va_list copy;
        // vswprintf consumes its argument list, so each attempt formats from a fresh copy.
        va_copy(copy, args);
        const int written = std::vswprintf(buffer.data(), buffer.size(), fmt.c_str(), copy);
        va_end(copy);
        if (written >= 0 && static_cast<std::size_t>(written) < buffer.size()) {
            return std::wstring(buffer.data(), static_cast<std::size_t>(written));
        }
        if (buffer.size() >= kMaxChars) {
            break;
        }
        buffer.resize(buffer.size() * 4);
    }
    // Fallback: the raw format with only its first "%ls" and first "%d" removed; any other
    // conversion stays in the text as written.
    std::wstring stripped = fmt;
    if (stripped.size() >= 3) {
        if (const auto at = stripped.find(L"%ls"); at != std::wstring::npos) {
            stripped.erase(at, 3);
        }
    }
    if (stripped.size() >= 2) {
        if (const auto at = stripped.find(L"%d"); at != std::wstring::npos) {
            stripped.erase(at, 2);
        }
    }
    return stripped;
}

}  // namespace

UiLanguage effectiveUiLanguage() {
    return resolved(Settings::instance().language.load());
}

// For each name in turn, the first matching rule wins; "pt_PT" therefore gives PortugueseBrazil,
// while "C" or "POSIX" match nothing.
std::optional<UiLanguage> uiLanguageFromPreferredNames(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        const std::string lower = normalizeLocaleName(name);
        for (const PrefixRule& rule : kPrefixRules) {
            if (lower.starts_with(rule.prefix)) {
                return rule.language;
            }
        }
    }
    return std::nullopt;
}

UiLanguage detectSystemUiLanguage(const EnvironmentLookup& environment) {
    // No system default interface language to fall back on here: English.
    return uiLanguageFromPreferredNames(preferredNames(environment)).value_or(UiLanguage::English);
}

UiLanguage detectSystemUiLanguage() {
    return detectSystemUiLanguage([](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr) {
            return std::nullopt;
        }
        return std::string(value);
    });
}

std::wstring_view localizedText(int id) {
    return localizedTextIn(Settings::instance().language.load(), id);
}

std::wstring_view localizedTextIn(UiLanguage language, int id) {
    if (id < 0 || id >= kUiStringCount) {
        return {};
    }
    return tableEntry(resolved(language), id);
}

// The same arguments feed whichever language's text is chosen, so an id's conversions must match
// in every row.
std::wstring formatLocalized(int id, ...) {
    const std::wstring_view format = localizedText(id);
    va_list args;
    va_start(args, id);
    std::wstring out = formatText(format, args);
    va_end(args);
    return out;
}

std::wstring formatLocalizedIn(UiLanguage language, int id, ...) {
    const std::wstring_view format = localizedTextIn(language, id);
    va_list args;
    va_start(args, id);
    std::wstring out = formatText(format, args);
    va_end(args);
    return out;
}

// Values past the table give row 1, English; System gives the text of id 48 in the effective
// language.
std::wstring_view uiLanguageDisplayName(UiLanguage language) {
    const int value = static_cast<int>(language);
    if (value == 0) {
        return localizedText(48);
    }
    if (value < 1 || value >= kLanguageCount) {
        return kLanguages[1].nativeName;
    }
    return kLanguages[value].nativeName;
}

const char* uiLanguageCode(UiLanguage language) {
    const int value = static_cast<int>(language);
    if (value < 0 || value >= kLanguageCount) {
        return "en";
    }
    return kLanguages[value].code;
}

// Starting at 1 skips "system", which reaches the System fallback like any unknown code.
UiLanguage uiLanguageFromCode(std::string_view code) {
    for (int value = 1; value < kLanguageCount; ++value) {
        if (code == kLanguages[value].code) {
            return static_cast<UiLanguage>(value);
        }
    }
    return UiLanguage::System;
}
