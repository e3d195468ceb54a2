/*
 * Tests how the interface language is picked from locale variables, how language codes and display
 * names map, and how strings are looked up and formatted from the localized table. detectWith
 * turns a map into the lookup callback that detectSystemUiLanguage takes, so detection runs
 * without touching the real environment. Several checks, such as the count of English rows and the
 * text of particular ids, pin the table's contents and must change along with it.
 */
#include <gtest/gtest.h>

#include <map>

#include "core/localization.h"

namespace {

using Env = std::map<std::string, std::string>;

UiLanguage detectWith(const Env& env) {
    // A missing name gives nullopt, unlike a name set to an empty string, as in the LC_ALL "" row.
    return detectSystemUiLanguage([&env](const char* name) -> std::optional<std::string> {
        const auto it = env.find(name);
        if (it == env.end()) {
            return std::nullopt;
        }
        return it->second;
    });
}

TEST(DetectSystemUiLanguage, EnvironmentTable) {
    using L = UiLanguage;
    struct Case {
        Env env;
        UiLanguage expected;
    };
    // The rows show the order: LC_ALL beats LC_MESSAGES, which beats LANG; an empty LC_ALL is
    // skipped; LANGUAGE is a colon list tried in turn, skipping unknown entries; the region picks
    // the Chinese script; and C, POSIX or nothing at all give English.
    const Case cases[] = {
        {{{"LANGUAGE", "en_GB:de_DE"}}, L::English},  // first name that matches wins
        {{{"LANG", "zh_TW.UTF-8"}}, L::ChineseTraditional},
        {{{"LANG", "zh_HK.UTF-8"}}, L::ChineseTraditional},
        {{{"LANG", "zh_MO"}}, L::ChineseTraditional},
        {{{"LANGUAGE", "zh-Hant-TW"}}, L::ChineseTraditional},
        {{{"LANG", "zh_CN.UTF-8"}}, L::ChineseSimplified},
        {{{"LANG", "zh_SG.GB2312"}}, L::ChineseSimplified},
        {{{"LANGUAGE", "zh-Hans-CN"}}, L::ChineseSimplified},
        {{{"LANG", "pt_PT.UTF-8"}}, L::PortugueseBrazil},
        {{{"LANG", "kok_IN"}}, L::Korean},  // a plain prefix test, not a subtag match
        {{{"LC_ALL", "de_DE.UTF-8@euro"}}, L::German},
        {{{"LANGUAGE", "xx:fr_FR"}, {"LANG", "ja_JP"}}, L::French},
        {{{"LANGUAGE", "xx"}, {"LANG", "ja_JP.UTF-8"}}, L::Japanese},
        {{{"LC_ALL", "ko_KR"}, {"LC_MESSAGES", "ru_RU"}, {"LANG", "it_IT"}}, L::Korean},
        {{{"LC_ALL", ""}, {"LC_MESSAGES", "uk_UA"}, {"LANG", "it_IT"}}, L::Ukrainian},
        {{{"LANG", "in_ID"}}, L::Indonesian},
        {{{"LANG", "id_ID.UTF-8"}}, L::Indonesian},
        {{{"LANG", "C.UTF-8"}}, L::English},
        {{{"LANG", "POSIX"}}, L::English},
        {{}, L::English},
    };
    for (const Case& c : cases) {
        // The label lists the row's variables so a failure shows which environment broke.
        std::string label;
        for (const auto& [k, v] : c.env) {
            label += k + "=" + v + " ";
        }
        EXPECT_EQ(detectWith(c.env), c.expected) << label;
    }
}

TEST(LanguageCodes, ExactCaseSensitiveMatch) {
    EXPECT_EQ(uiLanguageFromCode("zh-Hans"), UiLanguage::ChineseSimplified);
    EXPECT_EQ(uiLanguageFromCode("pt-BR"), UiLanguage::PortugueseBrazil);
    EXPECT_EQ(uiLanguageFromCode("ko"), UiLanguage::Korean);
    // Matching is exact and case-sensitive; unknown codes, and "system" itself, give System.
    for (const char* other : {"zh-hans", "KO", "pt", "EN", "system", ""}) {
        EXPECT_EQ(uiLanguageFromCode(other), UiLanguage::System) << other;
    }
    EXPECT_STREQ(uiLanguageCode(UiLanguage::System), "system");
    EXPECT_STREQ(uiLanguageCode(UiLanguage::English), "en");
    // A value outside the enum yields "en" rather than failing.
    EXPECT_STREQ(uiLanguageCode(static_cast<UiLanguage>(99)), "en");
    // Every selectable language must turn into a code and back into itself.
    for (UiLanguage l : kSelectableLanguages) {
        EXPECT_EQ(uiLanguageFromCode(uiLanguageCode(l)), l);
    }
    EXPECT_EQ(uiLanguageDisplayName(UiLanguage::German), L"Deutsch");
    EXPECT_EQ(uiLanguageDisplayName(UiLanguage::Vietnamese), L"Ti\u1EBFng Vi\u1EC7t");
    EXPECT_EQ(uiLanguageDisplayName(static_cast<UiLanguage>(-4)), L"English");
    // System's display name follows the effective language, which is English here because the
    // environment sets LANG.
    EXPECT_EQ(uiLanguageDisplayName(UiLanguage::System), L"System Default");  // LANG is English
}

TEST(LocalizedText, RangeAndFallback) {
    // Ids outside the table give an empty string rather than failing.
    EXPECT_TRUE(localizedText(384).empty());
    EXPECT_TRUE(localizedText(-1).empty());
    EXPECT_TRUE(localizedTextIn(UiLanguage::German, 2).empty());  // an unused id stays empty
    EXPECT_EQ(localizedTextIn(UiLanguage::English, 71),
              L"Motion Guard (Still Pixels & Subtitles)\tCtrl+M");
    EXPECT_EQ(localizedTextIn(UiLanguage::English, 25),
              L"Press \\ to split the screen and see the difference in real time.");
    // An unknown language falls back to the English text.
    EXPECT_EQ(localizedTextIn(static_cast<UiLanguage>(99), 20), L"Got It");
    EXPECT_FALSE(localizedTextIn(UiLanguage::English, 0).empty());
    EXPECT_NE(effectiveUiLanguage(), UiLanguage::System);
    // Whatever rows exist, a listed English id never looks up as empty in any language.
    for (int id = 0; id < kUiStringCount; ++id) {
        // For each id with English text, every selectable language must give a non-empty string,
        // by its own row or by falling back.
        if (localizedTextIn(UiLanguage::English, id).empty()) {
            continue;
        }
        for (UiLanguage l : kSelectableLanguages) {
            EXPECT_FALSE(localizedTextIn(l, id).empty()) << id << " " << static_cast<int>(l);
        }
    }
}

TEST(LocalizedText, EnglishRowHoldsTheListedIds) {
    int listed = 0;
    for (int id = 0; id < kUiStringCount; ++id) {
        listed += localizedTextIn(UiLanguage::English, id).empty() ? 0 : 1;
    }
    // The English row holds 281 strings, and id 325 has a line break at character 78.
    EXPECT_EQ(listed, 281);
    EXPECT_EQ(localizedTextIn(UiLanguage::English, 325).find(L"\r\n"), 78u);
}

TEST(FormatLocalized, DirectivesAndLongArguments) {
    EXPECT_EQ(formatLocalizedIn(UiLanguage::English, 7, L"Vivid"), L"Clarity: Vivid");
    EXPECT_EQ(formatLocalizedIn(UiLanguage::English, 252, 85), L"Mute (M) \u00B7 Volume 85%");
    EXPECT_EQ(formatLocalizedIn(UiLanguage::English, 233, 0.5), L"Reset Sync 0.0s (+0.5s)");
    EXPECT_EQ(formatLocalizedIn(UiLanguage::English, 359, 1920, 1088),
              L"Optimizing Neural Engine (1920x1088)...");
    // Extra arguments for a string without directives are ignored, and an id outside the table
    // formats to an empty string.
    EXPECT_EQ(formatLocalizedIn(UiLanguage::English, 20, 5, L"x"), L"Got It");
    EXPECT_EQ(formatLocalizedIn(UiLanguage::English, 384, 5), L"");
    // Far longer than any first guess of the buffer: the result must grow, not get stripped.
    const std::wstring longPath(20000, L'p');
    // 20,000 characters force the formatting buffer to grow; the whole path must come back.
    EXPECT_EQ(formatLocalizedIn(UiLanguage::English, 278, longPath.c_str()),
              L"Unable to open media: " + longPath);
    // formatLocalized uses the effective language, English in this run.
    EXPECT_EQ(formatLocalized(13, L"Natural"), L"Color: Natural");
}

}  // namespace
