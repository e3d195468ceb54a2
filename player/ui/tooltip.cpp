/*
 * Builds the tooltip text for each control-bar button from a `TooltipState`, using localized
 * string ids, format strings and the option label helpers. `idleOpenTooltip` derives the idle Open
 * button's text from a menu string by trimming it and adding the shortcut. Button numbers that
 * match no case give an empty string.
 */
#include "ui/tooltip.h"

#include <cmath>
#include <cwchar>

#include "core/localization.h"
#include "ui/control_button.h"

namespace ui {

namespace {

// Copies the localized text into an owned string, so its `c_str()` can be passed to
// `formatLocalized` as an argument.
std::wstring text(int id) {
    return std::wstring(localizedText(id));
}

}  // namespace

std::wstring controlButtonTooltip(int button, const TooltipState& s) {
    using C = ControlButton;
    switch (static_cast<C>(button)) {
        case C::Previous:
            return text(258);
        case C::Back:
            return text(262);
        case C::PlayPause:
            return text(s.playing ? 254 : 255);
        case C::Forward:
            return text(263);
        case C::Next:
            return text(253);
        case C::Mute:
            if (s.muted)
                return text(271);
            // The percentage includes the boost; for example, volume 0.85 with boost 2 shows 170.
            return formatLocalized(252,
                                   static_cast<int>(std::lround(s.volumeBoost * s.volume * 100.0)));
        case C::VolumeBoost: {
            // Boosts 2 and 3 each have their own label id; every other value, 1 included, uses
            // 316.
            const int id = s.volumeBoost == 2 ? 314 : s.volumeBoost == 3 ? 315 : 316;
            return formatLocalized(273, text(id).c_str());
        }
        case C::Speed:
            return formatLocalized(265, playbackSpeedLabel(s.speedIndex).c_str());
        case C::Repeat:
            return formatLocalized(260, repeatModeLabel(s.repeatMode).c_str());
        case C::Subtitles: {
            const int count = static_cast<int>(s.subtitleTrackLabels.size());
            // A track label is shown only when subtitles are enabled and the index is within the
            // list. Otherwise, even when disabled or at index -1, the text depends on the count:
            // none gives 266, and any other count gives 268 with that count.
            if (s.subtitleEnabled && s.subtitleIndex >= 0 && s.subtitleIndex < count) {
                std::wstring suffix;
                // Delays under 0.01 s in size add no suffix; 1.5 gives " · +1.5s" and -2 gives " ·
                // -2.0s".
                if (std::fabs(s.subtitleDelay) >= 0.01) {
                    wchar_t buffer[32];
                    std::swprintf(buffer, 32, L" \u00B7 %+.1fs", s.subtitleDelay);
                    suffix = buffer;
                }
                return formatLocalized(267, s.subtitleTrackLabels[s.subtitleIndex].c_str(),
                                       suffix.c_str());
            }
            if (count == 0)
                return text(266);
            return formatLocalized(268, count);
        }
        case C::SmoothMotion:
            return formatLocalized(250, motionTargetLabel(s.motionTarget).c_str());
        case C::PictureClarity:
            return formatLocalized(242, clarityPresetLabel(s.clarityPreset).c_str());
        case C::ColorBoost:
            return formatLocalized(244, colorPresetLabel(s.colorPreset).c_str());
        case C::FineTune:
            return text(248);
        case C::AddToPlaylist:
            return text(240);
        case C::Playlist:
            return formatLocalized(270, s.queueCount);
        case C::Compare:
            return text(245);
        case C::PlaybackInfo:
            return text(257);
        case C::Screenshot:
            return text(261);
        case C::WebBrowser:
            return text(76);
        case C::FullScreen:
            return text(s.fullScreen ? 247 : 246);
    }
    // Reached for numbers that match no enumerator.
    return {};
}

std::wstring idleOpenTooltip() {
    // The menu's "Open Video…" without its ellipsis, with the shortcut.
    std::wstring label = text(75);
    // Trailing ellipses, dots and spaces are removed in any mix, so a label ending in "... " loses
    // all four characters.
    while (!label.empty() &&
           (label.back() == L'\u2026' || label.back() == L'.' || label.back() == L' '))
        label.pop_back();
    return label + L" (Ctrl+O)";
}

}  // namespace ui
