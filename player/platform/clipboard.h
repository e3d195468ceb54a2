#pragma once
// The system clipboard's plain text, as UTF-16 units. GUI thread only; without
// a GUI application object reads give "" and writes do nothing.

#include <string>
#include <string_view>

namespace platform {

std::u16string readClipboardUtf16();
// Replaces the clipboard's content with the text.
void writeClipboardUtf16(std::u16string_view text);

}  // namespace platform
