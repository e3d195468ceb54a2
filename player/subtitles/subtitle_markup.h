#pragma once
// The last cleaning every cue text passes through, whatever its format.

#include <string>
#include <string_view>

// Strips override blocks ("{\...}") and tags ("<...>"), decodes the common
// character entities, trims every line and drops empty ones. Linear in the
// length of the text.
std::wstring cleanSubtitleMarkup(std::wstring_view text);
