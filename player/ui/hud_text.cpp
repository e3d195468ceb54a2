/*
 * Builds short text pieces for the information cards: a bounded printf into a wide string, and
 * whole-percent strings joined by a middle dot and slashes.
 */
#include "ui/hud_text.h"

#include <cmath>
#include <cstdarg>
#include <cwchar>

namespace ui {

std::wstring hudFormat(const wchar_t* format, ...) {
    wchar_t buffer[512];
    va_list args;
    va_start(args, format);
    // vswprintf returns a negative count both on a format error and when the output would not fit
    // the 512-character buffer, so an overlong result also becomes empty.
    const int n = std::vswprintf(buffer, 512, format, args);
    va_end(args);
    return n < 0 ? std::wstring() : std::wstring(buffer, static_cast<size_t>(n));
}

std::wstring percentText(float fraction) {
    return std::to_wstring(std::lround(static_cast<double>(fraction) * 100.0));
}

std::wstring clarityStrengthsText(const std::wstring& name, float sharpen, float denoise) {
    return name + L" \u00B7 " + percentText(sharpen) + L"% / " + percentText(denoise) + L"%";
}

std::wstring colorStrengthsText(ColorPreset preset, float vibrance, float contrast,
                                float brightness) {
    return colorPresetLabel(preset) + L" \u00B7 " + percentText(vibrance) + L"% / " +
           percentText(contrast) + L"% / " + percentText(brightness) + L"%";
}

}  // namespace ui
