// The text field: caret stops and words over UTF-16 with surrogate pairs, the
// keys, the clipboard and the blink.

#include <gtest/gtest.h>

#include "playlist/text_field.h"

using namespace text_keys;

namespace {

// Keeps the clipboard text in memory and counts every write, so a test can tell a skipped write
// from one that stored the same text. The lambdas from access() capture this, so the struct must
// outlive each ClipboardAccess it hands out.
struct FakeClipboard {
    std::u16string content;
    int writes = 0;
    ClipboardAccess access() {
        return {[this] { return content; },
                [this](std::u16string_view text) {
                    content = std::u16string(text);
                    ++writes;
                }};
    }
};

// Appended with operator+, so only the two surrogate units are copied and not the terminator.
constexpr char16_t kFace[] = u"\U0001F600";  // one character, two units

}  // namespace

TEST(TextFieldStops, SurrogatePairsAreOneStep) {
    const std::u16string t = std::u16string(u"a") + kFace + u"b";  // a, high, low, b
    EXPECT_EQ(nextCaretStop(t, 0), 1u);
    // From 1, just before the high surrogate, the step skips both units to 3, so the caret never
    // lands between the halves of a pair.
    EXPECT_EQ(nextCaretStop(t, 1), 3u);
    EXPECT_EQ(nextCaretStop(t, 3), 4u);
    // A start past the end is limited to the text size, 4 here.
    EXPECT_EQ(nextCaretStop(t, 9), 4u);
    EXPECT_EQ(previousCaretStop(t, 4), 3u);
    EXPECT_EQ(previousCaretStop(t, 3), 1u);
    EXPECT_EQ(previousCaretStop(t, 1), 0u);
    EXPECT_EQ(previousCaretStop(t, 0), 0u);
    // Empty text yields 0 for any start.
    EXPECT_EQ(previousCaretStop(u"", 5), 0u);
}

// Each case gives a start and the expected previousWordStart and nextWordEnd. In "foo, bar" from
// 3, the forward move skips ", " and then the word "bar", ending at 8. In "a_b1", underscore and
// digits count as word characters, so from 4 back is 0. A hyphen splits words: in "a-b" from 3
// back is 2. In the last case, from 5 back passes the space, the pair, the space and "x" to reach
// 0.
TEST(TextFieldStops, Words) {
    struct Case {
        std::u16string text;
        size_t from;
        size_t previous;
        size_t next;
    };
    const Case cases[] = {
        {u"foo bar", 7, 4, 7},
        {u"foo, bar", 0, 0, 3},
        {u"foo, bar", 3, 0, 8},
        {u"a_b1", 4, 0, 4},
        {u"a_b1", 0, 0, 4},
        {u"a-b", 3, 2, 3},
        {u"a-b", 0, 0, 1},
        {u"\uD55C\uAD6D \uC5B4", 4, 3, 4},                 // Hangul letters are word characters
        {std::u16string(u"x ") + kFace + u" y", 5, 0, 6},  // the pair is one non-word step
    };
    for (const Case& c : cases) {
        // Printing the start labels which case failed.
        EXPECT_EQ(previousWordStart(c.text, c.from), c.previous) << c.from;
        EXPECT_EQ(nextWordEnd(c.text, c.from), c.next) << c.from;
    }
}

