// Mutated and pathological inputs through decoding and every parser: nothing
// may crash or hang, and every cue must be well formed.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "player/core/text_utils.h"
#include "player/subtitles/ass_parser.h"
#include "player/subtitles/sami_parser.h"
#include "player/subtitles/srt_parser.h"
#include "player/subtitles/subtitle_markup.h"
#include "tests/subtitles/subtitle_test_util.h"

namespace {

// Asserts the cue invariants every parser must keep: non-empty text, end after start, and each
// line non-empty, already trimmed and free of '\r'.
void expectWellFormed(const std::vector<SubtitleCue>& cues) {
    for (const SubtitleCue& cue : cues) {
        ASSERT_FALSE(cue.text.empty());
        ASSERT_TRUE(cue.end > cue.start) << cue.start << " " << cue.end;
        size_t begin = 0;
        while (true) {
            const size_t lf = cue.text.find(L'\n', begin);
            // When no '\n' remains, a length of npos makes substr take the rest of the text.
            const std::wstring_view line = std::wstring_view(cue.text).substr(
                begin, lf == std::wstring::npos ? lf : lf - begin);
            ASSERT_FALSE(line.empty());
            ASSERT_EQ(trimWhitespace(line), line);
            ASSERT_EQ(line.find(L'\r'), std::wstring_view::npos);
            if (lf == std::wstring::npos) {
                break;
            }
            begin = lf + 1;
        }
    }
}

void parseEveryWay(std::wstring_view text) {
    expectWellFormed(parseSrt(text));
    expectWellFormed(parseWebVtt(text));
    expectWellFormed(parseAss(text));
    // parseSami yields class-to-cues pairs. A class may not have an empty name or an empty cue
    // list.
    for (const auto& [className, cues] : parseSami(text)) {
        ASSERT_FALSE(className.empty());
        ASSERT_FALSE(cues.empty());
        expectWellFormed(cues);
    }
}

// Applies 1 to 8 random edits of six kinds, each at an offset from 0 to the current size.
std::string mutate(std::string bytes, std::mt19937& rng) {
    static const char* const kPieces[] = {"<",
                                          ">",
                                          "{\\",
                                          "}",
                                          "-->",
                                          "\r",
                                          "\n",
                                          "\r\r\n",
                                          "&amp;",
                                          "&nbsp;",
                                          ":",
                                          ",",
                                          "<br>",
                                          "<SYNC Start=",
                                          "<P Class=",
                                          "Dialogue: ",
                                          "[Events]",
                                          "\xFF",
                                          "\xEF\xBB\xBF",
                                          "\xC7",
                                          "99999999999",
                                          "-1e400"};
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits; ++e) {
        const size_t at = bytes.empty() ? 0 : rng() % (bytes.size() + 1);
        switch (rng() % 6) {
            case 0:  // flip a byte
                if (!bytes.empty()) {
                    // at can equal size, so the modulo keeps the flip in range.
                    bytes[at % bytes.size()] = static_cast<char>(rng());
                }
                break;
            case 1:  // insert a meaningful piece
                bytes.insert(at, kPieces[rng() % std::size(kPieces)]);
                break;
            case 2:  // delete a stretch
                // erase clamps a count that runs past the end.
                bytes.erase(at, rng() % 16);
                break;
            case 3:  // duplicate a stretch
                // The start offset is at most size, so substr never throws, and its length is
                // clamped to what remains.
                bytes.insert(at, bytes.substr(rng() % (bytes.size() + 1), rng() % 64));
                break;
            case 4:  // truncate
                bytes.resize(at);
                break;
            // The UTF-16 marks also land in front of bodies that are not UTF-16, which exercises
            // the decoder's mark handling on mismatched data.
            default: {  // lead with a byte-order mark of any kind
                static const char* const kMarks[] = {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"};
                bytes.insert(0, kMarks[rng() % std::size(kMarks)]);
                break;
            }
        }
    }
    return bytes;
}

TEST(SubtitleFuzz, MutatedFixturesGiveWellFormedCues) {
    const char* const fixtures[] = {"numbered.srt", "sample.vtt", "two_classes.smi", "sample.ass"};
    // A fixed seed makes every round reproducible from the reported round number.
    std::mt19937 rng(20261215);
    for (const char* name : fixtures) {
        SCOPED_TRACE(name);
        const std::string original = readFixtureBytes(name);
        ASSERT_FALSE(original.empty());
        for (int round = 0; round < 2000; ++round) {
            const std::string bytes = mutate(original, rng);
            const auto text = decodeSubtitleText(bytes.data(), bytes.size());
            // Only empty input may fail to decode. Any other byte string must give text.
            if (bytes.empty()) {
                ASSERT_FALSE(text.has_value());
                continue;
            }
            ASSERT_TRUE(text.has_value());
            parseEveryWay(*text);
            // An ASSERT inside a helper returns only from that helper, so fatal failures are
            // checked here to stop and report the round.
            if (HasFatalFailure()) {
                FAIL() << "round " << round;
            }
        }
    }
}

TEST(SubtitleFuzz, RandomBytesDecodeAndParse) {
    std::mt19937 rng(7);
    for (int round = 0; round < 500; ++round) {
        // Lengths range from 0 to 511 bytes.
        std::string bytes(rng() % 512, '\0');
        for (char& c : bytes) {
            c = static_cast<char>(rng());
        }
        const auto text = decodeSubtitleText(bytes.data(), bytes.size());
        // Random bytes may fail to decode, and only decoded text is parsed.
        if (text) {
            parseEveryWay(*text);
        }
    }
}

// Each of these would rescan the rest of the text per opener in a quadratic
// implementation; at a few million characters that never finishes.
TEST(SubtitleFuzz, PathologicalInputsStayLinear) {
    // 4 MiB of characters per input.
    constexpr size_t kSize = 4u << 20;
    auto repeat = [&](std::wstring_view piece) {
        std::wstring text;
        // The last append can overshoot kSize by up to one piece.
        text.reserve(kSize + piece.size());
        while (text.size() < kSize) {
            text += piece;
        }
        return text;
    };
    const std::wstring openers[] = {repeat(L"<"),     repeat(L"{\\x"),  repeat(L"<br"),
                                    repeat(L"&amp;"), repeat(L"<<<<>"), repeat(L"{\\a}{")};
    for (const std::wstring& body : openers) {
        const std::wstring cleaned = cleanSubtitleMarkup(body);
        // Cleaning never lengthens the text. The other two results are discarded, because
        // finishing in time is what is tested.
        EXPECT_LE(cleaned.size(), body.size());
        samiBlockText(body);
        cleanAssText(body);
    }
    // A whole file without a single line break, and one of nothing but breaks.
    const std::wstring oneLine = L"00:00:01,000 --> 00:00:02,000 " + repeat(L"<i>x</i>-->");
    parseEveryWay(oneLine);
    parseEveryWay(repeat(L"\r"));
    parseEveryWay(repeat(L"\r\r\n"));
    // One cue whose text is a deep nest of tags.
    const std::wstring nested =
        L"1\n00:00:01,000 --> 00:00:02,000\n" + repeat(L"<b>") + L"deep" + repeat(L"</b>");
    const auto cues = parseSrt(nested);
    ASSERT_EQ(cues.size(), 1u);
    // All nested tags are stripped, leaving only the word.
    EXPECT_EQ(cues[0].text, L"deep");
    // SAMI with many syncs and paragraphs, and one with a never-closed SYNC.
    parseEveryWay(repeat(L"<SYNC Start=1><P Class=A>x"));
    // Each "<sync start=2" opens a SYNC that never closes.
    parseEveryWay(L"<SYNC Start=1>" + repeat(L"<sync start=2"));
    // ASS with a huge Format and Dialogue lines.
    parseEveryWay(L"[Events]\nFormat: " + repeat(L"Text,") + L"\nDialogue: " + repeat(L"0:00:01,"));
}

}  // namespace
