#pragma once
// The compiled-in interface texts: one row per language (UiLanguage - 1), one entry per id.
// Generated from strings/<code>.txt; an entry without a text is empty.

#include <string_view>

#include "core/localization.h"

extern const std::wstring_view kUiStringTable[kUiLanguageRows][kUiStringCount];