// Each case sets both ends of the selection, presses one key with its modifiers and checks the
// text and both ends afterwards. Equal caret and anchor mean no selection. Ctrl+Backspace at 9 in
// "foo bar  " removes the trailing spaces and then "bar", leaving the caret at 4. With Shift the
// anchor stays put, so Shift+Left from 3 gives caret 2 and anchor 3. A caret of 9 in "ab" is
// treated as 2, so Backspace leaves "a".
TEST(TextFieldKeys, EditingTable) {
    struct Case {
        const char* what;
        std::u16string text;
        size_t caret, anchor;
        uint32_t key;
        bool ctrl, shift;
        std::u16string after;
        size_t caretAfter, anchorAfter;
    };
    const std::u16string face = std::u16string(u"ab") + kFace;
    const Case cases[] = {
        {"backspace over a pair", face, 4, 4, kBack, false, false, u"ab", 2, 2},
        {"backspace with selection", u"hello", 1, 4, kBack, false, false, u"ho", 1, 1},
        {"backspace at start", u"ab", 0, 0, kBack, false, false, u"ab", 0, 0},
        {"ctrl backspace word and spaces", u"foo bar  ", 9, 9, kBack, true, false, u"foo ", 4, 4},
        {"delete over a pair", std::u16string(kFace) + u"z", 0, 0, kDelete, false, false, u"z", 0,
         0},
        {"ctrl delete", u"foo bar", 3, 3, kDelete, true, false, u"foo", 3, 3},
        {"left over a pair", face, 4, 4, kLeft, false, false, face, 2, 2},
        {"right over a pair", face, 2, 2, kRight, false, false, face, 4, 4},
        {"left collapses selection", u"hello", 4, 1, kLeft, false, false, u"hello", 1, 1},
        {"right collapses selection", u"hello", 1, 4, kRight, false, false, u"hello", 4, 4},
        {"shift left extends", u"hello", 3, 3, kLeft, false, true, u"hello", 2, 3},
        {"ctrl left", u"foo bar", 7, 7, kLeft, true, false, u"foo bar", 4, 4},
        {"ctrl right", u"foo, bar", 0, 0, kRight, true, false, u"foo, bar", 3, 3},
        {"shift home", u"hello", 3, 3, kHome, false, true, u"hello", 0, 3},
        {"home collapses", u"hello", 3, 1, kHome, false, false, u"hello", 0, 0},
        {"end", u"hello", 1, 1, kEnd, false, false, u"hello", 5, 5},
        {"ctrl a", u"hello", 2, 2, kA, true, false, u"hello", 5, 0},
        {"caret past the end is limited", u"ab", 9, 9, kBack, false, false, u"a", 1, 1},
    };
    FakeClipboard clip;
    for (const Case& c : cases) {
        // A new field for each case, so no caret, anchor or scroll state carries over between
        // rows.
        TextField field;
        std::u16string text = c.text;
        field.caret = c.caret;
        field.anchor = c.anchor;
        // handleKey edits the text in place through the reference and returns true when it takes
        // the key.
        EXPECT_TRUE(field.handleKey(text, c.key, c.ctrl, c.shift, clip.access())) << c.what;
        EXPECT_EQ(text, c.after) << c.what;
        EXPECT_EQ(field.caret, c.caretAfter) << c.what;
        EXPECT_EQ(field.anchor, c.anchorAfter) << c.what;
    }
    TextField field;
    std::u16string text = u"a";
    // A without Ctrl is not taken, and neither is a key code outside the table. Both return false.
    EXPECT_FALSE(field.handleKey(text, kA, false, false, clip.access()));
    EXPECT_FALSE(field.handleKey(text, 0x70, false, false, clip.access()));
}

// Copy and cut with an empty selection change nothing and write nothing. Cut of 0..5 moves "hello"
// out of the text. Paste drops CR and LF, so "a\r\nb" at 0 gives "ab world" with the caret after
// the inserted text. Trimming removes spaces and a leading U+FEFF. At the end, the trailing U+FEFF
// is kept, and so is the tab before it.
TEST(TextFieldKeys, Clipboard) {
    FakeClipboard clip;
    clip.content = u"keep";
    TextField field;
    std::u16string text = u"hello world";
    field.caret = field.anchor = 5;
    EXPECT_TRUE(field.handleKey(text, kC, true, false, clip.access()));
    EXPECT_EQ(clip.content, u"keep");  // nothing selected: the clipboard stays
    EXPECT_TRUE(field.handleKey(text, kX, true, false, clip.access()));
    EXPECT_EQ(text, u"hello world");
    // The zero count shows that even Copy with nothing selected did not write back the old text.
    EXPECT_EQ(clip.writes, 0);

    field.anchor = 0;
    // With the caret at 5 and the anchor at 0, the selection is "hello".
    EXPECT_TRUE(field.handleKey(text, kX, true, false, clip.access()));
    EXPECT_EQ(clip.content, u"hello");
    EXPECT_EQ(text, u" world");

    clip.content = u"a\r\nb";
    field.caret = field.anchor = 0;
    EXPECT_TRUE(field.handleKey(text, kV, true, false, clip.access()));
    EXPECT_EQ(text, u"ab world");
    EXPECT_EQ(field.caret, 2u);

    clip.content = u"\uFEFF  https://x.example/v \t\uFEFF";
    EXPECT_EQ(readTrimmedClipboardText(clip.access()), u"https://x.example/v \t\uFEFF");
    clip.content = u"  https://x.example/v  ";
    EXPECT_EQ(readTrimmedClipboardText(clip.access()), u"https://x.example/v");
}

// reset places the anchor at 0 and the caret at the text length, which is 19 units here. It also
// clears the composition and the scroll. The whole text is therefore selected, and deleteSelection
// empties it.
TEST(TextFieldState, ResetSelectsAllSoTypingReplaces) {
    TextField field;
    field.composition = u"x";
    field.scrollX = 30;
    field.reset(u"2026-01-02 03:04:05");
    EXPECT_EQ(field.anchor, 0u);
    EXPECT_EQ(field.caret, 19u);
    EXPECT_TRUE(field.composition.empty());
    EXPECT_EQ(field.scrollX, 0);
    std::u16string text = u"2026-01-02 03:04:05";
    field.deleteSelection(text);
    EXPECT_TRUE(text.empty());
}
