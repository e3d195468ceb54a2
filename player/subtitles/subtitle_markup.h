#pragma once
// The last cleaning every cue text passes through, whatever its format.

#include <string>
#include <string_view>

// WebVTT decodes its own few entities and drops a tag left open, as its
// cue-text rules do; every other format shares the common rules.
enum class MarkupDialect { Common, WebVtt };

// Strips override blocks ("{\...}") and tags ("<...>"), decodes the common
// character entities, trims every line and drops empty ones. Linear in the
// length of the text.
std::wstring cleanSubtitleMarkup(std::wstring_view text,
                                 MarkupDialect dialect = MarkupDialect::Common);
// The same cleaning over `text` itself: nothing of it grows, so no copy is made.
void cleanSubtitleMarkupInPlace(std::wstring& text, MarkupDialect dialect = MarkupDialect::Common);
