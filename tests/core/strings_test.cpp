// Every listed interface text in all 18 languages: present, same printf directives and
// control characters as English, and formattable with the arguments English expects.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "core/localization.h"
#include "core/settings.h"
#include "core/ui_string_table.h"

namespace {

// The ids the interface uses; every other id is empty in every language.
constexpr int kListedIds[] = {
    0,   1,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18,  19,
    20,  21,  22,  23,  24,  25,  26,  27,  29,  30,  31,  33,  36,  37,  38,  39,  40,  41,  43,
    45,  46,  47,  48,  49,  50,  51,  52,  54,  55,  59,  63,  64,  65,  66,  67,  69,  70,  71,
    72,  73,  74,  75,  76,  79,  80,  81,  82,  83,  86,  87,  89,  90,  95,  96,  97,  98,  99,
    100, 101, 103, 104, 108, 109, 110, 111, 112, 114, 115, 119, 122, 124, 125, 127, 129, 134, 135,
    137, 140, 141, 142, 143, 144, 145, 146, 147, 151, 152, 153, 154, 155, 156, 157, 158, 159, 160,
    161, 162, 164, 165, 166, 167, 168, 169, 170, 171, 172, 173, 174, 175, 176, 177, 211, 212, 213,
    214, 215, 216, 217, 218, 219, 220, 221, 222, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236,
    237, 238, 239, 240, 242, 244, 245, 246, 247, 248, 250, 251, 252, 253, 254, 255, 257, 258, 260,
    261, 262, 263, 265, 266, 267, 268, 270, 271, 273, 274, 275, 276, 278, 279, 280, 281, 283, 284,
    285, 286, 287, 288, 289, 290, 291, 293, 294, 295, 296, 297, 298, 299, 300, 301, 302, 303, 304,
    305, 306, 307, 308, 309, 310, 311, 312, 313, 314, 315, 316, 317, 318, 319, 320, 322, 323, 324,
    325, 326, 327, 328, 329, 330, 331, 332, 333, 334, 336, 337, 338, 339, 340, 341, 342, 343, 344,
    345, 346, 347, 348, 349, 350, 351, 352, 353, 354, 355, 356, 357, 358, 359, 360, 361, 362, 363,
    364, 365, 366, 367, 368, 369, 370, 371, 372, 378, 379, 380, 381, 382, 383,
};

// The printf directives of a text in order; a '%' that starts none of them (the literal
// percent of ids 313-316) is kept as "%" so it must stand in the same place too.
std::vector<std::wstring> directives(std::wstring_view text) {
    // No entry is a prefix of another, so at most one can match at a given '%'; the entries are
    // compared by exact prefix starting at i.
    static constexpr std::wstring_view kKnown[] = {L"%%", L"%ls", L"%d", L"%.0f", L"%+.1f"};
    std::vector<std::wstring> out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'%') {
            continue;
        }
        // A '%' that starts no known entry, such as the one in "(100%)", is recorded as a bare
        // one-character "%", so its position still has to agree between languages.
        std::wstring_view found = L"%";
        for (std::wstring_view known : kKnown) {
            if (text.substr(i, known.size()) == known) {
                found = known;
                break;
            }
        }
        out.emplace_back(found);
        // Skips the rest of the matched directive so its characters are not scanned again; for
        // "%%d", i is 0 and found is "%%", so i becomes 1 and the loop moves to 2, where 'd' is
        // plain text rather than part of "%d".
        i += found.size() - 1;
    }
    return out;
}

// Keeps every character below 0x20 (newline, tab and the like) in its original order, so a
// translation must use the same line breaks and tabs in the same sequence as English.
std::wstring controlCharacters(std::wstring_view text) {
    std::wstring out;
    for (wchar_t c : text) {
        if (c < 0x20) {
            out += c;
        }
    }
    return out;
}

// The argument kinds a text takes, "%%" and literal percents left out.
std::wstring signature(std::wstring_view text) {
    std::wstring out;
    // Each directive becomes one letter: 's' for a string, 'i' for an int, and 'f' for either
    // float form. For example, "%ls has %d of %.0f%%" gives "sif", because "%%" and a bare "%" add
    // nothing.
    for (const std::wstring& d : directives(text)) {
        if (d == L"%ls") {
            out += L's';
        } else if (d == L"%d") {
            out += L'i';
        } else if (d == L"%.0f" || d == L"%+.1f") {
            out += L'f';
        }
    }
    return out;
}

// The markers are distinct and easy to find in formatted output; the checks below search for them,
// for '7' and for "1.5".
constexpr const wchar_t* kArgA = L"<alpha>";
constexpr const wchar_t* kArgB = L"<beta>";
constexpr int kInt = 7;
constexpr double kDouble = 1.5;

