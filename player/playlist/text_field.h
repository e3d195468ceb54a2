#pragma once
// The single-line editor of the playlist panel's input overlays: caret and
// selection over a UTF-16 text owned by the caller, movement by characters and
// words, deletion, select-all and the clipboard, caret placement by the mouse,
// the input method's composition, horizontal scrolling that keeps the caret in
// view and a blinking caret. Indices count UTF-16 units; a caret stop never
// splits a surrogate pair. GUI thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/draw.h"

// Where the field reads and writes the clipboard's text.
struct ClipboardAccess {
    std::function<std::u16string()> read;
    std::function<void(std::u16string_view)> write;
};

// Virtual-key codes the field takes.
namespace text_keys {
inline constexpr uint32_t kBack = 0x08, kEnd = 0x23, kHome = 0x24, kLeft = 0x25, kRight = 0x27,
                          kDelete = 0x2E, kA = 0x41, kC = 0x43, kV = 0x56, kX = 0x58;
}

size_t previousCaretStop(std::u16string_view text, size_t index);
size_t nextCaretStop(std::u16string_view text, size_t index);
// Start of the word before the index, skipping the non-word run between.
size_t previousWordStart(std::u16string_view text, size_t index);
// End of the next word after the index, or the length.
size_t nextWordEnd(std::u16string_view text, size_t index);
// Alphanumeric (Unicode letters and digits of the BMP, by the C.UTF-8 class) or '_'.
bool isWordUnit(char16_t unit);

// The clipboard's text with every CR and LF removed.
std::u16string readClipboardText(const ClipboardAccess& clipboard);
// The same, without leading white space or U+FEFF and without trailing white space.
std::u16string readTrimmedClipboardText(const ClipboardAccess& clipboard);
void writeClipboardText(const ClipboardAccess& clipboard, std::u16string_view text);

struct TextFieldBrushes {
    const platform::SolidBrush* text = nullptr;
    const platform::SolidBrush* placeholder = nullptr;
    const platform::SolidBrush* selection = nullptr;
    const platform::SolidBrush* caret = nullptr;  // null: no caret
};

class TextField {
public:
    size_t caret = 0;
    size_t anchor = 0;
    float scrollX = 0;  // DIPs
    std::u16string composition;
    uint64_t blinkResetTick = 0;  // ms of the field's clock
    bool mouseSelecting = false;
    platform::RectF textRect;  // where the field was last drawn

    // Milliseconds on a monotonic clock; replaceable for tests.
    std::function<uint64_t()> clock;

    // Selects the whole text (caret at its end), clears composition and scroll.
    void reset(std::u16string_view text);
    void restartBlink();
    void deleteSelection(std::u16string& text);
    // True when the key belongs to the field (the caller repaints).
    bool handleKey(std::u16string& text, uint32_t virtualKey, bool ctrl, bool shift,
                   const ClipboardAccess& clipboard);
    // The caret position nearest to a point in window DIPs.
    size_t caretFromPoint(std::u16string_view text, const platform::TextFormat* format, float x,
                          float y) const;
    // Double click: the word, or the run of other characters, under the point.
    void selectWordAt(std::u16string_view text, const platform::TextFormat* format, float x,
                      float y);
    void draw(platform::DrawContext* dc, const platform::TextFormat* format,
              const platform::RectF& box, std::u16string_view text, std::u16string_view placeholder,
              const TextFieldBrushes& brushes, uint32_t blinkMs);

private:
    uint64_t now() const;
    void clampTo(size_t length);
};
