#pragma once
// Small text pieces the information cards share.

#include <string>

#include "core/playback_options.h"

namespace ui {

// printf into a wide string (at most 511 characters); empty on a format error.
std::wstring hudFormat(const wchar_t* format, ...);
// A 0..1 strength as whole percent, without the sign: 0.254 -> "25".
std::wstring percentText(float fraction);
// "<name> · sharpen% / denoise%".
std::wstring clarityStrengthsText(const std::wstring& name, float sharpen, float denoise);
// "<preset> · vibrance% / contrast% / brightness%".
std::wstring colorStrengthsText(ColorPreset preset, float vibrance, float contrast,
                                float brightness);

}  // namespace ui
