/*
 * Tests the text helpers behind the subtitle parsers: byte decoding with encoding detection, line
 * splitting, case-insensitive replacement, ASCII trimming and number reading. Then come track cue
 * lookup and language-tag handling. The Korean tail test compares against
 * platform::decodeCp949Strict, so its expectations follow that function rather than a list kept in
 * the test. trackOf builds a file-kind track from bare cues.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "player/platform/codepage.h"
#include "player/subtitles/subtitle_language.h"
#include "player/subtitles/subtitle_text.h"
#include "player/subtitles/subtitle_track.h"

namespace {

using namespace std::string_view_literals;

// Passes the view's full length, so sv literals with embedded zero bytes (the UTF-16 cases) reach
// the decoder whole.
std::optional<std::wstring> decode(std::string_view bytes) {
    return decodeSubtitleText(bytes.data(), bytes.size());
}

// The cases move from marked files through unmarked UTF-8 to the 949 and 1252 fallbacks. A mark
// alone gives an empty string rather than nullopt.
TEST(DecodeSubtitleText, ChoosesTheEncoding) {
    struct Case {
        const char* name;
        std::string_view bytes;
        std::optional<std::wstring> text;
    };
    const Case cases[] = {
        {"bom only is the empty text", "\xEF\xBB\xBF"sv, std::wstring()},
        {"utf-8 bom",
         "\xEF\xBB\xBF"
         "caf\xC3\xA9"sv,
         L"caf\u00E9"},
        {"utf-8 bom, invalid bytes replaced",
         "\xEF\xBB\xBF"
         "a\xFF"sv,
         L"a\uFFFD"},
        {"utf-16le, odd byte dropped",
         "\xFF\xFE"
         "A\0B"sv,
         L"A"},
        {"utf-16be", "\xFE\xFF\0A"sv, L"A"},
        {"utf-16le mark only", "\xFF\xFE"sv, std::wstring()},
        {"plain ascii", "Hello"sv, L"Hello"},
        {"utf-8 without mark", "\xED\x95\x9C\xEA\xB8\x80"sv, L"\uD55C\uAE00"},
        {"949 syllable", "\xB0\xA1"sv, L"\uAC00"},
        // C7 D1 is not UTF-8: the whole file, ASCII included, goes to 949.
        {"one bad byte sends the file to 949", "Hi \xC7\xD1 there"sv, L"Hi \uD55C there"},
        // One byte 949 does not define: a replacement for it, the Korean kept.
        {"korean with one bad byte", "\xBE\xC8\xB3\xE7\x80"sv, L"\uC548\uB155\uFFFD"},
        {"korean with a bad byte inside", "\xBE\xC8 \xFF \xB3\xE7"sv, L"\uC548 \uFFFD \uB155"},
        // E9 20 is no 949 pair: bad bytes outnumber the Korean, and 1252 decides.
        {"western european text is 1252", "caf\xE9 cr\xE8me \x93ok\x94"sv,
         L"caf\u00E9 cr\u00E8me \u201Cok\u201D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(c.bytes), c.text);
    }
    // A null pointer with a nonzero size gives nullopt, and so does a valid pointer with zero
    // size.
    EXPECT_FALSE(decodeSubtitleText(nullptr, 5).has_value());
    EXPECT_FALSE(decodeSubtitleText("x", 0).has_value());
}

// Every ending a Korean file can have: a lone high byte, or a pair of high bytes, last or
// before a line end. What is undefined is replaced, the line end after it is kept, and
// nothing past the end is read (which the sanitizer build checks).
TEST(DecodeSubtitleText, KoreanTextWithEveryEnding) {
    const std::string korean = "\xBE\xC8\xB3\xE7\xC7\xCF";
    const std::wstring text = L"\uC548\uB155\uD558";
    // Covers 128 lone high bytes plus 128 * 128 pairs, each with and without CRLF: 128 + 32,768
    // decodes.
    for (int x = 0x80; x <= 0xFF; ++x) {
        SCOPED_TRACE("first byte " + std::to_string(x));
        EXPECT_EQ(decode(korean + static_cast<char>(x)), text + L"\uFFFD");
        for (int y = 0x80; y <= 0xFF; ++y) {
            SCOPED_TRACE("second byte " + std::to_string(y));
            const std::string pair{static_cast<char>(x), static_cast<char>(y)};
            // Strict decoding of the pair alone tells whether 949 defines it. If it does, the full
            // decode must end in exactly that character.
            const auto defined = platform::decodeCp949Strict(pair);
            // `after` is written as wide text, narrowed to bytes for the input and compared as
            // wide text in the result.
            for (const std::wstring after : {L"", L"\r\n"}) {
                const auto got = decode(korean + pair + std::string(after.begin(), after.end()));
                ASSERT_TRUE(got);
                if (defined) {
                    EXPECT_EQ(*got, text + *defined + after);
                    continue;
                }
                // One replacement for the pair, or one for each of its bytes.
                const bool once = *got == text + L"\uFFFD" + after;
                EXPECT_TRUE(once || *got == text + L"\uFFFD\uFFFD" + after);
            }
        }
    }
}

// LF, CRLF, CR CR LF and a lone CR each count as one break. A trailing break yields a final empty
// line, and empty input is one empty line.
TEST(SplitLines, BreaksAtEveryLineEndOnce) {
    struct Case {
        std::wstring_view text;
        std::vector<std::wstring> lines;
    };
    const Case cases[] = {
        {L"a\r\n\r\nb", {L"a", L"", L"b"}},
        {L"a\r", {L"a", L""}},
        {L"", {L""}},
        {L"a\nb\rc\r\nd", {L"a", L"b", L"c", L"d"}},
        {L"a\r\r\nb\r\r\n\r\r\nc", {L"a", L"b", L"", L"c"}},  // CR CR LF is one break
        {L"a\r\rb", {L"a", L"", L"b"}},                       // lone CRs each break
        {L"a\n", {L"a", L""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(splitLines(c.text), c.lines);
    }
}

// Matching ignores case. The search resumes after each inserted text, so "a" to "aa" doubles "aa"
// once instead of looping. An empty pattern or one longer than the text changes nothing.
TEST(ReplaceAllCaseInsensitive, ResumesAfterEachReplacement) {
    std::wstring text = L"x &AMP; y &amp; z";
    replaceAllCaseInsensitive(text, L"&amp;", L"&");
    EXPECT_EQ(text, L"x & y & z");

    text = L"aa";
    replaceAllCaseInsensitive(text, L"a", L"aa");
    EXPECT_EQ(text, L"aaaa");

    text = L"abc";
    replaceAllCaseInsensitive(text, L"", L"x");
    EXPECT_EQ(text, L"abc");
    replaceAllCaseInsensitive(text, L"abcd", L"x");
    EXPECT_EQ(text, L"abc");
}

// Only ASCII whitespace and NUL are trimmed, and only A to Z are lowered; bytes such as 0xA0 and
// 0xC4 pass unchanged.
TEST(AsciiHelpers, TrimAndLowerOnlyAscii) {
    EXPECT_EQ(trimAscii(std::string(" \0\t \0 "sv)), "");
    EXPECT_EQ(trimAscii(" \xA0x\xFF\n"), "\xA0x\xFF");
    EXPECT_EQ(toLowerAscii("AbC\xC4"), "abc\xC4");
}

// A leading number is read after spaces and the rest is ignored. inf is accepted, while an
// overflowing value and a non-ASCII digit give nullopt.
TEST(ReadLeadingNumber, ReadsThePrefixOnly) {
    EXPECT_EQ(readLeadingNumber(L" 1.5x"), 1.5);
    EXPECT_EQ(readLeadingNumber(L"-2e1"), -20.0);
    EXPECT_TRUE(std::isinf(*readLeadingNumber(L"inf")));
    EXPECT_FALSE(readLeadingNumber(L"x1").has_value());
    EXPECT_FALSE(readLeadingNumber(L"1e999").has_value());
    EXPECT_FALSE(readLeadingNumber(L"\u0661").has_value());  // not an ASCII digit
}

// The id, label and kind are fixed; only the cues vary, and the constructor orders them.
SubtitleTrack trackOf(std::vector<SubtitleCue> cues) {
    return SubtitleTrack("ext:0:und:srt", L"t", "", SubtitleTrack::kKindFile, std::move(cues), 0);
}

TEST(SubtitleTrack, SortsByStartThenEnd) {
    SubtitleTrack track = trackOf({{5, 6, L"c"}, {1, 3, L"b"}, {1, 2, L"a"}});
    ASSERT_EQ(track.cues.size(), 3u);
    EXPECT_EQ(track.cues[0].text, L"a");
    EXPECT_EQ(track.cues[1].text, L"b");
    EXPECT_EQ(track.cues[2].text, L"c");
}

// Both the start and the end of a cue count as active. Active cues are joined by newlines in start
// order, and a text repeated by two active cues appears once. At 2.0 all three cues are active,
// giving "one\ntwo". At 2.5 the first has ended, so the later "one" follows "two". NaN, infinity
// and an empty track give no text.
TEST(SubtitleTrack, ActiveTextBoundaries) {
    SubtitleTrack track = trackOf({{1, 2, L"one"}, {1.5, 3, L"two"}, {1.8, 3, L"one"}});
    EXPECT_FALSE(track.activeTextAt(0.999).has_value());
    EXPECT_EQ(track.activeTextAt(1.0), L"one");       // start inclusive
    EXPECT_EQ(track.activeTextAt(2.0), L"one\ntwo");  // end inclusive, duplicate once
    EXPECT_EQ(track.activeTextAt(2.5), L"two\none");
    EXPECT_FALSE(track.activeTextAt(3.0001).has_value());
    EXPECT_FALSE(track.activeTextAt(std::nan("")).has_value());
    EXPECT_FALSE(track.activeTextAt(std::numeric_limits<double>::infinity()).has_value());
    EXPECT_FALSE(trackOf({}).activeTextAt(1.0).has_value());
}

// All nine cues are active at 50 s, but only the seven with the latest starts, c to i, are
// returned.
TEST(SubtitleTrack, LooksAtTheLastSevenStartedCues) {
    std::vector<SubtitleCue> cues;
    for (int i = 0; i < 9; ++i) {
        cues.push_back(
            {static_cast<double>(i), 100.0, std::wstring(1, static_cast<wchar_t>(L'a' + i))});
    }
    EXPECT_EQ(trackOf(cues).activeTextAt(50.0), L"c\nd\ne\nf\ng\nh\ni");
}

// Tags are trimmed and case-folded, and most region suffixes (-GB, _TW, -hant) fall away. Yet
// "eng-x", "ita" and "und" give empty, and the Korean names give ko.
TEST(SubtitleLanguage, NormalizesTags) {
    const std::pair<const char*, const char*> cases[] = {
        {" KOR ", "ko"},  {"En-GB", "en"}, {"pt-BR", "pt"},   {"zh_TW", "zh"},
        {"한국어", "ko"}, {"한글", "ko"},  {"und", ""},       {"ita", ""},
        {"", ""},         {"eng-x", ""},   {"zh-hant", "zh"}, {"fre", "fr"},
    };
    for (const auto& [tag, code] : cases) {
        EXPECT_EQ(normalizeLanguageCode(tag), code) << tag;
    }
}

// A traditional-script Chinese region gets its own name. A code without a name is shown
// upper-cased. samiClassLanguage matches substrings: ENKR gives ko, and BONUS gives en.
TEST(SubtitleLanguage, DisplayNamesAndClasses) {
    EXPECT_EQ(languageDisplayName("zh-tw"), L"繁體中文");
    EXPECT_EQ(languageDisplayName("zh"), L"中文");
    EXPECT_EQ(languageDisplayName("ZH-HK"), L"繁體中文");
    EXPECT_EQ(languageDisplayName("it"), L"IT");
    EXPECT_EQ(languageDisplayName(""), L"");
    EXPECT_EQ(samiClassLanguage(L"krcc"), "ko");
    EXPECT_EQ(samiClassLanguage(L"ENKR"), "ko");
    EXPECT_EQ(samiClassLanguage(L"BONUS"), "en");  // containment: "US"
    EXPECT_EQ(samiClassLanguage(L"JAPANESE"), "ja");
    EXPECT_EQ(samiClassLanguage(L"ABC"), "");
}

// The language comes from what follows the movie stem. With KOR then eng, the later one wins. A
// stem equal to the movie name gives nothing, even when it holds a language word.
TEST(SubtitleLanguage, FromFileName) {
    const std::pair<const wchar_t*, const char*> cases[] = {
        {L"Movie.ko", "ko"},    {L"Movie - English", "en"}, {L"Movie.2023.KOR.eng", "en"},
        {L"Movie.ko-KR", "ko"}, {L"Movie.zh-Hant", "zh"},   {L"Movie.한국어", "ko"},
        {L"Movie", ""},         {L"Movie.forced", ""},      {L"movie.JA", "ja"},
    };
    for (const auto& [stem, code] : cases) {
        EXPECT_EQ(subtitleLanguageFromFileName(stem, L"Movie"), code);
    }
    EXPECT_EQ(subtitleLanguageFromFileName(L"English Lessons", L"English Lessons"), "");
}

// A track counts as Korean or English by its code or, when the code is empty, by words in its
// label. The last two labels match neither language.
TEST(SubtitleLanguage, KoreanAndEnglishLookingTracks) {
    auto track = [](const char* code, const wchar_t* label) {
        return SubtitleTrack("id", label, code, SubtitleTrack::kKindEmbedded, {}, 1);
    };
    EXPECT_TRUE(isKoreanSubtitleTrack(track("ko", L"x")));
    EXPECT_TRUE(isKoreanSubtitleTrack(track("", L"Signs [KO]")));
    EXPECT_TRUE(isKoreanSubtitleTrack(track("", L"KrCc (Embedded MKV)")));
    EXPECT_TRUE(isEnglishSubtitleTrack(track("", L"영어 자막")));
    EXPECT_FALSE(isKoreanSubtitleTrack(track("", L"외부 자막 (외부 SRT)")));
    EXPECT_FALSE(isEnglishSubtitleTrack(track("", L"외부 자막 (외부 SRT)")));
}

}  // namespace