// formatLocalized of `id` in the current language with the canonical arguments of its
// English signature; false when the signature is one no caller uses.
bool formatCanonical(int id, std::wstring_view sig, std::wstring& out) {
    // Only the signatures listed here are accepted. If an English text gains a new combination,
    // this returns false and the test fails until a branch that passes the matching argument types
    // in that order is added.
    if (sig.empty()) {
        out = formatLocalized(id, kArgA, kInt);  // extra arguments must be ignored
    } else if (sig == L"s") {
        out = formatLocalized(id, kArgA);
    } else if (sig == L"i") {
        out = formatLocalized(id, kInt);
    } else if (sig == L"f") {
        out = formatLocalized(id, kDouble);
    } else if (sig == L"si") {
        out = formatLocalized(id, kArgA, kInt);
    } else if (sig == L"ss") {
        out = formatLocalized(id, kArgA, kArgB);
    } else if (sig == L"sis") {
        out = formatLocalized(id, kArgA, kInt, kArgB);
    } else if (sig == L"fs") {
        // The double comes first here because the English text's first directive is a float and
        // its second is a string.
        out = formatLocalized(id, kDouble, kArgA);
    } else if (sig == L"ii") {
        out = formatLocalized(id, kInt, kInt);
    } else if (sig == L"siii") {
        out = formatLocalized(id, kArgA, kInt, kInt, kInt);
    } else {
        return false;
    }
    return true;
}

