/*
 * Pure helpers for wheel seeking, volume, zoom, list scrolling, caret timing and typing. The only
 * state kept is HorizontalWheelSeek's fractional remainder.
 */
#include "app/pointer_input.h"

#include <algorithm>
#include <cmath>

int HorizontalWheelSeek::add(int delta) {
    // For example, a delta of 30 gives 1.5; lround makes that 2 and leaves -0.5, which offsets the
    // next small delta.
    m_remainder += static_cast<float>(delta) * 0.05f;
    if (std::fabs(m_remainder) < 1.0f)
        return 0;
    const int step = static_cast<int>(std::lround(m_remainder));
    m_remainder -= static_cast<float>(step);
    return step;
}

float wheelVolumeTarget(float volume, int delta) {
    // Only the sign matters, and a zero delta counts as a step down.
    return delta > 0 ? volume + 0.05f : volume - 0.05f;
}

float wheelZoomTarget(float zoom, int delta) {
    return delta > 0 ? zoom + 0.15f : zoom - 0.15f;
}

float playlistScrollLimit(size_t count, bool savedPlaylists) {
    // Each row is 38 high plus 10 of padding, less the visible height: 10 rows give 390 − 252 =
    // 138.
    const float content = std::max(0.0f, 38.0f * static_cast<float>(count) + 10.0f);
    return std::max(0.0f, content - (savedPlaylists ? 290.0f : 252.0f));
}

float playlistScrollOffset(float offset, int delta, size_t count, bool savedPlaylists) {
    const float step = -static_cast<float>(delta) / 120.0f * 38.0f;
    return std::clamp(offset + step, 0.0f, playlistScrollLimit(count, savedPlaylists));
}

uint32_t caretBlinkPeriodMs(uint32_t systemBlinkMs) {
    uint32_t period = systemBlinkMs;
    if (period == 0 || period == kInfiniteBlink)
        period = 530;
    // For example, 1200 becomes 1000 and 100 becomes 150.
    return std::clamp<uint32_t>(period, 150, 1000);
}

bool insertTypedUnit(std::u16string& text, size_t& caret, size_t& anchor, char16_t unit) {
    if (unit < 32 || unit == 127)
        return false;
    caret = std::min(caret, text.size());
    anchor = std::min(anchor, text.size());
    if (caret != anchor) {
        const size_t from = std::min(caret, anchor);
        // A selection is deleted first, and the caret collapses to its start before the insert.
        text.erase(from, std::max(caret, anchor) - from);
        caret = anchor = from;
    }
    text.insert(text.begin() + static_cast<std::ptrdiff_t>(caret), unit);
    caret = anchor = caret + 1;
    return true;
}
