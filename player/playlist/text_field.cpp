/*
 * Implements caret and selection editing, clipboard use, mouse word selection and drawing for a
 * single-line field whose UTF-16 text the caller owns and passes into each call. The free
 * functions find caret stops that keep surrogate pairs whole and word boundaries by a character
 * class, and the TextField methods build on them. Each method that takes the text first clamps
 * caret and anchor to its length, because the caller may change the text between calls. draw
 * records textRect and scrollX, and caretFromPoint uses both to turn a mouse x back into an index,
 * so hit testing follows the last draw.
 */
#include "playlist/text_field.h"

#include <locale.h>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cwctype>

#include "platform/text.h"

using platform::RectF;

namespace {

bool isHigh(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLow(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Created once on first use and kept for the process; it is null when the C.UTF-8 locale cannot be
// made, and isWordUnit then uses ASCII ranges only.
locale_t utf8Locale() {
    static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

std::wstring toWide(std::u16string_view text) {
    return platform::decodeUtf16(text);
}

}  // namespace

// Steps back one unit, or two over a surrogate pair. Example: "a😀" is the units [a, D83D, DE00];
// from 3 it returns 1, so a pair is never split. An index past the end is clamped to the length
// first.
size_t previousCaretStop(std::u16string_view t, size_t i) {
    if (i == 0 || t.empty())
        return 0;
    const size_t p = std::min(i, t.size());
    if (p == 1)
        return 0;
    if (isLow(t[p - 1]) && isHigh(t[p - 2]))
        return p - 2;
    return p - 1;
}

// A high surrogate in the last unit, or one not followed by a low surrogate, is passed as a single
// unit.
size_t nextCaretStop(std::u16string_view t, size_t i) {
    if (i >= t.size())
        return t.size();
    if (i + 1 >= t.size())
        return i + 1;
    if (isHigh(t[i]) && isLow(t[i + 1]))
        return i + 2;
    return i + 1;
}

// Surrogate halves are never word units, so a character outside the BMP separates words. The unit
// is classified alone, as a wide character, under the cached locale.
bool isWordUnit(char16_t unit) {
    if (unit == u'_')
        return true;
    if (isHigh(unit) || isLow(unit))
        return false;
    const locale_t locale = utf8Locale();
    if (locale)
        return iswalnum_l(static_cast<wint_t>(unit), locale) != 0;
    return (unit >= u'0' && unit <= u'9') || (unit >= u'a' && unit <= u'z') ||
           (unit >= u'A' && unit <= u'Z');
}

// Works in two passes: back over non-word stops, then back over word stops. Example: in "foo bar"
// from 4, the first pass reaches 3 (the space), the second reaches 0, so the result is 0; from 7
// the first pass stops at once and the second gives 4.
size_t previousWordStart(std::u16string_view t, size_t i) {
    size_t p = std::min(i, t.size());
    while (p > 0) {
        const size_t q = previousCaretStop(t, p);
        if (isWordUnit(t[q]))
            break;
        p = q;
    }
    while (p > 0) {
        const size_t q = previousCaretStop(t, p);
        if (!isWordUnit(t[q]))
            break;
        p = q;
    }
    return p;
}

// Mirror of previousWordStart: forward over non-word units, then over word units. Example: in "foo
// bar" from 3 it skips the space to 4, then "bar" to 7.
size_t nextWordEnd(std::u16string_view t, size_t i) {
    size_t p = std::min(i, t.size());
    while (p < t.size() && !isWordUnit(t[p]))
        p = nextCaretStop(t, p);
    while (p < t.size() && isWordUnit(t[p]))
        p = nextCaretStop(t, p);
    return p;
}

// A missing read function gives an empty string. Line breaks are removed so a paste stays on one
// line.
std::u16string readClipboardText(const ClipboardAccess& clipboard) {
    std::u16string text = clipboard.read ? clipboard.read() : std::u16string();
    std::erase_if(text, [](char16_t u) { return u == u'\r' || u == u'\n'; });
    return text;
}

// U+FEFF is dropped only at the start; at the end, only white space is trimmed.
std::u16string readTrimmedClipboardText(const ClipboardAccess& clipboard) {
    const std::u16string text = readClipboardText(clipboard);
    auto space = [](char16_t u) { return platform::isWideSpace(static_cast<wchar_t>(u)); };
    size_t begin = 0;
    while (begin < text.size() && (space(text[begin]) || text[begin] == 0xFEFF))
        ++begin;
    size_t end = text.size();
    while (end > begin && space(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// An empty text is never written, so the clipboard keeps its content.
void writeClipboardText(const ClipboardAccess& clipboard, std::u16string_view text) {
    if (text.empty() || !clipboard.write)
        return;
    clipboard.write(text);
}

// Uses the injected clock when one is set; otherwise milliseconds of the steady clock, which never
// goes backwards.
uint64_t TextField::now() const {
    if (clock)
        return clock();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

void TextField::clampTo(size_t length) {
    caret = std::min(caret, length);
    anchor = std::min(anchor, length);
}

void TextField::restartBlink() {
    blinkResetTick = now();
}

// Anchor 0 and caret at the end select all of the text, so the next typed character replaces it.
void TextField::reset(std::u16string_view text) {
    composition.clear();
    mouseSelecting = false;
    scrollX = 0;
    anchor = 0;
    caret = text.size();
    restartBlink();
}

// Clamps first, so stale indices cannot erase past the end. After the erase the selection has
// collapsed to its start.
void TextField::deleteSelection(std::u16string& text) {
    clampTo(text.size());
    if (caret == anchor)
        return;
    const size_t start = std::min(caret, anchor), end = std::max(caret, anchor);
    text.erase(start, end - start);
    caret = anchor = start;
}

// selection, selStart and selEnd are taken from the clamped indices before any case changes them.
// A false return leaves the key to the caller; A, C, X and V without Ctrl return false.
bool TextField::handleKey(std::u16string& text, uint32_t key, bool ctrl, bool shift,
                          const ClipboardAccess& clipboard) {
    using namespace text_keys;
    clampTo(text.size());
    const bool selection = caret != anchor;
    const size_t selStart = std::min(caret, anchor), selEnd = std::max(caret, anchor);
    switch (key) {
        case kBack:
            if (selection) {
                deleteSelection(text);
            } else if (caret > 0) {
                const size_t to =
                    ctrl ? previousWordStart(text, caret) : previousCaretStop(text, caret);
                text.erase(to, caret - to);
                caret = anchor = to;
            }
            restartBlink();
            return true;
        case kDelete:
            if (selection) {
                deleteSelection(text);
            } else if (caret < text.size()) {
                const size_t to = ctrl ? nextWordEnd(text, caret) : nextCaretStop(text, caret);
                text.erase(caret, to - caret);
                // Forward deletion leaves the caret where it was; only the anchor is collapsed
                // onto it.
                anchor = caret;
            }
            restartBlink();
            return true;
        case kHome:
            caret = 0;
            if (!shift)
                anchor = 0;
            restartBlink();
            return true;
        case kEnd:
            caret = text.size();
            if (!shift)
                anchor = caret;
            restartBlink();
            return true;
        case kLeft:
            // Without Shift, an existing selection collapses to its start and the caret moves no
            // further; with Shift the caret moves and the anchor stays, extending the selection.
            if (!shift && selection) {
                caret = anchor = selStart;
            } else {
                caret = ctrl ? previousWordStart(text, caret) : previousCaretStop(text, caret);
                if (!shift)
                    anchor = caret;
            }
            restartBlink();
            return true;
        case kRight:
            if (!shift && selection) {
                caret = anchor = selEnd;
            } else {
                caret = ctrl ? nextWordEnd(text, caret) : nextCaretStop(text, caret);
                if (!shift)
                    anchor = caret;
            }
            restartBlink();
            return true;
        case kA:
            if (!ctrl)
                return false;
            anchor = 0;
            caret = text.size();
            restartBlink();
            return true;
        case kC:
            if (!ctrl)
                return false;
            // The key is claimed even with no selection, but the clipboard is then left alone.
            if (selection)
                writeClipboardText(clipboard,
                                   std::u16string_view(text).substr(selStart, selEnd - selStart));
            return true;
        case kX:
            if (!ctrl)
                return false;
            if (selection) {
                writeClipboardText(clipboard,
                                   std::u16string_view(text).substr(selStart, selEnd - selStart));
                deleteSelection(text);
                restartBlink();
            }
            return true;
        case kV: {
            if (!ctrl)
                return false;
            // An empty clipboard keeps the selection; otherwise the selection is replaced and the
            // caret ends after the pasted text.
            const std::u16string pasted = readClipboardText(clipboard);
            if (!pasted.empty()) {
                deleteSelection(text);
                text.insert(caret, pasted);
                caret += pasted.size();
                anchor = caret;
                restartBlink();
            }
            return true;
        }
        default:
            return false;
    }
}

size_t TextField::caretFromPoint(std::u16string_view text, const platform::TextFormat* format,
                                 float x, float /*y*/) const {
    if (text.empty() || !format)
        return 0;
    const float local = x - (textRect.left - scrollX);
    return std::min(platform::textPositionAt(text, *format, local), text.size());
}

// A point past the end selects the run of the last character. The run is grown both ways while the
// word class matches that of the clicked unit. Example: in "foo  bar", a click on either space
// selects 3 to 5.
void TextField::selectWordAt(std::u16string_view t, const platform::TextFormat* format, float x,
                             float y) {
    if (t.empty())
        return;
    size_t c = caretFromPoint(t, format, x, y);
    if (c >= t.size())
        c = previousCaretStop(t, t.size());
    size_t e = nextCaretStop(t, c);
    const bool word = isWordUnit(t[c]);
    while (c > 0) {
        const size_t q = previousCaretStop(t, c);
        if (isWordUnit(t[q]) != word)
            break;
        c = q;
    }
    while (e < t.size() && isWordUnit(t[e]) == word)
        e = nextCaretStop(t, e);
    anchor = c;
    caret = e;
    restartBlink();
}

// The composition is shown inside a copy at the caret; the caller's text is not changed until the
// input method commits.
void TextField::draw(platform::DrawContext* dc, const platform::TextFormat* format,
                     const RectF& box, std::u16string_view text, std::u16string_view placeholder,
                     const TextFieldBrushes& brushes, uint32_t blinkMs) {
    if (!dc || !format)
        return;
    textRect = box;
    clampTo(text.size());
    std::u16string shown(text);
    shown.insert(caret, composition);
    const float h = std::max(box.bottom - box.top, 1.0f);
    const float w = std::max(box.right - box.left, 1.0f);
    const float textWidth = platform::textCaretX(shown, *format, shown.size());
    const float caretX = platform::textCaretX(shown, *format, caret + composition.size());
    // Scrolling only runs when the box is wider than 4 DIPs; t is the usable width. Example: w 100
    // gives t 98; with text 300 wide, caret at 250 and scrollX 0, the caret lies past 98, so
    // scrollX becomes 152, inside the clamp range 0 to 202.
    if (w > 4) {
        const float t = w - 2;
        if (textWidth <= t)
            scrollX = 0;
        else if (scrollX > caretX)
            scrollX = std::max(caretX - 4, 0.0f);
        else if (caretX > scrollX + w - 2)
            scrollX = caretX - t;
        scrollX = std::clamp(scrollX, 0.0f, std::max(textWidth - t, 0.0f));
    }
    dc->pushAxisAlignedClip(box);
    const float originX = box.left - scrollX;
    const float lineHeight = std::min(platform::textLineHeight(*format), h);
    const float lineTop = box.top + (h - lineHeight) / 2;
    // The placeholder shows only when the text and the composition are both empty.
    if (shown.empty() && !placeholder.empty() && brushes.placeholder)
        dc->drawText(toWide(placeholder), *format, box, *brushes.placeholder);
    // The selection is hidden while composing and is painted at least 2 DIPs wide.
    if (caret != anchor && composition.empty() && brushes.selection) {
        const size_t s = std::min(caret, anchor), e = std::max(caret, anchor);
        const float left = originX + platform::textCaretX(shown, *format, s);
        const float right = originX + platform::textCaretX(shown, *format, e);
        dc->fillRectangle(
            {left, lineTop, left + std::max(right - left, 2.0f), lineTop + lineHeight},
            *brushes.selection);
    }
    if (!shown.empty() && brushes.text)
        dc->drawText(toWide(shown), *format, {originX, box.top, originX + 100000, box.bottom},
                     *brushes.text);
    // The composition is underlined by a band about 1.2 DIPs thick just above the line's bottom.
    if (!composition.empty() && brushes.text) {
        const float left = originX + platform::textCaretX(shown, *format, caret);
        const float right =
            originX + platform::textCaretX(shown, *format, caret + composition.size());
        const float bottom = lineTop + lineHeight;
        dc->fillRectangle({left, bottom - 1.5f, right, bottom - 0.3f}, *brushes.text);
    }
    // With blinkMs 0 or 0xFFFFFFFF the caret is always drawn; otherwise it shows in even periods
    // since the last restart. Example: blinkMs 500 and 700 ms elapsed give period 1, so it is
    // hidden.
    const bool visiblePhase =
        blinkMs == 0 || blinkMs == 0xFFFFFFFFu || ((now() - blinkResetTick) / blinkMs) % 2 == 0;
    if (brushes.caret && visiblePhase) {
        // Flooring and adding 0.5 puts the caret's centre on a half-pixel, and the bar is 1.5 DIPs
        // wide around it.
        const float x = std::floor(originX + caretX) + 0.5f;
        // When the line height is 2 or less, 60 percent of the box is used, centred if trimming
        // one DIP at each end leaves nothing.
        const float height = lineHeight > 2 ? lineHeight : 0.6f * h;
        float top = lineTop + 1, bottom = lineTop + height - 1;
        if (bottom <= top) {
            top = box.top + (h - height) / 2;
            bottom = top + height;
        }
        dc->fillRectangle({x - 0.75f, top, x + 0.75f, bottom}, *brushes.caret);
    }
    dc->popAxisAlignedClip();
}
