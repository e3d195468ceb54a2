#pragma once
// Interface languages and text lookup by string id (0..382) in the effective language.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class UiLanguage : int {
    System = 0,
    English = 1,
    Indonesian = 2,
    German = 3,
    Spanish = 4,
    French = 5,
    Italian = 6,
    Dutch = 7,
    Polish = 8,
    PortugueseBrazil = 9,
    Vietnamese = 10,
    Turkish = 11,
    Russian = 12,
    Ukrainian = 13,
    Thai = 14,
    Japanese = 15,
    Korean = 16,
    ChineseSimplified = 17,
    ChineseTraditional = 18,
};

inline constexpr int kUiStringCount = 384;  // ids 0..383
inline constexpr int kUiLanguageRows = 18;  // row = language - 1

// The menu order of the languages; System is offered separately, first.
inline constexpr std::array<UiLanguage, 18> kSelectableLanguages = {
    UiLanguage::English,
    UiLanguage::Indonesian,
    UiLanguage::German,
    UiLanguage::Spanish,
    UiLanguage::French,
    UiLanguage::Italian,
    UiLanguage::Dutch,
    UiLanguage::Polish,
    UiLanguage::PortugueseBrazil,
    UiLanguage::Vietnamese,
    UiLanguage::Turkish,
    UiLanguage::Russian,
    UiLanguage::Ukrainian,
    UiLanguage::Thai,
    UiLanguage::Japanese,
    UiLanguage::Korean,
    UiLanguage::ChineseSimplified,
    UiLanguage::ChineseTraditional,
};

// Settings::language, or the detected language when that is System. Never System.
UiLanguage effectiveUiLanguage();

// Returns the value of an environment variable, nullopt when unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;
// The language System means for this user: the LANGUAGE list, then the first set of
// LC_ALL, LC_MESSAGES, LANG ("zh_TW.UTF-8" is taken as "zh-TW"); English when nothing
// matches. Not cached. Never System.
UiLanguage detectSystemUiLanguage();
UiLanguage detectSystemUiLanguage(const EnvironmentLookup& environment);
// The prefix rule over a list of language names, in list order; nullopt when none matches.
std::optional<UiLanguage> uiLanguageFromPreferredNames(const std::vector<std::string>& names);

// Text of `id` in the effective language, falling back to English; empty for an unknown id.
// The view points into constant data and stays valid for the life of the process.
std::wstring_view localizedText(int id);
// The same lookup in an explicit language (System resolves as above).
std::wstring_view localizedTextIn(UiLanguage language, int id);
// The text of `id` used as a printf format ("%ls" takes const wchar_t*, "%d" int,
// "%.0f"/"%+.1f" double).
std::wstring formatLocalized(int id, ...);
std::wstring formatLocalizedIn(UiLanguage language, int id, ...);

// Native name ("Deutsch"); System gives the text of id 48; unknown values "English".
std::wstring_view uiLanguageDisplayName(UiLanguage language);
// Stored code ("de", "pt-BR", "system"); unknown values "en".
const char* uiLanguageCode(UiLanguage language);
// Exact, case-sensitive; anything else (also "system") gives System.
UiLanguage uiLanguageFromCode(std::string_view code);