// Converts each wchar_t separately as one code point, for readable failure messages. For example,
// U+00E9 is below 0x800, so it becomes the two bytes 0xC3 and 0xA9.
std::string utf8(std::wstring_view text) {
    std::string out;
    for (wchar_t w : text) {
        const auto c = static_cast<uint32_t>(w);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Saves the language at construction and restores it at destruction, so a test that switches the
// global language leaves it unchanged, even when an ASSERT returns early.
class LanguageGuard {
public:
    LanguageGuard() : m_previous(Settings::instance().language.load()) {}
    ~LanguageGuard() { Settings::instance().setLanguage(m_previous); }

private:
    UiLanguage m_previous;
};

TEST(UiStrings, EveryLanguageMatchesEnglish) {
    LanguageGuard guard;
    for (UiLanguage language : kSelectableLanguages) {
        Settings::instance().setLanguage(language);
        ASSERT_EQ(effectiveUiLanguage(), language);
        // The table row is the enum value minus one, and row 0 is read as English below.
        const int row = static_cast<int>(language) - 1;
        const char* code = uiLanguageCode(language);
        for (int id : kListedIds) {
            SCOPED_TRACE(std::string(code) + " id " + std::to_string(id));
            // Each listed id is used as an index into both rows, so every entry of kListedIds must
            // be below kUiStringCount.
            const std::wstring_view english = kUiStringTable[0][id];
            const std::wstring_view own = kUiStringTable[row][id];
            ASSERT_FALSE(english.empty());
            // The language's own text, not the English fallback.
            ASSERT_FALSE(own.empty());
            const std::wstring_view shown = localizedText(id);
            // Comparing data pointers rather than contents shows that localizedText returns this
            // row's own storage, not the English fallback or a copy that happens to be equal.
            EXPECT_EQ(shown.data(), own.data());
            EXPECT_EQ(shown.size(), own.size());
            EXPECT_EQ(directives(own), directives(english)) << utf8(own);
            EXPECT_EQ(controlCharacters(own), controlCharacters(english)) << utf8(own);

            // The argument kinds come from English; the directive check above already requires the
            // translation to have the same directives.
            const std::wstring sig = signature(english);
            std::wstring formatted;
            ASSERT_TRUE(formatCanonical(id, sig, formatted)) << "unexpected directives";
            EXPECT_FALSE(formatted.empty());
            // Only a text with no '%' at all must come out unchanged. A text that has only "%%" or
            // a literal percent also has an empty signature, but it is left out because formatting
            // may rewrite those percents.
            if (sig.empty() && directives(english).empty()) {
                EXPECT_EQ(formatted, own);
            }
            // Each argument made it into the text and no directive is left over.
            const std::size_t strings =
                static_cast<std::size_t>(std::count(sig.begin(), sig.end(), L's'));
            if (strings >= 1) {
                EXPECT_NE(formatted.find(kArgA), std::wstring::npos) << utf8(formatted);
            }
            if (strings >= 2) {
                EXPECT_NE(formatted.find(kArgB), std::wstring::npos) << utf8(formatted);
            }
            if (sig.find(L'i') != std::wstring::npos) {
                EXPECT_NE(formatted.find(L'7'), std::wstring::npos) << utf8(formatted);
            }
            if (sig.find(L'f') != std::wstring::npos) {
                EXPECT_NE(formatted.find(L"1.5"), std::wstring::npos) << utf8(formatted);
            }
            // An "%ls" or "%d" still present after formatting would mean a directive received no
            // argument.
            if (!sig.empty()) {
                EXPECT_EQ(formatted.find(L"%ls"), std::wstring::npos) << utf8(formatted);
                EXPECT_EQ(formatted.find(L"%d"), std::wstring::npos) << utf8(formatted);
            }
        }
        // Ids nobody uses stay empty, so a stray entry in a data file is caught.
        for (int id = 0, next = 0; id < kUiStringCount; ++id) {
            if (next < static_cast<int>(std::size(kListedIds)) && kListedIds[next] == id) {
                ++next;
                continue;
            }
            EXPECT_TRUE(kUiStringTable[row][id].empty()) << code << " id " << id;
        }
    }
}

// Distinct controls need distinct names: a user cannot tell two sliders or menus apart
// when a language gives them one word.
TEST(UiStrings, DistinctControlsHaveDistinctNamesInEveryLanguage) {
    // The what field exists only to name the pair in the failure message.
    struct Control {
        int id;
        const char* what;
    };
    constexpr Control kControls[] = {
        {36, "Clarity"},     {219, "Sharpness"}, {37, "Color"},
        {215, "Brightness"}, {217, "Contrast"},  {221, "Color Vibrance"},
    };
    for (UiLanguage language : kSelectableLanguages) {
        const int row = static_cast<int>(language) - 1;
        // Each unordered pair is compared once; with these 6 controls that is 15 comparisons per
        // language.
        for (std::size_t a = 0; a < std::size(kControls); ++a) {
            for (std::size_t b = a + 1; b < std::size(kControls); ++b) {
                // The two wstring_views are compared by content, so two different entries holding
                // the same word count as a clash.
                EXPECT_NE(kUiStringTable[row][kControls[a].id],
                          kUiStringTable[row][kControls[b].id])
                    << uiLanguageCode(language) << ": " << kControls[a].what << " and "
                    << kControls[b].what;
            }
        }
    }
}

// Checks exact texts for each language, in addition to the structural checks above: the seconds
// unit, the filled-in language label, and the literal percent.
TEST(UiStrings, GivenRowsForLanguageAndSecondsUnit) {
    LanguageGuard guard;
    using L = UiLanguage;
    struct Row {
        UiLanguage language;
        std::wstring_view seconds;     // id 297
        // An empty view means the id 46 label is not checked for that language.
        std::wstring_view language46;  // id 46 with "%ls" filled
    };
    const Row rows[] = {
        {L::English, L"s", L"Language: X"},
        {L::Indonesian, L"d", L"Bahasa: X"},
        {L::German, L"s", L"Sprache: X"},
        {L::Spanish, L"s", {}},
        {L::French, L"s", {}},
        {L::Italian, L"s", {}},
        {L::Dutch, L"s", {}},
        {L::Polish, L"s", {}},
        {L::PortugueseBrazil, L"s", {}},
        {L::Vietnamese, L"s", {}},
        {L::Turkish, L"sn", L"Dil: X"},
        {L::Russian, L"с", L"Язык: X"},
        {L::Ukrainian, L"с", L"Мова: X"},
        {L::Thai, L"วิ", L"ภาษา: X"},
        {L::Japanese, L"秒", L"言語: X"},
        {L::Korean, L"초", L"언어 변경: X"},
        {L::ChineseSimplified, L"秒", L"语言: X"},
        {L::ChineseTraditional, L"秒", L"語言: X"},
    };
    for (const Row& r : rows) {
        Settings::instance().setLanguage(r.language);
        SCOPED_TRACE(uiLanguageCode(r.language));
        EXPECT_EQ(localizedText(297), r.seconds);
        if (!r.language46.empty()) {
            // Filling "%ls" with "X" keeps the expected text short and shows exactly where the
            // argument lands.
            EXPECT_EQ(formatLocalized(46, L"X"), r.language46);
        }
        // The 1x volume-boost label keeps its literal percent as shown.
        EXPECT_NE(localizedText(316).find(L"(100%)"), std::wstring_view::npos);
    }
    // Sets Japanese after the loop to show that the unit follows a number directly, with no space
    // between; the guard then restores the earlier language.
    Settings::instance().setLanguage(L::Japanese);
    EXPECT_EQ(L"5" + std::wstring(localizedText(297)), L"5秒");
}

}  // namespace
