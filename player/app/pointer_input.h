#pragma once
// Small rules of the mouse, wheel and typed-text routing that stand without a
// window: who took a press, horizontal-wheel seeking, wheel volume, list
// scrolling, the caret timer's period and typed-character insertion.

#include <cstddef>
#include <cstdint>
#include <string>

// What took a left-button press: the layer the second press of a double click
// stays with, even when the first press closed what it hit.
enum class PressTaker : uint8_t {
    Video,      // the video or the idle card: the double click is theirs
    Modal,      // a modal: the double click is spent
    Interface,  // the playlist card or a heads-up control: never the video
};

// Seconds of horizontal-wheel seeking: 0.05 s per delta unit (6 s a notch),
// applied in whole seconds; the rest waits for the next message.
class HorizontalWheelSeek {
public:
    // Adds a signed delta (positive = to the right); returns the whole seconds
    // to seek now (0: nothing yet).
    int add(int delta);
    float remainder() const { return m_remainder; }
    void reset() { m_remainder = 0; }

private:
    float m_remainder = 0;
};

// The vertical wheel's new volume: one step of 0.05 per message, whatever the
// delta's size (not clamped here; the setter clamps).
float wheelVolumeTarget(float volume, int delta);
// Ctrl+wheel zoom: 0.15 per message.
float wheelZoomTarget(float zoom, int delta);

// Largest scroll offset of the playlist panel's list of `count` rows.
float playlistScrollLimit(size_t count, bool savedPlaylists);
// The list's new offset after a wheel delta, within 0..limit.
float playlistScrollOffset(float offset, int delta, size_t count, bool savedPlaylists);

// The caret timer's period for the system's blink time (0 or "infinite" = 530).
uint32_t caretBlinkPeriodMs(uint32_t systemBlinkMs);
inline constexpr uint32_t kInfiniteBlink = 0xFFFFFFFFu;

// A typed UTF-16 unit into text at the caret, replacing the selection. False
// (nothing changed) for control units below 32 and DEL. Caret and anchor are
// limited to the text first.
bool insertTypedUnit(std::u16string& text, size_t& caret, size_t& anchor, char16_t unit);
