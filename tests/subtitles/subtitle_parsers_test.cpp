/*
 * Drives each subtitle parser with fixture files and inline strings, then compares the cues it
 * returns with the expected start, end and text. The timestamp and cue-timing readers are checked
 * first, then the SRT, WebVTT, SAMI and ASS parsers, and last the shared markup cleaner. Most
 * tests build a table of named cases and loop over it under SCOPED_TRACE, so a failure names its
 * case. expectCues is the common comparison, and replaceAll rewrites one fixture's line ends so
 * the SRT test can show that the parse does not depend on them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "player/subtitles/ass_parser.h"
#include "player/subtitles/sami_parser.h"
#include "player/subtitles/srt_parser.h"
#include "player/subtitles/subtitle_markup.h"
#include "tests/subtitles/subtitle_test_util.h"

namespace {

// One wanted cue, in seconds. The case tables brace-initialise it as {start, end, text}, so
// integer literals like {1, 2, L"A"} widen to doubles.
struct Expected {
    double start;
    double end;
    std::wstring text;
};

// A size mismatch makes ASSERT_EQ return from this helper, so the loop never indexes past the
// shorter vector. EXPECT_DOUBLE_EQ allows only a few ULPs of difference, so a parser that computes
// 2.5 or 1.2 by another rounding path still has to land almost exactly on the value.
void expectCues(const std::vector<SubtitleCue>& cues, const std::vector<Expected>& expected) {
    ASSERT_EQ(cues.size(), expected.size());
    for (size_t i = 0; i < cues.size(); ++i) {
        // Tags every failure below with the cue index, so a wrong third cue reports 2.
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(cues[i].start, expected[i].start);
        EXPECT_DOUBLE_EQ(cues[i].end, expected[i].end);
        EXPECT_EQ(cues[i].text, expected[i].text);
    }
}

// The search resumes after the inserted text, so a replacement that contains `from` is not matched
// again. Example: "\n" to "\r\n" on "a\nb" matches at 1, giving "a\r\nb", and the next search
// starts at 1 + 2 = 3, past the new LF.
std::wstring replaceAll(std::wstring text, std::wstring_view from, std::wstring_view to) {
    for (size_t at = text.find(from); at != std::wstring::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Each row pairs an input with the seconds wanted, or nullopt for a rejection. The rows show that
// leading spaces and trailing words are tolerated, two or three colon fields are read, and a comma
// or a dot starts the fraction. Fields may be signed or fractional ("1.5:30" gives 1.5 * 60 + 30 =
// 120). Four fields, an empty field or a field beyond double range reject the stamp.
TEST(SubtitleTimestamp, ReadsEveryForm) {
    const std::pair<const wchar_t*, std::optional<double>> cases[] = {
        {L"00:00:01,500", 1.5},     {L"01:02:03.400", 3723.4},
        {L"00:01.250", 1.25},       {L"0:00:01.50", 1.5},
        {L"90:00", 5400.0},         {L" 00:00:02,000 and more words", 2.0},
        {L"-1:00", -60.0},          {L"12", std::nullopt},
        {L"1:2:3:4", std::nullopt}, {L"00::01", std::nullopt},
        {L"ab:00", std::nullopt},   {L"1e999:00", std::nullopt},
        {L"", std::nullopt},        {L"00:01.000line:40%", 1.0},
        {L"1.5:30", 120.0},         {L"00:00:01.5e1", 15.0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const auto& [text, value] = cases[i];
        const auto got = parseSubtitleTimestamp(text);
        // ASSERT stops the whole test before *got is read from an empty optional.
        ASSERT_EQ(got.has_value(), value.has_value());
        if (value) {
            // A tolerance is used instead of exact equality because values like 3723.4 come from
            // summing several fields.
            EXPECT_NEAR(*got, *value, 1e-9);
        }
    }
}

// parseCueTiming returns the start and end around an arrow. Anything after the end time is
// ignored, even when it is glued to it. A single-dash arrow or an unreadable end gives nullopt.
TEST(CueTiming, ArrowAndSettings) {
    EXPECT_EQ(parseCueTiming(L"00:00:01,000 --> 00:00:02,000 X1:40 X2:600 Y1:20 Y2:50"),
              std::make_pair(1.0, 2.0));
    EXPECT_EQ(parseCueTiming(L"00:01.000-->00:04.000\talign:start"), std::make_pair(1.0, 4.0));
    EXPECT_EQ(parseCueTiming(L"00:05 --> 00:01"), std::make_pair(5.0, 1.0));  // order kept
    EXPECT_FALSE(parseCueTiming(L"00:00:01,000 -> 00:00:02,000").has_value());
    EXPECT_FALSE(parseCueTiming(L"00:00:01,000 --> soon").has_value());
    EXPECT_EQ(parseCueTiming(L"00:00.000 --> 00:01.000line:40% size:40%"),
              std::make_pair(0.0, 1.0));
}

TEST(SrtParser, NumberedFixture) {
    expectCues(parseSrt(readFixtureText("numbered.srt")),
               {{1, 2.5, L"Hello there"}, {3, 4, L"Second & last\n1999"}, {5, 6, L"Third"}});
}

// Parses one fixture with LF, CRLF, lone CR and CR CR LF line ends, and once more with a leading
// byte-order mark. Each variant must yield the same texts as the LF parse.
TEST(SrtParser, SameCuesWhateverTheLineEndsNumbersOrMark) {
    const std::wstring lf = readFixtureText("numbered.srt");
    const auto reference = parseSrt(lf);
    const std::wstring variants[] = {
        replaceAll(lf, L"\n", L"\r\n"),
        replaceAll(lf, L"\n", L"\r"),
        replaceAll(lf, L"\n", L"\r\r\n"),  // CR CR LF, as a doubled line-end translation writes
        L"\uFEFF" + lf,
    };
    for (const std::wstring& text : variants) {
        const auto cues = parseSrt(text);
        // Only the count and the texts are compared here, not the times.
        ASSERT_EQ(cues.size(), reference.size());
        for (size_t i = 0; i < cues.size(); ++i) {
            EXPECT_EQ(cues[i].text, reference[i].text);
        }
    }
    // Without numbers the cues are the same.
    expectCues(parseSrt(L"00:00:01,000 --> 00:00:02,000\nA\n\n00:00:03,000 --> 00:00:04,000\nB\n"),
               {{1, 2, L"A"}, {3, 4, L"B"}});
}

// Named SRT inputs with an irregular layout. An empty expected list means that no cue may come
// out. A timing line starts a cue even with no blank line before it. A line that does not begin
// with a time stays text even if it holds an arrow. Zero-length and reversed cues are dropped, and
// so are cues left empty after markup cleaning. A block with an unreadable time is skipped without
// losing the block after it.
TEST(SrtParser, EdgeCases) {
    struct Case {
        const char* name;
        std::wstring_view text;
        std::vector<Expected> cues;
    };
    const Case cases[] = {
        {"numbered cues without blank lines",
         L"1\n00:00:01,000 --> 00:00:02,000\nA\n2\n00:00:03,000 --> 00:00:04,000\nB",
         {{1, 2, L"A"}, {3, 4, L"B"}}},
        {"timing line right after text starts a cue",
         L"00:00:01,000 --> 00:00:02,000\nA\n00:00:03,000 --> 00:00:04,000\nB",
         {{1, 2, L"A"}, {3, 4, L"B"}}},
        {"arrow inside text stays text",
         L"00:00:01,000 --> 00:00:02,000\nA --> B\nsaid 00:00:03,000 --> 00:00:04,000",
         {{1, 2, L"A --> B\nsaid 00:00:03,000 --> 00:00:04,000"}}},
        {"entities: nbsp is a space, lrm stays, tag left open stays",
         L"00:00:01,000 --> 00:00:02,000\nA&nbsp;B &lrm;\n1 < 2 <b",
         {{1, 2, L"A B &lrm;\n1 < 2 <b"}}},
        {"end equal to start dropped",
         L"00:00:01,000 --> 00:00:01,000\nA\n\n"
         L"00:00:03,000 --> 00:00:02,000\nB",
         {}},
        {"only tags or nbsp dropped",
         L"00:00:01,000 --> 00:00:02,000\n<i></i>\n\n00:00:03,000 --> 00:00:04,000\n&nbsp;&NBSP;",
         {}},
        {"tag across lines removed",
         L"00:00:01,000 --> 00:00:02,000\nA <font\ncolor=red>B</font>",
         {{1, 2, L"A B"}}},
        {"unreadable block skipped",
         L"1\n00:00:xx --> 00:00:02,000\nlost\n\n2\n00:00:03,000 --> 00:00:04,000\nkept",
         {{3, 4, L"kept"}}},
        {"no cue at all", L"just some text\nwithout timing", {}},
    };
    // SCOPED_TRACE takes the case name, so failures inside expectCues say which input produced
    // them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectCues(parseSrt(c.text), c.cues);
    }
}

// The WebVTT parser shares the SRT fixture style but has its own entity set, so &lrm; and &RLM;
// become the direction marks and &nbsp; becomes U+00A0 rather than a plain space.
TEST(WebVttParser, FixtureAndHeaderRules) {
    expectCues(parseWebVtt(readFixtureText("sample.vtt")),
               {{1, 4, L"Hi there"}, {5, 6.5, L"Line two"}});
    // No digits rule: a number line before a timing line is text here, but
    // the timing line still starts the next cue.
    expectCues(parseWebVtt(L"WEBVTT\n\n00:01.000 --> 00:02.000\nA\n2\n00:03.000 --> 00:04.000\nB"),
               {{1, 2, L"A\n2"}, {3, 4, L"B"}});
    // Settings glued to the end time end it; the format's own entities; a tag
    // left open is dropped with the rest of the cue.
    expectCues(parseWebVtt(L"WEBVTT\n\n00:00.000 --> 00:01.000line:40% size:40%\n"
                           L"&lrm;A&RLM; B&nbsp;C\n\n00:02.000 --> 00:03.000\nkept <b unclosed"),
               {{0, 1, L"\u200EA\u200F B\u00A0C"}, {2, 3, L"kept"}});
    // A STYLE block after the signature is skipped; its "::cue {}" line gives no cue.
    expectCues(parseWebVtt(L"WEBVTT\nSTYLE\n::cue {}\n\n00:01.000 --> 00:02.000\nA"),
               {{1, 2, L"A"}});
}

// The signature must be the exact upper-case word at the very start, optionally after a mark and
// followed by a space, tab or line end. The timestamps follow a strict grammar: hours may have any
// digit count (120 hours gives 432000 s), minutes and seconds need two digits below 60, and the
// fraction needs three digits after a dot. A bad timing line drops its whole block, while later
// cues survive.
TEST(WebVttParser, SignatureTimestampsAndBlocks) {
    struct Case {
        const char* name;
        std::wstring_view text;
        std::vector<Expected> cues;
    };
    // Appended to each signature line so that only the header varies between runs.
    constexpr std::wstring_view kCue = L"\n\n00:01.000 --> 00:02.000\nA";
    const std::wstring withSignature[] = {L"WEBVTT", L"\uFEFFWEBVTT", L"WEBVTT - title",
                                          L"WEBVTT\ttitle", L"WEBVTT\r\n"};
    for (const std::wstring& signature : withSignature) {
        // Narrows each character to char, only to label the trace.
        SCOPED_TRACE(std::string(signature.begin(), signature.end()));
        expectCues(parseWebVtt(signature + std::wstring(kCue)), {{1, 2, L"A"}});
    }
    const Case cases[] = {
        {"no signature", L"00:01.000 --> 00:02.000\nA", {}},
        {"signature in lower case", L"webvtt\n\n00:01.000 --> 00:02.000\nA", {}},
        {"signature run on", L"WEBVTTX\n\n00:01.000 --> 00:02.000\nA", {}},
        {"signature after a blank", L" WEBVTT\n\n00:01.000 --> 00:02.000\nA", {}},
        {"three hour digits",
         L"WEBVTT\n\n120:00:00.000 --> 120:00:01.500\nA",
         {{432000, 432001.5, L"A"}}},
        {"one hour digit", L"WEBVTT\n\n1:00:01.000 --> 1:00:02.000\nA", {{3601, 3602, L"A"}}},
        {"fraction digits other than three",
         L"WEBVTT\n\n00:01.00 --> 00:02.000\nA\n\n00:03.0000 --> 00:04.000\nB\n\n"
         L"00:05.000 --> 00:06.000\nC",
         {{5, 6, L"C"}}},
        {"minute digits other than two",
         L"WEBVTT\n\n0:01.000 --> 0:02.000\nA\n\n00:0:03.000 --> 00:00:04.000\nB\n\n"
         L"00:05.000 --> 00:06.000\nC",
         {{5, 6, L"C"}}},
        {"sixty minutes or seconds",
         L"WEBVTT\n\n00:60.000 --> 01:00.000\nA\n\n00:60:00.000 --> 01:00:00.000\nB\n\n"
         L"00:59.000 --> 00:59.500\nC",
         {{59, 59.5, L"C"}}},
        {"comma before the fraction", L"WEBVTT\n\n00:01,000 --> 00:02,000\nA", {}},
        {"text glued to the start time", L"WEBVTT\n\n00:01.000x --> 00:02.000\nA", {}},
        {"no spaces around the arrow", L"WEBVTT\n\n00:01.000-->00:02.000\nA", {{1, 2, L"A"}}},
        {"an arrow line ends the cue text",
         L"WEBVTT\n\n00:01.000 --> 00:02.000\nA\nnot --> timing\nlost\n\n"
         L"00:03.000 --> 00:04.000\nB",
         {{1, 2, L"A"}, {3, 4, L"B"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectCues(parseWebVtt(c.text), c.cues);
    }
}

// parseSami returns cues grouped by class name. The test walks the groups in order, expecting ENCC
// before KRCC, and checks that a <BR> in the Korean text became a line break.
TEST(SamiParser, TwoClassFixture) {
    const auto classes = parseSami(readFixtureText("two_classes.smi"));
    ASSERT_EQ(classes.size(), 2u);
    auto it = classes.begin();
    EXPECT_EQ(it->first, L"ENCC");
    expectCues(it->second, {{1, 3, L"Hello"}});
    ++it;
    EXPECT_EQ(it->first, L"KRCC");
    expectCues(it->second, {{1, 3, L"안녕\n하세요"}});
}

// Each row uses the single class K. The expected ends show how the ends are derived. A 0.1 s gap
// still gives 0.2 s (1.0 to 1.2), and a 30 s gap is cut to 12 s. The last cue gets 4 s (1.1 to
// 5.1, 30 to 34). A sync with no paragraph does not end the previous cue, while a paragraph
// holding only &nbsp; ends it without making a cue of its own.
TEST(SamiParser, CueEnds) {
    struct Case {
        const char* name;
        std::wstring_view text;
        std::vector<Expected> cues;
    };
    const Case cases[] = {
        {"short gap gives 0.2 s",
         L"<SYNC Start=1000><P Class=K>a<SYNC Start=1100><P Class=K>b",
         {{1, 1.2, L"a"}, {1.1, 5.1, L"b"}}},
        {"long gap gives 12 s",
         L"<SYNC Start=0><P Class=K>a<SYNC Start=30000><P Class=K>b",
         {{0, 12, L"a"}, {30, 34, L"b"}}},
        {"back-to-back syncs end nothing",
         L"<SYNC Start=1000><P Class=K>a<SYNC Start=2000><SYNC Start=3000><P Class=K>&nbsp;",
         {{1, 3, L"a"}}},
        {"negative start is 0, units after the number read",
         L"<SYNC Start=-500><P Class=K>a<SYNC Start=\"2000ms\"><P Class=K>&nbsp;",
         {{0, 2, L"a"}}},
        {"start without digits drops the tag",
         L"<SYNC Start=1000><P Class=K>a <SYNC Start=soon>b<SYNC Start=3000><p class=k> ",
         {{1, 3, L"a b"}}},
        {"names ending in start are not the start",
         L"<SYNC datastart=9000 Start='1000'><P Class=K>a<SYNC START = 2000><P Class=K>&nbsp;",
         {{1, 2, L"a"}}},
        {"line break is a space, br any case is a break",
         L"<SYNC Start=1000><P Class=K>a\r\nb<BR/>c<br>d<Br >e<SYNC Start=2000><P Class=K>&nbsp;",
         {{1, 2, L"a b\nc\nd\ne"}}},
        {"syncs in a comment count",
         L"<!-- <SYNC Start=1000> --><P Class=K>a<SYNC Start=2000><P Class=K>&nbsp;",
         {{1, 2, L"a"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto classes = parseSami(c.text);
        // No row uses this yet; it means no class at all, not one empty class.
        if (c.cues.empty()) {
            EXPECT_TRUE(classes.empty());
            continue;
        }
        ASSERT_EQ(classes.size(), 1u);
        EXPECT_EQ(classes.begin()->first, L"K");
        expectCues(classes.begin()->second, c.cues);
    }
}

// Class names merge regardless of case, so krcc and KRCC form one two-cue class looked up as KRCC.
// Paragraphs without a class go under DEFAULT. A file with no complete sync tag gives no classes.
TEST(SamiParser, ClassesAndDefault) {
    const auto merged = parseSami(
        L"<SYNC Start=1000><P Class=krcc>a<P Class=ENCC>b<SYNC Start=2000><P Class=KRCC>c");
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged.begin()->first, L"ENCC");
    EXPECT_EQ(merged.at(L"KRCC").size(), 2u);

    const auto plain = parseSami(L"<SYNC Start=1000><P>a<SYNC Start=2000><P>b");
    ASSERT_EQ(plain.size(), 1u);
    expectCues(plain.at(L"DEFAULT"), {{1, 2, L"a"}, {2, 6, L"b"}});

    EXPECT_TRUE(parseSami(L"<SAMI><BODY><P>no sync</BODY>").empty());
    EXPECT_TRUE(parseSami(L"<SYNC Start=1000").empty());
}

// samiAttribute finds a name regardless of case, skips spaces around '=' and strips matching
// quotes. With an unclosed quote it reads to the end of the tag, keeping the '>'. A missing value
// gives an empty string. A name that only ends with the one asked for (subclass) is not matched.
TEST(SamiParser, Attributes) {
    EXPECT_EQ(samiAttribute(L"<SYNC Start=\"12\">", L"start"), L"12");
    EXPECT_EQ(samiAttribute(L"<SYNC START='12'>", L"start"), L"12");
    EXPECT_EQ(samiAttribute(L"<SYNC start = 12/>", L"start"), L"12");
    EXPECT_EQ(samiAttribute(L"<P class=\"KRCC>", L"class"), L"KRCC>");  // unclosed quote
    EXPECT_EQ(samiAttribute(L"<P class>", L"class"), L"");
    EXPECT_EQ(samiAttribute(L"<P class=", L"class"), L"");
    EXPECT_EQ(samiAttribute(L"<P subclass=A class=B>", L"class"), L"B");
}

// Dialogue lines are read only under an [Events] header, written in either case. The Format line,
// when present, decides which columns hold the start, end and text. The text column takes the rest
// of the line, commas included.
TEST(AssParser, FixtureAndColumns) {
    expectCues(parseAss(readFixtureText("sample.ass")), {{1, 2.5, L"Hello, world\nsecond line"}});

    // Without a Format line: columns 1, 2 and 9; commas stay in the text.
    expectCues(parseAss(L"[EVENTS]\nDialogue: 0,0:00:01.00,0:00:02.00,S,,0,0,0,,a, b, c"),
               {{1, 2, L"a, b, c"}});
    expectCues(parseAss(L"[Events]\nFormat: Start, End, Text\nDialogue: 0:00:01.00,0:00:02.00,x,y"),
               {{1, 2, L"x,y"}});
    // A Format without Text keeps column 9: shorter lines are dropped.
    EXPECT_TRUE(
        parseAss(L"[Events]\nFormat: Start, End\nDialogue: 0:00:01.00,0:00:02.00,x").empty());
    // Lines after another section header, ";" lines and a reversed time give nothing.
    EXPECT_TRUE(parseAss(L"[Events]\n; Dialogue: 0,0:00:01.00,0:00:02.00,S,,0,0,0,,a\n"
                         L"Dialogue: 0,0:00:03.00,0:00:02.00,S,,0,0,0,,b\n"
                         L"[Fonts]\nDialogue: 0,0:00:01.00,0:00:02.00,S,,0,0,0,,c")
                    .empty());
}

TEST(AssParser, TextAndDrawings) {
    auto one = [](std::wstring_view text) {
        auto cues = parseAss(L"[Events]\nDialogue: 0,0:00:01.00,0:00:02.00,S,,0,0,0,," +
                             std::wstring(text));
        return cues.empty() ? std::wstring(L"<none>") : cues.front().text;
    };
    // The expectations show that \p1 drawing text is dropped while \p3 text is kept. \n and \N
    // break the line, \h becomes a space, and \H stays as written.
    EXPECT_EQ(one(L"{\\p1}m 0 0 l 1 1{\\p0}"), L"<none>");
    EXPECT_EQ(one(L"{\\p3}m 0 0"), L"m 0 0");
    EXPECT_EQ(one(L"a\\nb\\Nc\\hd\\He"), L"a\nb\nc d\\He");
    EXPECT_EQ(one(L"{\\an8}"), L"<none>");
    EXPECT_EQ(one(L"   "), L"<none>");
    EXPECT_EQ(one(L"a}b{unclosed"), L"ab");
}

// The count limits the splits. With 2, only the first two commas split: those fields are trimmed,
// while the last keeps the rest untrimmed ("c, d "). A count of 0 leaves the line whole, and empty
// input gives one empty field.
TEST(AssParser, SplitFields) {
    EXPECT_EQ(splitAssFields(L" a , b ,c, d ", 2),
              (std::vector<std::wstring>{L"a", L"b", L"c, d "}));
    EXPECT_EQ(splitAssFields(L"", 3), (std::vector<std::wstring>{L""}));
    EXPECT_EQ(splitAssFields(L"a,b", 0), (std::vector<std::wstring>{L"a,b"}));
}

// Tags are stripped before entities are decoded, so an escaped tag ends up visible as text. Entity
// names ignore case, and &copy; is not in the decoded set. Only brace blocks that start with a
// backslash are removed. Lines are trimmed, and blank or nbsp-only lines vanish. A byte-order mark
// is removed wherever it appears.
TEST(CleanSubtitleMarkup, StripsDecodesAndTrims) {
    const std::pair<std::wstring_view, std::wstring_view> cases[] = {
        {L"<b>bold</b> <unknown attr>x</unknown>", L"bold x"},
        {L"a < b", L"a < b"},                            // lone '<' stays
        {L"&lt;i&gt;shown&lt;/i&gt;", L"<i>shown</i>"},  // escaped tag stays visible
        {L"&amp;lt;", L"<"},                             // ampersand decoded first
        {L"&QUOT;q&quot; &#39;&#x27;&apos; &ndash;&mdash; &copy;",
         L"\"q\" ''' \u2013\u2014 &copy;"},
        {L"{\\i1}it{\\i0} {not override}", L"it {not override}"},
        {L"{\\unclosed", L"{\\unclosed"},
        {L"  one \n\n &nbsp; \n two  ", L"one\ntwo"},
        {L"\uFEFFx", L"x"},
        {L"x\uFEFF", L"x"},  // a mark at the end of a line is no part of the cue either
        {L"a \uFEFF\n\uFEFFb\uFEFF", L"a\nb"},
    };
    for (const auto& [input, output] : cases) {
        EXPECT_EQ(cleanSubtitleMarkup(input), output);
    }
}

}  // namespace
